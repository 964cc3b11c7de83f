/*
 * Builds the messages sent to the box for a mail check and a reminder, plus the reminder label and
 * the Exchange balloon text. Each message starts from outlookMessage, which sets the shared
 * caption and the caller's timeout. The body is then assembled from words and text pieces. Sender
 * names and subjects pass through summaryField before they are added.
 */
#include "outlook/mail_notifier.h"

#include "box/box_message.h"

namespace mailnotify {

namespace {

constexpr int SubjectShown = 25;

BoxMessage outlookMessage(const QString &edtTime)
{
    BoxMessage message;
    message.timeout = edtTime;
    message.caption.words(QStringLiteral("*** Message by Boxvisor ***"));
    return message;
}

// Blanks go and "&" becomes "-"; the box library spells the letters and encodes the rest.
QString summaryField(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char(' '));
    t.replace(QLatin1Char('&'), QLatin1Char('-'));
    return t;
}

} // namespace

BoxMessage mailSummaryMessage(const QList<SummaryRow> &rows, bool filter, const QStringList &knownNames,
                              const QString &edtTime)
{
    // An empty list is replaced by one empty row, so the text reads as one mail and lists a row
    // numbered 1 with empty fields.
    const QList<SummaryRow> shown = rows.isEmpty() ? QList<SummaryRow>{SummaryRow{}} : rows;
    const qsizetype k = shown.size();
    BoxMessage message = outlookMessage(edtTime);
    if (k > 1)
        message.body.words(QStringLiteral("Es...wurden...%1...e-mails...empfangen...;-)").arg(k));
    else
        message.body.words(QStringLiteral("Es...wurde...eine...e-mail...empfangen...;-)"));
    message.body.words(QStringLiteral("\n"));
    for (qsizetype r = 0; r < shown.size(); ++r) {
        const SummaryRow &row = shown.at(r);
        // Skipped rows keep their numbers: if row 2 is filtered out of three, the listing reads 1
        // and 3.
        if (filter && !row.senderName.isEmpty() && !knownNames.contains(row.senderName))
            continue;
        message.body.words(QStringLiteral("\n%1.").arg(r + 1))
            .text(summaryField(row.senderName))
            .words(QStringLiteral("-->"))
            .text(summaryField(row.subject.left(SubjectShown)));
    }
    return message;
}

BoxMessage reminderMessage(const QString &itemText, const QString &edtTime)
{
    BoxMessage message = outlookMessage(edtTime);
    message.body.words(QStringLiteral("Outlook Meldet: "))
        .text(QString(itemText).replace(QLatin1Char('&'), QLatin1Char('-')));
    return message;
}

QString reminderLabel(const QString &itemText)
{
    // Always the first 16 characters plus " ...", even when the text is shorter.
    return itemText.left(16) + QStringLiteral(" ...");
}

QString exchangeBalloonText(int unread)
{
    return QStringLiteral("Es ist (sind) \r\n") + QString::number(unread) + QStringLiteral(" e-mail(s)") +
           QStringLiteral("\r\n") + QStringLiteral("in Deinen Posteingang ...");
}

} // namespace mailnotify
