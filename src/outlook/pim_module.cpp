#include "outlook/pim_module.h"

#include "common/module_loader.h"

namespace {

const char ModuleName[] = "libboxvisor_pim.so";

void *module()
{
#ifdef BOXVISOR_PIM_MODULE
    const char *built = BOXVISOR_PIM_MODULE;
#else
    const char *built = nullptr;
#endif
    // Loaded once; a failure is thrown again at every use, so the user sees why each time.
    static void *handle = nullptr;
    if (!handle)
        handle = loadModule(ModuleName, built, QStringLiteral("Postfach und Kalender"));
    return handle;
}

template<typename F>
F entry(const char *name)
{
    return reinterpret_cast<F>(moduleEntry(module(), ModuleName, name));
}

} // namespace

std::unique_ptr<MailSource> makeMailSource(const MailAccount &account)
{
    using Make = MailSource *(*)(const MailAccount *);
    return std::unique_ptr<MailSource>(entry<Make>("boxvisorMakeMailSource")(&account));
}

std::unique_ptr<CalendarSource> makeCalendarSource(const CalendarAccount &account)
{
    using Make = CalendarSource *(*)(const CalendarAccount *);
    return std::unique_ptr<CalendarSource>(entry<Make>("boxvisorMakeCalendarSource")(&account));
}
