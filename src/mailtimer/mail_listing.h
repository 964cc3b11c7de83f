#pragma once

// The mail check's listing (MailToGrid without the window): which inbox items are read, which
// of them are listed, whether reading failed, and which command mail, if any, is carried out.

#include <QList>
#include <QString>
#include <QStringList>

class Outlook;

struct MailRow
{
    QString number;     // running number among the listed mails, from 1
    QString senderName;
    QString subject;
    QString received;   // time of day of the received time
    QString entryId;
};

struct MailListing
{
    QList<MailRow> rows;
    // None of the items read could be read (MailReadFailed).
    bool readFailed = false;
    // The last unread command mail's entry id when the command switch is on; empty otherwise.
    QString commandEntryId;
    // Sender addresses of unread command mails passed over because they are not allowed.
    QStringList refusedSenders;
};

// Reads the newest newMailCount inbox items (oldest first) and lists the unread ones. The inbox
// lists the oldest item first on every source, so the newest items are the last ones in
// Exchange mode too. Failed reads are counted; when they reach newMailCount, readFailed is set.
// A command mail counts only from a sender in allowedSenders (any sender when it is empty), so
// that a stranger's later mail cannot take the place of the user's own.
MailListing listNewMails(Outlook &inbox, int newMailCount, bool mail2Timer, const QStringList &allowedSenders = {});

// A mail body as the body view holds it: one entry per line, CR LF, LF or CR ending a line, no
// entry for the end of the last line.
QStringList bodyLines(const QString &body);
