// The entry points of the loadable module; outlook/pim_module.cpp looks them up by name.

#include "outlook/pim/ical_source.h"
#include "outlook/pim/imap_source.h"

extern "C" {

__attribute__((visibility("default"))) MailSource *boxvisorMakeMailSource(const MailAccount *account)
{
    return new ImapMailSource(*account);
}

__attribute__((visibility("default"))) CalendarSource *boxvisorMakeCalendarSource(const CalendarAccount *account)
{
    return new ICalendarSource(*account);
}

}
