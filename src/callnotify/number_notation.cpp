/*
 * Decides whether number texts are notations of the same number through a NumberNotation that a
 * loadable module makes on first need and that is then kept. Blank texts never reach the module,
 * and sameNumberNotation works through numberNotationKey.
 */
#include "callnotify/number_notation.h"

#include "common/module_loader.h"

#include <memory>
#include <mutex>

namespace {

const NumberNotation &notation()
{
    // Made once and kept (the module with it); a failure is thrown again at every use.
    static std::mutex mutex;
    static std::unique_ptr<const NumberNotation> made;
    // Serializes the first creation, so concurrent first calls make only one notation.
    const std::lock_guard lock(mutex);
    if (!made) {
        static ProgramModule module("libboxvisor_phonenumber.so", BOXVISOR_PHONENUMBER_MODULE,
                                    QStringLiteral("den Vergleich von Rufnummern"));
        using Make = NumberNotation *(*)();
        made.reset(module.entry<Make>("boxvisorMakeNumberNotation")());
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
    // The empty-key test means that two unparsable texts never count as equal.
    return !key.isEmpty() && key == numberNotationKey(b, defaultRegion);
}
