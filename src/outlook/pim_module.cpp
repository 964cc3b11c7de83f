/*
 * Creates the mail and calendar sources by calling the factory functions of the shared module,
 * looked up by name, and hands the returned object to a unique_ptr.
 */
#include "outlook/pim_module.h"

#include "common/module_loader.h"

namespace {

ProgramModule &module()
{
    // As a function-local static, the module object is built at the first call and then kept for
    // the rest of the process.
    static ProgramModule module("libboxvisor_pim.so", BOXVISOR_PIM_MODULE, QStringLiteral("Postfach und Kalender"));
    return module;
}

} // namespace

std::unique_ptr<MailSource> makeMailSource(const MailAccount &account)
{
    using Make = MailSource *(*)(const MailAccount *);
    return std::unique_ptr<MailSource>(module().entry<Make>("boxvisorMakeMailSource")(&account));
}

std::unique_ptr<CalendarSource> makeCalendarSource(const CalendarAccount &account)
{
    using Make = CalendarSource *(*)(const CalendarAccount *);
    return std::unique_ptr<CalendarSource>(module().entry<Make>("boxvisorMakeCalendarSource")(&account));
}
