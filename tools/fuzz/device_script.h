#pragma once

// What both SMS device targets share: the session they play a device in, its first line of
// options, and the call script after the options and the text: one event per line, "D<bytes>" a
// data block from the centre, "T" the running timer expires, "X" the call ends from outside, "C"
// a new call is up.

#include <algorithm>

#include <QByteArray>
#include <QList>
#include <QString>

#include "fake_link.h"
#include "fuzz_check.h"
#include "sms/sms_text.h"

// The device on a fake timer, itself the device's link: the messages of the call, and what the
// message under way should carry against what its parts carried so far.
template <typename Device> struct DeviceSession : TDeviceLink
{
    FakeTimer *timer = nullptr;
    Device device;
    QString text;
    int messages = 1;
    int requests = 0;
    qsizetype results = 0;
    bool clearing = false; // the device asked to clear the call and it has not ended yet
    QByteArray expected;   // the filtered text of the message under way
    QByteArray sentSoFar;  // what its parts carried so far

    DeviceSession() { timer = attachFakes(device, *this); }

    // A new call is up.
    void connect()
    {
        clearing = false;
        expected.clear();
        sentSoFar.clear();
        device.LinkConnected();
    }

    void DisconnectCall() override { clearing = true; }

    // Line 1's first three options: MaxLength, AutoSplitting (0|1), messages; what does not read
    // is left as is.
    void readOptions(const QList<QByteArray> &options)
    {
        bool ok = false;
        if (const int max = options.value(0).toInt(&ok); ok)
            device.MaxLength = max;
        device.AutoSplitting = options.value(1) == "1";
        if (const int n = options.value(2).toInt(&ok); ok)
            messages = std::clamp(n, 1, 5);
    }

    // The device asks for the next message: the one before must have gone out whole.
    void giveMessage(const QString &recipient, QString &recipientOut, QString &textOut, bool &more, TTextFilter filter)
    {
        FUZZ_CHECK(sentSoFar == expected);
        ++requests;
        recipientOut = recipient;
        textOut = text;
        more = requests < messages;
        const int max = std::max(1, device.MaxLength);
        expected = FilterText(device.AutoSplitting ? text : text.left(max), filter);
        sentSoFar.clear();
    }

    // A result arrived, for one of `sent` parts: the answer to a message's last part comes when
    // the whole text went out.
    void takeResult(qsizetype sent, bool splitted)
    {
        ++results;
        FUZZ_CHECK(results <= sent);
        if (!splitted)
            FUZZ_CHECK(sentSoFar == expected);
    }
};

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
