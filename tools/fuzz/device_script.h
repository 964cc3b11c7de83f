#pragma once

// The call script both SMS device targets play after their two lines of options and text: one
// event per line, "D<bytes>" a data block from the centre, "T" the running timer expires, "X" the
// call ends from outside, "C" a new call is up. Session has `device`, `timer`, `clearing` (the
// device asked to clear the call) and connect() (a new call is up).

#include <QByteArray>
#include <QList>

template<typename Session>
void playCallScript(const QList<QByteArray> &lines, Session &s)
{
    s.connect();
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        // Before anything else, the call the device asked to clear ends, as a line would end it.
        if (s.clearing && s.device.Connected())
            s.device.LinkDisconnected(0x3490);
        switch (line.isEmpty() ? ' ' : line.front()) {
        case 'D':
            s.device.LinkDataReceived(line.mid(1));
            break;
        case 'T':
            if (s.timer->running)
                s.timer->Fire();
            break;
        case 'X':
            if (s.device.Connected())
                s.device.LinkDisconnected(0x3490);
            break;
        case 'C':
            if (!s.device.Connected())
                s.connect();
            break;
        default:
            break;
        }
    }
}
