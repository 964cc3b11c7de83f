// libFuzzer target: Create Service's reading of the box's services and bouquets files. The input
// is the services file, a NUL byte, then the bouquets file. Checks the progress, that prepared
// lookups answer like single scans, and that the built tree reads back from its settings file.

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "timers/channel_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArray servicesData = nul < 0 ? QByteArray() : bytes.left(nul);
    const QByteArray bouquetsData = nul < 0 ? bytes : bytes.mid(nul + 1);

    ServiceIndex services(servicesData);
    int lastPosition = -1;
    int lastMaximum = -1;
    const BouquetsReadResult result = readBouquets(bouquetsData, services, [&](int position, int maximum) {
        FUZZ_CHECK(position >= 0 && position <= maximum);
        lastPosition = position;
        lastMaximum = maximum;
    });
    FUZZ_CHECK(lastPosition == 0 && lastMaximum == result.channelLines);
    qsizetype channels = result.missingKeys.size();
    for (const ChannelBouquet &b : result.settings.bouquets)
        channels += b.channels.size();
    FUZZ_CHECK(channels == result.channelLines);

    FUZZ_CHECK(ChannelSettings::fromFileData(result.settings.toFileData()) == result.settings);

    // Every line of the bouquets file as a key: the one-pass answers equal single scans.
    QList<QByteArray> keys;
    for (const QByteArray &line : bouquetsData.split('\n')) {
        QByteArray key = line.left(26);
        for (char &c : key) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        keys.append(key);
    }
    QList<QByteArrayView> views(keys.cbegin(), keys.cend());
    ServiceIndex prepared(servicesData);
    const QList<std::optional<QString>> answers = prepared.lookupAll(views);
    const ServiceIndex scanning(servicesData);
    for (qsizetype k = 0; k < keys.size(); ++k)
        FUZZ_CHECK(answers.at(k) == scanning.LookupServiceName(keys.at(k)));
    return 0;
}
