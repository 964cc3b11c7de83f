#include "box/box_client.h"
#include "box/box_message.h"

namespace {
const char Hex[] = "0123456789ABCDEF";

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

// Punctuation of the program's own words that the box has always been sent as it is. None of
// it can end a parameter ('&', '=', '#') or start an escape ('%'), and '+' would decode as a
// blank, so those are not among it.
bool isOwnPunctuation(char c)
{
    return c != '%' && c != '&' && c != '=' && c != '#' && c != '+' && c > 0x20 && c < 0x7F;
}

void appendEscape(QByteArray &out, unsigned char b)
{
    out.append('%').append(Hex[b >> 4]).append(Hex[b & 0x0F]);
}

enum class Source
{
    Outside,
    OwnWords
};

// The one encoder of text sent to the box.
QByteArray encode(const QString &text, Source source)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size() * 3);
    for (const char c : in) {
        if (isUnreserved(c))
            out.append(c);
        else if (source == Source::OwnWords && isOwnPunctuation(c))
            out.append(c);
        else if (source == Source::OwnWords && c == '\n')
            out.append("%0a"); // the line break the messages have always carried
        else
            appendEscape(out, static_cast<unsigned char>(c));
    }
    return out;
}
} // namespace

QByteArray encodeQueryValue(const QString &text)
{
    return encode(text, Source::Outside);
}

QString applyLetterTable(QString text)
{
    static const struct
    {
        char16_t from;
        const char *to;
    } table[] = {
        {u'ä', "ae"}, {u'ü', "ue"}, {u'ö', "oe"}, {u'Ä', "AE"}, {u'Ü', "UE"}, {u'Ö', "OE"}, {u'ß', "ss"},
        {u'é', "e"},  {u'è', "e"},  {u'á', "a"},  {u'í', "i"},  {u'ó', "o"},  {u'ú', "u"},  {u'ý', "y"},
        {u'Á', "A"},  {u'Í', "I"},  {u'Ó', "O"},  {u'Ú', "U"},  {u'Ý', "Y"},  {u'Š', "S"},  {u'š', "s"},
        {u'Ž', "Z"},  {u'ž', "z"},
    };
    for (const auto &entry : table)
        text.replace(QChar(entry.from), QLatin1String(entry.to));
    return text;
}

BoxText &BoxText::words(const QString &text)
{
    m_plain += text;
    m_encoded += encode(applyLetterTable(text), Source::OwnWords);
    return *this;
}

BoxText &BoxText::text(const QString &text)
{
    m_plain += text;
    m_encoded += encode(applyLetterTable(text), Source::Outside);
    return *this;
}

QByteArray messageTarget(const BoxMessage &message)
{
    return QByteArrayLiteral("/cgi-bin/xmessage?timeout=") + encodeQueryValue(message.timeout) +
           QByteArrayLiteral("&caption=") + message.caption.encoded() + QByteArrayLiteral("&body=") +
           message.body.encoded();
}

QString messageNotSentLine(const BoxMessage &message, const QString &cause)
{
    QString body = message.body.plain();
    body.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("TV Message not sent (") + body + QStringLiteral(") ... ") + cause + QStringLiteral("  ");
}
