/*
 * Checks the first-generation receiver against a simulated box reached through the curl client
 * over HTTP and FTP. Each test builds a fresh Rig, calls the receiver through its Receiver
 * interface and then inspects what the simulated box logged, its HTTP requests and FTP commands,
 * and the state it keeps, such as the shown message, the volume and the count of timer-list
 * reloads. The cases cover messages, zapping and volume for two firmware generations, the timer
 * file's round trip, the error types of failures, the channel-list cache and recording downloads
 * resumed after an abort.
 */
#include "receiver/enigma1_receiver.h"

#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "box/curl_box_client.h"
#include "common/error.h"
#include "support/simbox.h"
#include "support/test_files.h"
#include "support/test_paths.h"

namespace {

// Names are given with a leading slash and appended to the fixtures folder as they are.
QString fixture(const QString &name)
{
    return testpaths::fixturesDir() + name;
}

struct Rig
{
    // The firmware callback always returns the value given here; start's folder serves as the
    // receiver's start folder.
    explicit Rig(const SimBox::Options &options = {}, BoxFirmware firmware = BoxFirmware::Firmware2003)
        : box(options), enigma1(
                            *client, [firmware] { return firmware; }, start.path())
    {
    }

    QTemporaryDir start;
    SimBox box;
    // Declared before enigma1, so it exists when enigma1 is built from *client; the lambda reads
    // the box's address whenever the client needs it.
    std::unique_ptr<BoxClient> client = makeCurlBoxClient([this] { return box.address(); });
    Enigma1Receiver enigma1;
    Receiver &receiver = enigma1; // the callers' view, with its default arguments
};

// Written in upper case with leading zeros; the box's requests carry it in lower case without
// them, so 0441 becomes 441 and 00820000 becomes 820000.
const QString Entry = QStringLiteral("2EE3:0441:0001:00820000: Das Erste");

} // namespace

TEST(Enigma1Receiver, MessageGoesAsTheMessageRequest)
{
    Rig rig;
    BoxMessage message;
    message.timeout = QStringLiteral("15");
    message.caption.words(QStringLiteral("Anruf von:"));
    message.body.text(QStringLiteral("M\u00fcller & S\u00f6hne 0711/123"));
    rig.receiver.showMessage(message, TvMessageKind::Warning);

    // A single HTTP request, the one messageTarget builds for this message.
    EXPECT_EQ(rig.box.requests(), QList<QByteArray>{messageTarget(message)});
    const QJsonObject shown = rig.box.state().value(QStringLiteral("message")).toObject();
    EXPECT_EQ(shown.value(QStringLiteral("caption")).toString(), QStringLiteral("Anruf von:"));
    // The box shows the umlauts spelled out, ü as ue and ö as oe.
    EXPECT_EQ(shown.value(QStringLiteral("body")).toString(), QStringLiteral("Mueller & Soehne 0711/123"));
    EXPECT_EQ(shown.value(QStringLiteral("timeout")).toInt(), 15);
}

