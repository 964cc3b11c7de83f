// libFuzzer target: the TV-guide export reader on arbitrary bytes, against a small channel tree.
// Checks that every programme block is either added or reported, and that the timers it adds
// are written and read back unchanged.

#include <cstddef>
#include <cstdint>

#include <QDateTime>
#include <QTimeZone>

#include "fuzz_check.h"
#include "timers/box_time.h"
#include "timers/channel_settings.h"
#include "timers/guide_import.h"
#include "timers/timer_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const BoxClock clock(QTimeZone("Europe/Berlin"), [] {
        return QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC);
    });
    static const ChannelSettings settings = [] {
        ChannelSettings s;
        s.bouquets = {{QStringLiteral("Favourites"),
                       {QStringLiteral("2EE3:0441:0001:00C00000: Das Erste"),
                        QStringLiteral("2EE4:0441:0001:00C00000: SAT.1"),
                        QStringLiteral("2EE5:0441:0001:00C00000: ZDF")}}};
        return s;
    }();

    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TimerList list;
    list.appendNew(QStringLiteral("before"), QString(), QStringLiteral("0"), QStringLiteral("0"));
    const GuideImportResult result = importGuideData(bytes, settings, list, clock);

    qsizetype blocks = 0;
    for (const QByteArray &line : bytes.split('\n'))
        blocks += line.contains("<recProg>") ? 1 : 0;
    FUZZ_CHECK(result.added + result.skipped.size() == blocks);
    FUZZ_CHECK(list.size() == 1 + result.added);
    for (const TimerEntry &e : list.entries()) {
        bool ok = false;
        const int duration = e.duration.toInt(&ok);
        FUZZ_CHECK(ok && duration >= 0 && duration < 86400);
    }

    TimerList again;
    again.appendFromFileData(list.toFileData());
    FUZZ_CHECK(again.entries() == list.entries());
    return 0;
}
