// libFuzzer target: the channel settings file reader on arbitrary bytes. Checks that the tree it
// reads is written and read back unchanged, and that the lookups by key and name hold.

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "timers/channel_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const ChannelSettings settings = ChannelSettings::fromFileData(bytes);
    const QByteArray written = settings.toFileData();
    const ChannelSettings again = ChannelSettings::fromFileData(written);
    FUZZ_CHECK(again == settings);
    FUZZ_CHECK(again.toFileData() == written);

    for (const ChannelBouquet &b : settings.bouquets) {
        for (const QString &channel : b.channels) {
            const std::optional<QString> byKey = settings.findByKey(channel.left(15));
            FUZZ_CHECK(channel.isEmpty() ? !byKey : byKey && byKey->startsWith(channel.left(15)));
            if (channel.size() > 25) {
                const std::optional<QString> byName = settings.findByName(channel.mid(25));
                FUZZ_CHECK(byName && byName->mid(25) == channel.mid(25));
            }
        }
    }
    return 0;
}
