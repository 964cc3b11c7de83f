#pragma once

// A calendar address may carry a log-in, as calendar programs show it
// (https://anna:geheim@cloud.example.org/cal.ics). The password belongs in the keyring, never in
// the settings file, a log line or an error text: these functions split it off and show an
// address without its user information. Header only, so that the calendar module needs no
// further library.
//
// The address is taken apart as typed rather than through QUrl: a password holding a raw '@'
// or '%' is common, and QUrl refuses the first and would normalise the rest of the address.

#include <QByteArray>
#include <QString>

#include <optional>

struct CalendarAddress
{
    // The address as typed, with the user kept and the password taken out
    // (https://anna@cloud.example.org/cal.ics); a file path as it is.
    QString location;
    // The address names a user (its authority holds an '@'): the fetch logs in.
    bool hasUser = false;
    QString user;                    // decoded
    QString host;                    // lower case, without brackets or port
    std::optional<QString> password; // decoded; only when the address held a non-empty one
};

namespace calendar_address_detail {

struct Parts
{
    qsizetype authorityStart = -1; // -1: not an address
    qsizetype authorityEnd = -1;
    qsizetype at = -1; // the last '@' of the authority, -1 for none
};

inline Parts partsOf(const QString &l)
{
    Parts p;
    static const char *const schemes[] = {"http://", "https://", "webcal://", "webcals://"};
    for (const char *scheme : schemes) {
        if (l.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) {
            p.authorityStart = qsizetype(qstrlen(scheme));
            break;
        }
    }
    if (p.authorityStart < 0)
        return p;
    p.authorityEnd = l.size();
    for (qsizetype i = p.authorityStart; i < l.size(); ++i) {
        const QChar c = l.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')) {
            p.authorityEnd = i;
            break;
        }
    }
    for (qsizetype i = p.authorityEnd - 1; i >= p.authorityStart; --i) {
        if (l.at(i) == QLatin1Char('@')) {
            p.at = i;
            break;
        }
    }
    return p;
}

// %XX sequences decoded; a '%' not followed by two hex digits stays itself (a typed "100%").
inline QString decoded(QStringView text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in.at(i) == '%' && i + 2 < in.size() && hex(in.at(i + 1)) >= 0 && hex(in.at(i + 2)) >= 0) {
            out.append(char(hex(in.at(i + 1)) * 16 + hex(in.at(i + 2))));
            i += 2;
        } else {
            out.append(in.at(i));
        }
    }
    return QString::fromUtf8(out);
}

inline QString hostOf(QStringView hostAndPort)
{
    if (hostAndPort.startsWith(QLatin1Char('['))) {
        const qsizetype end = hostAndPort.indexOf(QLatin1Char(']'));
        return (end < 0 ? hostAndPort.mid(1) : hostAndPort.mid(1, end - 1)).toString().toLower();
    }
    const qsizetype colon = hostAndPort.indexOf(QLatin1Char(':'));
    return (colon < 0 ? hostAndPort : hostAndPort.left(colon)).toString().toLower();
}

} // namespace calendar_address_detail

// http, https, webcal and webcals addresses; everything else is a file.
inline bool isCalendarAddress(const QString &location)
{
    return calendar_address_detail::partsOf(location.trimmed()).authorityStart >= 0;
}

inline CalendarAddress splitCalendarAddress(const QString &location)
{
    using namespace calendar_address_detail;
    CalendarAddress r;
    const QString l = location.trimmed();
    r.location = l;
    const Parts p = partsOf(l);
    if (p.authorityStart < 0)
        return r;
    const QStringView whole(l);
    if (p.at < 0) {
        r.host = hostOf(whole.mid(p.authorityStart, p.authorityEnd - p.authorityStart));
        return r;
    }
    const QStringView userInfo = whole.mid(p.authorityStart, p.at - p.authorityStart);
    const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
    const QStringView user = colon < 0 ? userInfo : userInfo.left(colon);
    r.hasUser = true;
    r.user = decoded(user);
    r.host = hostOf(whole.mid(p.at + 1, p.authorityEnd - p.at - 1));
    if (colon >= 0) {
        const QString password = decoded(userInfo.mid(colon + 1));
        if (!password.isEmpty())
            r.password = password;
    }
    r.location = whole.left(p.authorityStart).toString() + user.toString() + whole.mid(p.at).toString();
    return r;
}

// The location as texts may show it: an address without user or password, a file as it is.
inline QString calendarLocationShown(const QString &location)
{
    const QString l = location.trimmed();
    const calendar_address_detail::Parts p = calendar_address_detail::partsOf(l);
    if (p.at < 0)
        return l;
    return l.left(p.authorityStart) + l.mid(p.at + 1);
}
