/*
 * Filters text in one pass: CR, LF and tab are kept or become blanks, and other code units below
 * 0x20 or from 0x7F to 0x9F are dropped.
 */
#include "common/control_chars.h"

QString withoutControlChars(QStringView text, LineBreaks breaks)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t') {
            out.append(breaks == LineBreaks::Keep ? c : QLatin1Char(' '));
            continue;
        }
        if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            continue;
        out.append(c);
    }
    return out;
}
