#pragma once

// The mailbox and calendar as the settings hold them.

#include <QString>

#include "outlook/mail_source.h"
#include "settings/settings_file.h"

// The settings file's words for the security choices, in the order the account page offers them.
struct MailSecurityChoice
{
    const char *word;
    MailSecurity security;
    int defaultPort;
};
inline constexpr MailSecurityChoice kMailSecurityChoices[] = {
    {"TLS", MailSecurity::Tls, 993},
    {"STARTTLS", MailSecurity::StartTls, 143},
    {"NONE", MailSecurity::None, 143},
};

// The choice a word names; an unknown word counts as TLS: a typo must never turn encryption off.
int mailSecurityIndex(const QString &word);

MailAccount mailAccountFrom(const ConfigSettings &s);
CalendarAccount calendarAccountFrom(const ConfigSettings &s);
