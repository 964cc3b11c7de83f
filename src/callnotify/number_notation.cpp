#include "callnotify/number_notation.h"

#include "common/module_loader.h"

#include <memory>
#include <mutex>

namespace {

const char ModuleName[] = "libboxvisor_phonenumber.so";

const NumberNotation &notation()
{
#ifdef BOXVISOR_PHONENUMBER_MODULE
    const char *built = BOXVISOR_PHONENUMBER_MODULE;
#else
    const char *built = nullptr;
#endif
    // Made once and kept (the module with it); a failure is thrown again at every use.
    static std::mutex mutex;
    static std::unique_ptr<const NumberNotation> made;
    const std::lock_guard lock(mutex);
    if (!made) {
        static void *handle = nullptr;
        if (!handle)
            handle = loadModule(ModuleName, built, QStringLiteral("den Vergleich von Rufnummern"));
        using Make = NumberNotation *(*)();
        made.reset(reinterpret_cast<Make>(moduleEntry(handle, ModuleName, "boxvisorMakeNumberNotation"))());
    }
    return *made;
}

} // namespace

QString numberNotationKey(const QString &text, const QString &defaultRegion)
{
    if (text.trimmed().isEmpty())
        return {};
    return notation().key(text, defaultRegion);
}

bool sameNumberNotation(const QString &a, const QString &b, const QString &defaultRegion)
{
    const QString key = numberNotationKey(a, defaultRegion);
    return !key.isEmpty() && key == numberNotationKey(b, defaultRegion);
}
