#include "outlook/mail_notifier.h"

namespace mailnotify {

namespace {

const QByteArray MessagePrefix = QByteArrayLiteral("/cgi-bin/xmessage?timeout=");
const QByteArray Caption = QByteArrayLiteral("&caption=***%20Message%20by%20Boxvisor%20***&body=");
constexpr int SubjectShown = 25;

// Everything but unreserved URL characters is escaped, '%' included: outside text carries no
// escapes of its own.
QByteArray encodeOutside(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}

// Blanks go, "&" becomes "-", then the letter table; what remains is escaped.
QByteArray summaryField(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char(' '));
    t.replace(QLatin1Char('&'), QLatin1Char('-'));
    return encodeOutside(applyLetterTable(t));
}

} // namespace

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

QByteArray mailSummaryTarget(const QList<SummaryRow> &rows, bool filter, const QStringList &knownNames,
                             const QString &edtTime)
{
    const QList<SummaryRow> shown = rows.isEmpty() ? QList<SummaryRow>{SummaryRow{}} : rows;
    QByteArray list;
    for (qsizetype r = 0; r < shown.size(); ++r) {
        const SummaryRow &row = shown.at(r);
        if (filter && !row.senderName.isEmpty() && !knownNames.contains(row.senderName))
            continue;
        list += "%0a" + QByteArray::number(r + 1) + '.' + summaryField(row.senderName) + "-->" +
                summaryField(row.subject.left(SubjectShown));
    }
    const qsizetype k = shown.size();
    QByteArray target = MessagePrefix + encodeOutside(edtTime) + Caption;
    if (k > 1)
        target += "Es...wurden..." + QByteArray::number(k) + "...e-mails...empfangen...;-)";
    else
        target += "Es...wurde...eine...e-mail...empfangen...;-)";
    return target + "%0a" + list;
}

QByteArray reminderTarget(const QString &itemText, const QString &edtTime)
{
    QString text = itemText;
    text.replace(QLatin1Char('&'), QLatin1Char('-'));
    text = applyLetterTable(text);
    QByteArray body;
    const QStringList words = text.split(QLatin1Char(' '));
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i > 0)
            body += "%20";
        body += encodeOutside(words.at(i));
    }
    return MessagePrefix + encodeOutside(edtTime) + Caption + "Outlook%20Meldet:%20" + body;
}

QString reminderLabel(const QString &itemText)
{
    return itemText.left(16) + QStringLiteral(" ...");
}

QString exchangeBalloonText(int unread)
{
    return QStringLiteral("Es ist (sind) \r\n") + QString::number(unread) + QStringLiteral(" e-mail(s)") +
           QStringLiteral("\r\n") + QStringLiteral("in Deinen Posteingang ...");
}

} // namespace mailnotify