TEST(Enigma1Receiver, ZapVolumeAndCurrentServiceOfEachFirmware)
{
    struct Case
    {
        const char *name;
        BoxFirmware firmware;
        SimBox::Options options;
        QByteArray zap;
        QByteArray volume; // for slider position 7
        int level;         // the loudness the box then sets on its 0..63 scale
        std::optional<int> told; // the slider position the box tells back
    };
    SimBox::Options newer;
    newer.bigScreen = true;
    newer.volume63 = true;
    // The 2003 firmware sends slider position 7 itself and tells nothing back; the 2004 firmware
    // sends the box's level 44 and reads position 7 back.
    const Case cases[] = {
        {"2003",
         BoxFirmware::Firmware2003,
         {},
         "/?path=1:0:1:2ee3:441:1:820000:0:0:0:",
         "/setVolume?volume=7",
         44,
         std::nullopt},
        {"2004", BoxFirmware::Firmware2004, newer,
         "/cgi-bin/zapTo?path=1:0:1:2ee3:441:1:820000:0:0:0:", "/setVolume?volume=44", 44, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.options, c.firmware);
        rig.receiver.zap(Entry);
        rig.receiver.setVolume(7);
        EXPECT_EQ(rig.receiver.currentService(), QStringLiteral("1:0:1:2ee3:441:1:820000:0:0:0:"));
        // Requests in order: zap, volume, then the query made by currentService().
        EXPECT_EQ(rig.box.requests(), (QList<QByteArray>{c.zap, c.volume, "/cgi-bin/currentService"}));
        EXPECT_EQ(rig.box.state().value(QStringLiteral("volumeLevel")).toInt(), c.level);
        EXPECT_EQ(rig.receiver.volume(), c.told);
        // pageUrl(true) points to the box's current-EPG page, pageUrl(false) to its root.
        EXPECT_EQ(rig.receiver.pageUrl(true),
                  QStringLiteral("http://") + rig.box.address() + QStringLiteral("/cgi-bin/getcurrentepg"));
        EXPECT_EQ(rig.receiver.pageUrl(false), QStringLiteral("http://") + rig.box.address());
    }
}

TEST(Enigma1Receiver, TimersAreReadAndWrittenAsTheBoxFileAndTheBoxReloadsThem)
{
    Rig rig;
    const QByteArray onBox = testfiles::readOrEmpty(fixture(QStringLiteral("/timers/box_timer.epl")));
    const QString boxFile = rig.box.filePath(QLatin1String(BoxTimerPath));
    testfiles::write(boxFile, onBox);

    // The progress callback receives the bytes done so far; lastDone must end at the file's byte
    // size.
    qint64 lastDone = 0;
    QList<TimerRecord> records = rig.receiver.readTimers([&](qint64 done, qint64) {
        lastDone = done;
        return true;
    });
    TimerList expected;
    expected.appendFromFileData(onBox);
    EXPECT_EQ(records, timerRecordsOf(expected));
    EXPECT_EQ(lastDone, onBox.size());
    // Reading alone never asks the box to reload its list.
    EXPECT_EQ(rig.box.state().value(QStringLiteral("timerListReloads")).toInt(), 0);

    // Written back unchanged, the box gets the program's form of the same list.
    rig.receiver.writeTimers(records);
    EXPECT_EQ(testfiles::readOrEmpty(boxFile), expected.toFileData());
    // A write is followed by exactly one reload request.
    EXPECT_EQ(rig.box.requests(), QList<QByteArray>{ReloadTimerListTarget});
    EXPECT_EQ(rig.box.state().value(QStringLiteral("timerListReloads")).toInt(), 1);

    // A changed and a removed record reach the box, and the next read gives them back.
    records[0].description = QStringLiteral("Tagesschau \u00fcber Weihnachten");
    records.removeLast();
    rig.receiver.writeTimers(records);
    EXPECT_EQ(testfiles::readOrEmpty(boxFile), timerListOf(records).toFileData());
    // The list read back equals what was last written, change and removal included.
    EXPECT_EQ(timerListOf(rig.receiver.readTimers()).entries(), timerListOf(records).entries());
}

TEST(Enigma1Receiver, TimerFailuresKeepTheirTypes)
{
    {
        SCOPED_TRACE("no list on the box");
        Rig rig;
        EXPECT_THROW(rig.receiver.readTimers(), RemoteFileMissingError);
    }
    {
        SCOPED_TRACE("log-in refused");
        SimBox::Options locked;
        // A password other than the box's makes the FTP log-in fail.
        locked.ftpPassword = QStringLiteral("anders");
        Rig rig(locked);
        EXPECT_THROW(rig.receiver.readTimers(), LoginRefusedError);
        EXPECT_THROW(rig.receiver.writeTimers({}), LoginRefusedError);
        EXPECT_TRUE(rig.box.requests().isEmpty()); // no reload of a list never sent
    }
}

