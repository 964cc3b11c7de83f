/*
 * Turns the settings file's mail and calendar values into the account structs the sources take,
 * trimming the text fields and mapping the security word through kMailSecurityChoices.
 */
#include "outlook/account_settings.h"

#include "settings/calendar_address.h"

#include <iterator>

int mailSecurityIndex(const QString &word)
{
    for (int i = 0; i < int(std::size(kMailSecurityChoices)); ++i) {
        if (word.trimmed().compare(QLatin1String(kMailSecurityChoices[i].word), Qt::CaseInsensitive) == 0)
            return i;
    }
    // An empty or unmatched word falls back to index 0, the TLS entry.
    return 0;
}

MailAccount mailAccountFrom(const ConfigSettings &s)
{
    MailAccount a;
    a.server = s.MailServer.trimmed();
    a.port = s.MailPort;
    a.security = kMailSecurityChoices[mailSecurityIndex(s.MailSecurity)].security;
    a.user = s.MailUser.trimmed();
    const QString box = s.MailBox.trimmed();
    // A blank or all-space mailbox setting gives INBOX, never an empty name.
    a.mailbox = box.isEmpty() ? QStringLiteral("INBOX") : box;
    a.caFile = s.MailCaFile.trimmed();
    return a;
}

CalendarAccount calendarAccountFrom(const ConfigSettings &s)
{
    CalendarAccount c;
    // Never a password onward: the program keeps it in the keyring (settings/calendar_address.h).
    c.location = splitCalendarAddress(s.CalendarLocation).location;
    // Minutes become seconds: a setting of 15 gives 900.
    c.refreshSeconds = s.CalendarRefreshMinutes * 60;
    return c;
}
