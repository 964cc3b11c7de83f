#pragma once

// The mailbox and calendar as the settings hold them.

#include <iterator>

#include <QString>

#include "outlook/mail_source.h"
#include "settings/settings_file.h"

// The security choices, in the order of the settings file's words (MailSecurityWords), which the
// account page offers in that order.
struct MailSecurityChoice
{
    const char *word;
    MailSecurity security;
    int defaultPort;
};
inline constexpr MailSecurityChoice kMailSecurityChoices[] = {
    {MailSecurityWords[0], MailSecurity::Tls, 993},
    {MailSecurityWords[1], MailSecurity::StartTls, 143},
    {MailSecurityWords[2], MailSecurity::None, 143},
};
static_assert(std::size(kMailSecurityChoices) == std::size(MailSecurityWords));

// The choice a word names; an unknown word counts as TLS: a typo must never turn encryption off.
int mailSecurityIndex(const QString &word);

MailAccount mailAccountFrom(const ConfigSettings &s);
CalendarAccount calendarAccountFrom(const ConfigSettings &s);
