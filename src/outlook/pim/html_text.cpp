/*
 * Converts HTML to plain text in one pass over the input. Tags are dropped; the contents of
 * script, style and head are skipped; block tags such as p, div or br start a new line. Character
 * references are decoded by decodeEntity, and an unknown one stays as written. Every character
 * goes out through put, which folds each run of whitespace into one blank and never starts a line
 * with one.
 */
#include "outlook/pim/html_text.h"

#include "common/windows1252.h"

#include <QHash>

namespace {

// Gets the text between "&" and ";". Either form of a number gives the same character: "#x41" and
// "#65" both give "A". An empty result means the "&" is not a reference and stays in the text.
QString decodeEntity(QStringView name)
{
    static const QHash<QString, QString> named{
        {QStringLiteral("amp"), QStringLiteral("&")},   {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},    {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},  {QStringLiteral("nbsp"), QStringLiteral(" ")},
        {QStringLiteral("auml"), QStringLiteral("ä")},  {QStringLiteral("ouml"), QStringLiteral("ö")},
        {QStringLiteral("uuml"), QStringLiteral("ü")},  {QStringLiteral("Auml"), QStringLiteral("Ä")},
        {QStringLiteral("Ouml"), QStringLiteral("Ö")},  {QStringLiteral("Uuml"), QStringLiteral("Ü")},
        {QStringLiteral("szlig"), QStringLiteral("ß")}, {QStringLiteral("euro"), QStringLiteral("€")},
    };
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint code = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X')
                              ? name.mid(2).toUInt(&ok, 16)
                              : name.mid(1).toUInt(&ok, 10);
        // Zero, values beyond Unicode and surrogate halves are not characters, so "&#0;" is left
        // as written.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return {};
        // Mails written on Windows refer to their code page's characters by its byte values,
        // and browsers read them so ("&#128;" is the euro sign).
        if (code >= 0x80 && code <= 0x9F) {
            const char byte = char(code);
            return decodeCp1252(QByteArrayView(&byte, 1));
        }
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    // The lookup is case-sensitive: "&AMP;" is not decoded.
    return named.value(name.toString());
}

// The longest reference read ("&#x10FFFF;" and the names above are shorter); a ";" further on
// ends something else.
constexpr qsizetype MaxEntityLength = 10;

// True for C0 controls, DEL and the C1 range 0x80–0x9F.
bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u < 0xA0);
}

bool isBlockTag(QStringView tag)
{
    // Only the closing forms listed here break a line: "</tr>" does, "</blockquote>" does not.
    static const char *const blocks[] = {"br", "p", "/p", "div", "/div", "tr", "/tr", "li", "h1", "h2", "h3",
                                         "/h1", "/h2", "/h3", "/li", "table", "/table", "hr", "blockquote"};
    for (const char *b : blocks)
        if (tag.compare(QLatin1String(b), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QString htmlToText(const QString &html)
{
    QString out;
    out.reserve(html.size() / 2);
    const qsizetype n = html.size();
    qsizetype i = 0;
    bool pendingBlank = false;
    // A blank is only marked as pending and is written before the next visible character. Blanks
    // at the start of the text, after a newline or at the very end are therefore never written.
    auto put = [&](QChar c) {
        if (c.isSpace() && c != QLatin1Char('\n')) {
            pendingBlank = !out.isEmpty() && !out.endsWith(QLatin1Char('\n'));
            return;
        }
        // Control characters, written or referred to ("&#1;"), are not text.
        if (c != QLatin1Char('\n') && isControl(c))
            return;
        if (pendingBlank && c != QLatin1Char('\n'))
            out.append(QLatin1Char(' '));
        pendingBlank = false;
        out.append(c);
    };
    while (i < n) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            // An unclosed "<" ends the text, and everything after it is dropped.
            const qsizetype close = html.indexOf(QLatin1Char('>'), i + 1);
            if (close < 0)
                break;
            const QStringView inner = QStringView(html).mid(i + 1, close - i - 1).trimmed();
            qsizetype nameEnd = 0;
            while (nameEnd < inner.size() && !inner.at(nameEnd).isSpace())
                ++nameEnd;
            QStringView tag = inner.left(nameEnd);
            // The name ends at the first space, so "<br/>" and "<br />" both give "br".
            if (tag.size() > 1 && tag.endsWith(u'/'))
                tag.chop(1);
            i = close + 1;
            // The content of scripts and styles is not text.
            for (const char *skipped : {"script", "style", "head"}) {
                if (tag.compare(QLatin1String(skipped), Qt::CaseInsensitive) == 0) {
                    const qsizetype end =
                        html.indexOf(QStringLiteral("</") + QLatin1String(skipped), i, Qt::CaseInsensitive);
                    // When "</script" has no ">" after it, indexOf returns -1, i becomes 0, and
                    // the check below skips to the end.
                    i = end < 0 ? n : html.indexOf(QLatin1Char('>'), end) + 1;
                    if (i <= 0)
                        i = n;
                    break;
                }
            }
            // Gives at most one newline in a row, so the output has no empty lines and none at its
            // start.
            if (isBlockTag(tag) && !out.isEmpty() && !out.endsWith(QLatin1Char('\n'))) {
                out.append(QLatin1Char('\n'));
                pendingBlank = false;
            }
            continue;
        }
        if (c == QLatin1Char('&')) {
            // Looked for only as far as a reference can reach: a search through the rest of the
            // text after every "&" made a mail of many of them take minutes.
            const qsizetype semi = QStringView(html).mid(i + 1, MaxEntityLength).indexOf(u';') + i + 1;
            if (semi > i) {
                const QString decoded = decodeEntity(QStringView(html).mid(i + 1, semi - i - 1));
                if (!decoded.isEmpty()) {
                    for (QChar d : decoded)
                        put(d);
                    i = semi + 1;
                    continue;
                }
            }
        }
        // Line breaks and tabs in the source are only layout, so they count as spaces.
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            put(QLatin1Char(' '));
        else
            put(c);
        ++i;
    }
    // A closing block tag at the end would leave a trailing newline, which is removed here.
    while (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}