TEST(Enigma1Receiver, ChannelListsAreFetchedOnlyWhenTheCacheLacksThem)
{
    Rig rig;
    testfiles::write(rig.box.filePath(QLatin1String(BoxBouquetsPath)),
                     testfiles::readOrEmpty(fixture(QStringLiteral("/timers/djgueto_bouquets"))));
    testfiles::write(rig.box.filePath(QLatin1String(BoxServicesPath)),
                     testfiles::readOrEmpty(fixture(
                         QStringLiteral("/enigma1/settings-packages/djgueto_ListaDeCanales/services"))));

    QStringList notices;
    const auto notice = [&](const QString &text) { notices.append(text); };
    // The first read fetches both files over one FTP connection and sends one notice.
    const BouquetsReadResult fetched = rig.receiver.readChannelLists({}, notice);
    EXPECT_EQ(fetched.settings.bouquets.size(), 2);
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(rig.box.ftpCommands().count(QStringLiteral("CONNECT")), 1);

    // The second read comes from the cache: no new connection and no new notice.
    const BouquetsReadResult cached = rig.receiver.readChannelLists({}, notice);
    EXPECT_EQ(cached.settings.bouquets, fetched.settings.bouquets);
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(rig.box.ftpCommands().count(QStringLiteral("CONNECT")), 1);
}

TEST(Enigma1Receiver, RecordingsAreListedAndDownloadedWithResumeAfterAbort)
{
    Rig rig;
    // One MiB of bytes from a fixed seed, so a resumed download that joins its parts wrongly shows
    // as a mismatch.
    QByteArray movie(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &c : movie)
        c = static_cast<char>(generator.generate());
    testfiles::write(rig.box.filePath(QStringLiteral("/hdd/movie/film.ts")), movie);
    // A one-byte continuation file that recordingFiles lists after the main one.
    testfiles::write(rig.box.filePath(QStringLiteral("/hdd/movie/film.ts.001")), "x");
    const QByteArray list =
        "#SERVICE: 1:0:1:6dca:44d:1:c00000:0:0:0:/hdd/movie/film.ts\n#DESCRIPTION: Film\n";
    testfiles::write(rig.box.filePath(QStringLiteral("/hdd/movie/recordings.epl")), list);
    QTemporaryDir local;

    const QString localList = local.filePath(QStringLiteral("list/recordings.epl"));
    rig.receiver.fetchRecordingsList(localList);
    EXPECT_TRUE(rig.receiver.recordingsOpen());
    EXPECT_EQ(testfiles::readOrEmpty(localList), list);
    EXPECT_EQ(rig.receiver.recordingFiles(QStringLiteral("film.ts")),
              (QStringList{QStringLiteral("film.ts"), QStringLiteral("film.ts.001")}));
    // The size reported is that of film.ts alone, 1048576 bytes.
    EXPECT_EQ(rig.receiver.recordingSize(QStringLiteral("film.ts")), movie.size());

    // Slows the FTP transfer so the abort falls in the middle of the file.
    rig.box.setFtpThrottle(256 * 1024);
    EXPECT_THROW(rig.receiver.downloadRecording(QStringLiteral("film.ts"), local.path(),
                                                [&](qint64 done, qint64) {
                                                    EXPECT_TRUE(rig.receiver.downloadActive());
                                                    // Closing the recordings from inside the progress
                                                    // callback, once 200 KiB are through, ends the
                                                    // download with CancelledError.
                                                    if (done >= 200 * 1024)
                                                        rig.receiver.closeRecordings();
                                                    return true;
                                                }),
                 CancelledError);
    EXPECT_FALSE(rig.receiver.downloadActive());
    EXPECT_FALSE(rig.receiver.recordingsOpen());
    rig.box.setFtpThrottle(0);

    // Unthrottled, the second download resumes from the partial file and ends with all bytes.
    const Receiver::Download done = rig.receiver.downloadRecording(QStringLiteral("film.ts"), local.path());
    EXPECT_GT(done.resumedFrom, 0);
    EXPECT_EQ(done.size, movie.size());
    EXPECT_EQ(testfiles::readOrEmpty(local.filePath(QStringLiteral("film.ts"))), movie);
    rig.receiver.closeRecordings();
}
