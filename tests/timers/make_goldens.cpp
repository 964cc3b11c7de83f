// Rewrites the golden files of golden_files.h from the fixtures with the program's own code.
// Usage: timers_goldens <tests/fixtures folder>

#include <QFile>
#include <QSaveFile>

#include <cstdio>

#include "golden_files.h"

namespace {

// Writes through QSaveFile, so an existing golden file is replaced only when commit succeeds and
// stays as it was if open, write or commit fails. Each written path is printed to stdout so the
// regenerated files can be listed before committing.
bool write(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

// Exit codes: 2 for a wrong argument count, 1 when any input is missing or any golden fails to
// write, 0 otherwise.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <tests/fixtures folder>\n", argv[0]);
        return 2;
    }
    const QString fixtures = QString::fromLocal8Bit(argv[1]);
    // A missing input would read as empty and turn its golden file empty without a word.
    for (const goldens::SettingsGolden &g : goldens::SettingsGoldens)
        for (const char *input : {g.services, g.bouquets})
            if (!QFile::exists(fixtures + u'/' + QLatin1String(input))) {
                std::fprintf(stderr, "missing %s/%s\n", qPrintable(fixtures), input);
                return 1;
            }
    for (const goldens::TimerGolden &g : goldens::TimerGoldens)
        if (!QFile::exists(fixtures + u'/' + QLatin1String(g.timerFile))) {
            std::fprintf(stderr, "missing %s/%s\n", qPrintable(fixtures), g.timerFile);
            return 1;
        }
    // ok is combined with &=, so one failed write doesn't stop the remaining goldens from being
    // written.
    bool ok = true;
    for (const goldens::SettingsGolden &g : goldens::SettingsGoldens) {
        const BouquetsReadResult result = goldens::buildSettings(fixtures, g);
        // Only the settings file is written; the missingChannels count in the table is not
        // produced here.
        ok &= write(fixtures + u'/' + QLatin1String(g.settings), result.settings.toFileData());
    }
    for (const goldens::TimerGolden &g : goldens::TimerGoldens) {
        // The entries dump and the written-back file both come from this one parse of the timer
        // file.
        const TimerList list =
            goldens::readTimerFile(goldens::readFile(fixtures + u'/' + QLatin1String(g.timerFile)));
        ok &= write(fixtures + u'/' + QLatin1String(g.entries), goldens::timerEntriesText(list));
        ok &= write(fixtures + u'/' + QLatin1String(g.written), list.toFileData());
    }
    return ok ? 0 : 1;
}
