#include "outlook/pim_module.h"

#include "common/error.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

const char ModuleName[] = "libboxvisor_pim.so";

// Beside the program first, then where the build put it.
void *module()
{
    static void *handle = [] {
        QStringList candidates{QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(ModuleName)};
#ifdef BOXVISOR_PIM_MODULE
        candidates.append(QStringLiteral(BOXVISOR_PIM_MODULE));
#endif
        for (const QString &path : candidates) {
            if (!QFileInfo::exists(path))
                continue;
            if (void *h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL))
                return h;
        }
        return static_cast<void *>(nullptr);
    }();
    if (!handle)
        throw BoxvisorError(QStringLiteral("Das Modul %1 für Postfach und Kalender ist nicht ladbar: %2")
                                .arg(QLatin1String(ModuleName), QString::fromLocal8Bit(dlerror() ? dlerror() : "nicht gefunden")));
    return handle;
}

template<typename F>
F entry(const char *name)
{
    auto f = reinterpret_cast<F>(dlsym(module(), name));
    if (!f)
        throw BoxvisorError(QStringLiteral("Das Modul %1 hat keinen Einstieg %2.").arg(QLatin1String(ModuleName), QLatin1String(name)));
    return f;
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
