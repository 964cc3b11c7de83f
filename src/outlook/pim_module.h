#pragma once

// Makes the mailbox and calendar sources. Their code and libraries live in a module that is
// loaded here at the first call, not at start-up. Throws BoxvisorError naming the module when
// it cannot be loaded.

#include <memory>

#include "outlook/mail_source.h"

std::unique_ptr<MailSource> makeMailSource(const MailAccount &account);
std::unique_ptr<CalendarSource> makeCalendarSource(const CalendarAccount &account);
