#pragma once

// The router's call monitor speaks one text line per call event, fields separated by ';':
//   dd.mm.yy HH:MM:SS;RING;id;caller;own number;line;
//   dd.mm.yy HH:MM:SS;CALL;id;extension;own number;number dialled;line;
//   dd.mm.yy HH:MM:SS;CONNECT;id;extension;remote number;
//   dd.mm.yy HH:MM:SS;DISCONNECT;id;duration in seconds;
// This file reads such lines and cuts a byte stream into them. QtCore only.

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QString>

#include <optional>

struct CallMonitorEvent
{
    enum class Kind
    {
        Ring,      // incoming
        Call,      // outgoing
        Connect,   // answered
        Disconnect // ended, answered or not
    };

    Kind kind = Kind::Ring;
    // The router's local time; invalid when the line's time stamp could not be read.
    QDateTime time;
    // Tells concurrent calls apart; the router reuses it for later calls.
    int connectionId = 0;
    // RING: the caller (empty: withheld); CALL: the number dialled; CONNECT: the remote number.
    QString number;
    // RING and CALL: the household's own number the call is for or goes out on.
    QString ownNumber;
    // RING and CALL: SIP0, POTS, ISDN ...
    QString line;
    // CALL and CONNECT: the internal device; -1 where the line has none.
    int extension = -1;
    // DISCONNECT: the call's length in seconds, 0 when nobody answered.
    int durationSeconds = 0;

    friend bool operator==(const CallMonitorEvent &, const CallMonitorEvent &) = default;
};

// One line without its line end (a trailing CR is tolerated). None for an unknown event or a
// line with too few fields.
std::optional<CallMonitorEvent> parseCallMonitorLine(const QByteArray &line);

// A number as the router reports it, made fit to look up: a closing '#' and what follows it go,
// except in codes starting with '*', which keep it.
QString callMonitorNumber(const QString &field);

// Cuts the byte stream into lines: keeps a partial line across reads, accepts LF and CR LF, drops
// empty lines. A run of bytes without any line end longer than maxLineLength is thrown away, so a
// peer that is no call monitor cannot grow the buffer without bound.
class CallMonitorLineBuffer
{
public:
    static constexpr qsizetype maxLineLength = 4096;

    QByteArrayList feed(const QByteArray &chunk);
    void clear() { m_partial.clear(); }
    bool hasPartialLine() const { return !m_partial.isEmpty(); }

private:
    QByteArray m_partial;
    bool m_discarding = false;
};
