/*
 * Turns the router call monitor's ';'-separated text lines into CallMonitorEvent values and cuts a
 * raw byte stream into such lines. CallMonitorLineBuffer::feed keeps an unfinished line in
 * m_partial between calls and returns only complete, non-empty lines. Each of those can go to
 * parseCallMonitorLine, which checks the event name and field count first and only then reads the
 * fields that kind has. Reported numbers pass through callMonitorNumber, which cuts off a trailing
 * '#' part.
 */
#include "callmonitor/call_monitor_line.h"

namespace {

// "dd.mm.yy HH:MM:SS" with a two-digit year in this century.
QDateTime parseTime(const QByteArray &field)
{
    const QByteArray text = field.trimmed();
    // Exactly 17 characters with the separators at fixed places, e.g. "24.12.23 18:05:09"; any
    // other shape gives an invalid QDateTime.
    if (text.size() != 17 || text[2] != '.' || text[5] != '.' || text[8] != ' ' || text[11] != ':' ||
        text[14] != ':')
        return {};
    const auto number = [&text](int at, bool &ok) { return text.mid(at, 2).toInt(&ok); };
    bool ok[6] = {};
    const int day = number(0, ok[0]);
    const int month = number(3, ok[1]);
    // Two digits only, so "23" becomes 2023.
    const int year = 2000 + number(6, ok[2]);
    const int hour = number(9, ok[3]);
    const int minute = number(12, ok[4]);
    const int second = number(15, ok[5]);
    // A pair that is not a number, such as "2x", rejects the whole stamp.
    for (bool each : ok)
        if (!each)
            return {};
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // QDate and QTime reject impossible values such as 31.02 or 25:00.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

std::optional<int> parseInt(const QByteArray &field)
{
    bool ok = false;
    const int value = field.trimmed().toInt(&ok);
    // Negative values count as unreadable, so callers fall back to their defaults.
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

QString text(const QByteArray &field)
{
    return QString::fromUtf8(field).trimmed();
}

} // namespace

QString callMonitorNumber(const QString &field)
{
    const QString number = field.trimmed();
    // Codes keep their '#', so "*21#" stays as it is; otherwise "0301234#5" becomes "0301234".
    if (number.startsWith(QLatin1Char('*')))
        return number;
    const qsizetype hash = number.indexOf(QLatin1Char('#'));
    return hash < 0 ? number : number.left(hash);
}

std::optional<CallMonitorEvent> parseCallMonitorLine(const QByteArray &line)
{
    QByteArray body = line;
    // Strips any mix of trailing CR and LF, so "...;\r\n" ends at its last ';'.
    while (body.endsWith('\r') || body.endsWith('\n'))
        body.chop(1);
    const QByteArrayList fields = body.split(';');
    if (fields.size() < 4)
        return std::nullopt;

    CallMonitorEvent event;
    const QByteArray name = fields[1].trimmed();
    // Fields after time, event and id each event needs (the closing ';' adds an empty one).
    qsizetype needed = 0;
    if (name == "RING") {
        event.kind = CallMonitorEvent::Kind::Ring;
        needed = 2;
    } else if (name == "CALL") {
        event.kind = CallMonitorEvent::Kind::Call;
        needed = 3;
    } else if (name == "CONNECT") {
        event.kind = CallMonitorEvent::Kind::Connect;
        needed = 2;
    } else if (name == "DISCONNECT") {
        event.kind = CallMonitorEvent::Kind::Disconnect;
        needed = 1;
    } else {
        return std::nullopt;
    }
    // DISCONNECT "t;DISCONNECT;3;42;" splits into 5 fields and needs 3 + 1 = 4; CALL needs 6, so
    // its line field and the empty closing field may be missing.
    if (fields.size() < 3 + needed)
        return std::nullopt;
    const std::optional<int> id = parseInt(fields[2]);
    if (!id)
        return std::nullopt;
    event.connectionId = *id;
    // An unreadable time stamp does not reject the line; the event keeps an invalid time.
    event.time = parseTime(fields[0]);
    // Fields past the end read as empty, which text() and parseInt() turn into empty text or their
    // defaults.
    const auto field = [&fields](qsizetype at) { return at < fields.size() ? fields[at] : QByteArray(); };

    switch (event.kind) {
    case CallMonitorEvent::Kind::Ring:
        event.number = callMonitorNumber(text(field(3)));
        event.ownNumber = text(field(4));
        event.line = text(field(5));
        break;
    case CallMonitorEvent::Kind::Call:
        // An unreadable extension gives -1.
        event.extension = parseInt(field(3)).value_or(-1);
        event.ownNumber = text(field(4));
        event.number = callMonitorNumber(text(field(5)));
        event.line = text(field(6));
        break;
    case CallMonitorEvent::Kind::Connect:
        event.extension = parseInt(field(3)).value_or(-1);
        event.number = callMonitorNumber(text(field(4)));
        break;
    case CallMonitorEvent::Kind::Disconnect:
        // An unreadable duration gives 0, the same as an unanswered call.
        event.durationSeconds = parseInt(field(3)).value_or(0);
        break;
    }
    return event;
}

QByteArrayList CallMonitorLineBuffer::feed(const QByteArray &chunk)
{
    QByteArrayList lines;
    qsizetype from = 0;
    while (from < chunk.size()) {
        const qsizetype end = chunk.indexOf('\n', from);
        if (end < 0) {
            // While discarding an overlong line, bytes up to the next LF are dropped.
            if (!m_discarding)
                m_partial.append(chunk.mid(from));
            // Once the run without LF passes 4096 bytes, it is dropped and discarding starts.
            if (m_partial.size() > maxLineLength) {
                m_partial.clear();
                m_discarding = true;
            }
            break;
        }
        if (!m_discarding) {
            m_partial.append(chunk.mid(from, end - from));
            if (m_partial.endsWith('\r'))
                m_partial.chop(1);
            // Drops blank lines, and also a line that crosses the limit only when its final piece
            // is appended.
            if (!m_partial.isEmpty() && m_partial.size() <= maxLineLength)
                lines.append(m_partial);
        }
        m_partial.clear();
        // An LF ends any discard, so the next line starts clean.
        m_discarding = false;
        from = end + 1;
    }
    return lines;
}
