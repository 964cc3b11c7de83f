#pragma once

// Golden files beside the fixtures: what the program's own code makes of real input files.
// tests/fixtures/regenerate-goldens.sh rewrites them with timers_goldens (make_goldens.cpp);
// read the diff by eye before committing it. The tests compare against the same table.

#include <QByteArray>
#include <QFile>
#include <QString>

#include "timers/channel_settings.h"
#include "timers/timer_list.h"

namespace goldens {

// Paths below tests/fixtures.
struct SettingsGolden
{
    const char *services; // the box's services file
    const char *bouquets; // the box's bouquets file
    const char *settings; // BVSettings.set that Create Service builds from the two
    int missingChannels;  // bouquet channels that the services file lacks
};
inline constexpr SettingsGolden SettingsGoldens[] = {
    {"enigma1/settings-packages/djgueto_ListaDeCanales/services", "timers/djgueto_bouquets",
     "timers/djgueto_BVSettings.set", 1},
    // The bouquets file the box writes for the package's user bouquets (tools/simbox/seed_box.py).
    {"enigma1/settings-packages/e2se-seeds_enigma_1/services", "timers/e2se_bouquets",
     "timers/e2se_BVSettings.set", 0},
};

struct TimerGolden
{
    const char *timerFile; // a timer.epl as the box writes it
    const char *entries;   // the fields read from it, one "key: value" line each
    const char *written;   // the file the program writes back
};
inline constexpr TimerGolden TimerGoldens[] = {
    {"timers/box_timer.epl", "timers/box_timer.entries", "timers/box_timer.written.epl"},
};

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry's fields, each on its own line; field texts hold the file's bytes (Latin-1 held),
// so the dump shows them byte for byte.
inline QByteArray timerEntriesText(const TimerList &list)
{
    QByteArray out;
    for (const TimerEntry &e : list.entries()) {
        const std::pair<const char *, const QString *> fields[] = {
            {"number", &e.number},       {"service", &e.service},     {"lead", &e.descriptionLead},
            {"description", &e.description}, {"event_id", &e.eventId}, {"type", &e.type},
            {"time_begin", &e.timeBegin},    {"duration", &e.duration},
        };
        for (const auto &[key, value] : fields)
            out += QByteArray(key) + ": " + value->toLatin1() + '\n';
        out += '\n';
    }
    return out;
}

inline TimerList readTimerFile(const QByteArray &data)
{
    TimerList list;
    list.appendFromFileData(data);
    return list;
}

inline BouquetsReadResult buildSettings(const QString &fixtures, const SettingsGolden &golden)
{
    ServiceIndex services(readFile(fixtures + u'/' + QLatin1String(golden.services)));
    return readBouquets(readFile(fixtures + u'/' + QLatin1String(golden.bouquets)), services);
}

} // namespace goldens
