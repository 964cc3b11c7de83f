/*
 * Pure text functions for the SMS devices. SplitPoint finds where one part of a long text ends,
 * and SplitText calls it again from the position after each end. FilterText maps a QString to the
 * bytes a centre takes. SplitPoint positions are 1-based, so SplitText cuts with mid(from - 1,
 * ...).
 */
#include "sms/sms_text.h"

#include <algorithm>

namespace {

bool isBreak(QChar c)
{
    switch (c.unicode()) {
    case ' ':
    case '!':
    case ',':
    case '.':
    case ':':
    case ';':
    case '?':
        return true;
    default:
        return false;
    }
}

// Returns 0 for "no substitution", which FilterText reads as false before treating the character
// normally. With Tap, ß and § get 0 and are then dropped as characters above 0x7F.
char substitute(char16_t c, TTextFilter filter)
{
    switch (c) {
    case u'ä':
        return '{';
    case u'ö':
        return '|';
    case u'ü':
        return '}';
    case u'Ä':
        return '[';
    case u'Ö':
        return '\\';
    case u'Ü':
        return ']';
    case u'ß':
        return filter == TTextFilter::Ucp ? '~' : 0;
    case u'§':
        return filter == TTextFilter::Ucp ? '^' : 0;
    default:
        return 0;
    }
}

} // namespace

TSplitPoint SplitPoint(const QString &text, int from, int max)
{
    const int length = int(text.size());
    from = std::max(from, 1);
    max = std::max(max, 1);
    if (from > length)
        return {length, false};
    if (length - from + 1 <= max)
        return {length, false};
    // Walks back from the furthest reachable character to the last break. For "ab cd ef" with from
    // 1 and max 4, end starts at 4 ("c") and stops at 3 (the blank), giving {3, true}. From 4 the
    // next call gives {6, true}, and from 7 it gives {8, false}.
    int end = from + max - 1;
    while (end >= from && !isBreak(text.at(end - 1)))
        --end;
    if (end < from)
        end = from + max - 1;
    return {end, end < length};
}

QStringList SplitText(const QString &text, int max, bool autoSplitting)
{
    max = std::max(max, 1);
    if (text.size() <= max)
        return {text};
    if (!autoSplitting)
        return {text.left(max)};
    QStringList parts;
    int from = 1;
    for (;;) {
        const TSplitPoint split = SplitPoint(text, from, max);
        parts.append(text.mid(from - 1, split.End - from + 1));
        if (!split.More)
            return parts;
        from = split.End + 1;
    }
}

QString DigitsOnly(const QString &s)
{
    QString digits;
    for (const QChar c : s)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    return digits;
}

QByteArray FilterText(const QString &text, TTextFilter filter)
{
    QByteArray out;
    out.reserve(text.size());
    // Substitution is tried first, so umlauts get their codes before the 0x7F test can drop them.
    // CR becomes a blank before the TAP control-character test, so it survives as a blank.
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (const char s = substitute(c, filter)) {
            out += s;
            continue;
        }
        if (c == 0x0A)
            continue;
        if (c == 0x0D) {
            out += ' ';
            continue;
        }
        if (c > 0x7F)
            continue;
        if (filter == TTextFilter::Tap && (c < 0x20 || c == 0x7F))
            continue;
        out += char(c);
    }
    return out;
}

QByteArray HexEncode(const QByteArray &bytes)
{
    return bytes.toHex().toUpper();
}
