/*
 * Turns the newest inbox items into the mail grid's rows and picks the command mail among them;
 * separately, splits a mail body into the lines that the body view and the command reader use.
 * listNewMails reads one range at the inbox's end and keeps only unread items, while bodyLines
 * stands alone.
 */
#include "mailtimer/mail_listing.h"

#include "mailtimer/mail_command.h"
#include "outlook/outlook_interface.h"

#include <QLocale>

MailListing listNewMails(Outlook &inbox, int newMailCount, bool mail2Timer, const QStringList &allowedSenders)
{
    MailListing listing;
    if (newMailCount <= 0)
        return listing;
    // The newest items are the last ones, so with 10 items and 3 new mails the range starts at
    // first = 10 - 3 + 1 = 8.
    const int count = inbox.inboxItemCount();
    const int first = count - newMailCount + 1;
    const QList<std::optional<MailItem>> items = inbox.inboxItems(first, count);
    int failures = 0;
    for (const std::optional<MailItem> &item : items) {
        if (!item) {
            // readFailed is set only when the failures reach newMailCount, so one unreadable item
            // among several readable ones does not mark the listing as failed.
            if (++failures >= newMailCount)
                listing.readFailed = true;
            continue;
        }
        if (!item->unRead)
            continue;
        MailRow row;
        // The number counts listed rows only, so skipped read or unreadable items leave no gaps.
        row.number = QString::number(listing.rows.size() + 1);
        row.senderName = item->senderName;
        row.subject = item->subject;
        row.received = QLocale::system().toString(item->receivedTime.toLocalTime().time(), QStringLiteral("HH:mm:ss"));
        row.entryId = item->entryId;
        listing.rows.append(row);
        // A later allowed command mail overwrites commandEntryId, so the last one in inbox order
        // wins.
        if (mail2Timer && item->subject == mailcommand::Subject) {
            if (mailcommand::senderAllowed(item->senderAddress, allowedSenders))
                listing.commandEntryId = item->entryId;
            else
                listing.refusedSenders.append(item->senderAddress);
        }
    }
    return listing;
}

QStringList bodyLines(const QString &body)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = body.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = body.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(body.mid(start, i - start));
        // CR LF is one break: the LF is skipped so that it does not end a second, empty line.
        // "a\r\nb" gives "a","b", while "a\n\nb" gives "a","","b".
        if (c == QLatin1Char('\r') && i + 1 < n && body.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // A trailing break adds no empty entry: "a\n" gives just "a", and an empty body gives an empty
    // list.
    if (start < n)
        lines.append(body.mid(start));
    return lines;
}
