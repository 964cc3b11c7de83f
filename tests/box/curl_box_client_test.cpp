/*
 * Checks the curl-based box client against a SimBox running in the same process. HTTP targets must
 * arrive as built, with only the bytes that cannot stand in a request line percent-encoded. Error
 * statuses, refused logins and bad or unreachable addresses must throw TransferError naming the
 * address. The FTP tests store and retrieve through one session and read the command log the box
 * keeps: PORT rather than PASV, uploads under a temporary name and then a rename, and ABOR, QUIT
 * and DISCONNECT. Cut or failed transfers must leave the old file alone on either side, and a
 * throttle on the box keeps large transfers running long enough to be cut or to let events fire
 * meanwhile.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

#include "box/box_client.h"
#include "box/curl_box_client.h"
#include "common/error.h"
#include "support/simbox.h"
#include "support/test_files.h"

namespace {
// Box-side paths; box.filePath turns them into local paths that QFile can read and write.
const QString TIMER_FILE = QStringLiteral("/var/tuxbox/config/enigma/timer.epl");
const QString MOVIE_DIR = QStringLiteral("/hdd/movie");

// Returns "<missing>" for a file that cannot be opened, so a missing file never equals the
// expected content, not even in the empty case.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// Every byte value from 0 to 255 in order, repeated: 4096 repeats give 1 MiB, and 8 * 4096 give 8
// MiB.
QByteArray allByteValues(int repeat)
{
    QByteArray data;
    for (int r = 0; r < repeat; ++r)
        for (int b = 0; b < 256; ++b)
            data.append(static_cast<char>(b));
    return data;
}

// Hidden files count too, sorted by name, so a leftover partial or temporary file shows up next to
// the expected names.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The box records a session's end only once it notices the closed connection.
bool waitForFtpCommand(const SimBox &box, const QString &command)
{
    // Polls the box's command log without sleeping and returns false once 10 seconds have passed.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (box.ftpCommands().contains(command))
            return true;
    }
    return false;
}

// box is declared before client, so the box exists whenever the client's lambda reads
// box.address(); local is a fresh temporary folder for each test.
class CurlBoxClientTest : public ::testing::Test
{
protected:
    SimBox box;
    std::unique_ptr<BoxClient> client = makeCurlBoxClient([this] { return box.address(); });
    QTemporaryDir local;

    QString localPath(const QString &name) const { return local.filePath(name); }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// HTTP

TEST_F(CurlBoxClientTest, MessageRequestArrivesByteForByte)
{
    // The target is already percent-encoded. It must reach the box unchanged, and the box decodes
    // caption, body and timeout from it.
    const QByteArray target = "/cgi-bin/"
                              "xmessage?timeout=10&caption=Ein%20Anruf%20kommt...&body=Anrufer:%200301234%20:"
                              "%20kein%20Name%20im%20Telefonbuch";
    EXPECT_EQ(client->httpGet(target), "+ok");
    EXPECT_EQ(box.requests(), QList<QByteArray>{target});
    EXPECT_EQ(box.requestLines(), QList<QByteArray>{"GET " + target + " HTTP/1.1"});
    const QJsonObject message = box.state().value(QStringLiteral("message")).toObject();
    EXPECT_EQ(message.value(QStringLiteral("caption")).toString(), QStringLiteral("Ein Anruf kommt..."));
    EXPECT_EQ(message.value(QStringLiteral("body")).toString(),
              QStringLiteral("Anrufer: 0301234 : kein Name im Telefonbuch"));
    EXPECT_EQ(message.value(QStringLiteral("timeout")).toInt(), 10);
}

TEST_F(CurlBoxClientTest, OutsideValueCannotAddParameterOrBreakRequestLine)
{
    // The caption holds '&', '=', '#', CR LF and non-ASCII. Once encodeQueryValue has encoded it,
    // none of these may add a parameter, cut the target or start a header, so timeout stays 10 and
    // the caption comes back intact.
    const QString caption = QStringLiteral("Müller & Co&timeout=0#frag\r\nX-Injected: 1");
    const QByteArray target =
        "/cgi-bin/xmessage?timeout=10&caption=" + encodeQueryValue(caption) + "&body=Text";
    EXPECT_EQ(client->httpGet(target), "+ok");

    const QList<QByteArray> requests = box.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first(), target);
    const QJsonObject message = box.state().value(QStringLiteral("message")).toObject();
    EXPECT_EQ(message.value(QStringLiteral("caption")).toString(), caption);
    EXPECT_EQ(message.value(QStringLiteral("timeout")).toInt(), 10);
    EXPECT_EQ(message.value(QStringLiteral("body")).toString(), QStringLiteral("Text"));
}

TEST_F(CurlBoxClientTest, TargetIsSentAsBuiltExceptBytesThatCannotBeInARequestLine)
{
    // Every printable ASCII byte from '!' to '~' except '#', which the Hash case covers because it
    // would start a fragment.
    QByteArray printable;
    for (char c = 0x21; c < 0x7F; ++c)
        if (c != '#')
            printable.append(c);
    // Existing escapes, a bare '%' and dot segments pass through untouched. Blanks, control bytes,
    // NUL, non-ASCII and '#' arrive percent-encoded with upper-case hex.
    const struct
    {
        const char *name;
        QByteArray target;
        QByteArray arrives;
    } cases[] = {
        {"PrintableAsciiUntouched", "/x?v=" + printable, "/x?v=" + printable},
        {"EscapesAndBarePercentKept", "/x?a=%20%0a,%20&b=100%", "/x?a=%20%0a,%20&b=100%"},
        {"DotSegmentsKept", "/a/../b/./c", "/a/../b/./c"},
        {"Blank", "/x?v=a b", "/x?v=a%20b"},
        {"CrLf", "/x?v=a\r\nHost: evil", "/x?v=a%0D%0AHost:%20evil"},
        {"ControlBytes", QByteArray("/x?v=\x01\x7f\t", 8), "/x?v=%01%7F%09"},
        {"NulByte", QByteArray("/x?v=a\0b", 8), "/x?v=a%00b"},
        {"NonAscii", "/x?v=M\xC3\xBCller", "/x?v=M%C3%BCller"},
        {"Hash", "/x?v=a#b", "/x?v=a%23b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // reset clears the request log, so each case checks only its own request.
        box.reset();
        EXPECT_THROW(client->httpGet(c.target), TransferError); // the box knows no "/x" (404)
        EXPECT_EQ(box.requests(), QList<QByteArray>{c.arrives});
    }
}

TEST_F(CurlBoxClientTest, BoxRequestsOfTheProgram)
{
    // Four requests in all: the two KeepOpen ones count too, and setVolume answers with an empty
    // body.
    EXPECT_EQ(client->httpGet("/cgi-bin/reloadTimerList"), "+ok");
    client->httpGet("/?path=1:0:1:6dca:44d:1:c00000:0:0:0:", AfterRequest::KeepOpen);
    EXPECT_EQ(client->httpGet("/setVolume?volume=7", AfterRequest::KeepOpen), "");
    EXPECT_TRUE(client->httpGet("/cgi-bin/getcurrentepg").contains("epgview"));

    const QJsonObject state = box.state();
    EXPECT_EQ(state.value(QStringLiteral("timerListReloads")).toInt(), 1);
    EXPECT_EQ(state.value(QStringLiteral("service")).toString(),
              QStringLiteral("1:0:1:6dca:44d:1:c00000:0:0:0:"));
    EXPECT_EQ(state.value(QStringLiteral("volume")).toInt(), 7);
    EXPECT_EQ(box.requests().size(), 4);
}

TEST_F(CurlBoxClientTest, ErrorStatusIsAnError)
{
    try {
        // Upper-case "CGI-BIN" is not a path the box knows, so it answers 404. The error carries
        // that code and names both the box address and the status.
        client->httpGet("/CGI-BIN/xmessage?timeout=1&caption=a&body=b");
        FAIL() << "no error";
    } catch (const TransferError &e) {
        EXPECT_EQ(e.code(), 404);
        EXPECT_TRUE(e.message().contains(box.address())) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("404"))) << e.what();
    }
}

TEST(CurlBoxClientProtected, WebInterfaceWithPasswordRefusesTheRequest)
{
    SimBox::Options options;
    // The box asks for a login, and the client here is given no credentials, so the request must
    // fail with 401.
    options.auth = QStringLiteral("root:dreambox");
    SimBox box(options);
    auto client = makeCurlBoxClient([&] { return box.address(); });
    try {
        client->httpGet("/cgi-bin/reloadTimerList");
        FAIL() << "no error";
    } catch (const TransferError &e) {
        EXPECT_EQ(e.code(), 401);
    }
}

// ---------------------------------------------------------------------------------------------
// Unreachable and unusable addresses

TEST(CurlBoxClientUnreachable, FailsWithTransferErrorNamingTheHost)
{
    // Covers refused connections on loopback, a non-routable address and an address with a port.
    // In each case the message must contain the address exactly as given, port included.
    const struct
    {
        const char *name;
        QString address;
        bool ftp;
    } cases[] = {
        {"HttpNothingListensOnLoopback", QStringLiteral("127.1.2.3"), false},
        {"FtpNothingListensOnLoopback", QStringLiteral("127.1.2.3"), true},
        {"HttpNonRoutable", QStringLiteral("10.255.255.1"), false},
        {"FtpNonRoutable", QStringLiteral("10.255.255.1"), true},
        {"HttpPortWhereNothingListens", QStringLiteral("127.1.2.3:8081"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto client = makeCurlBoxClient([&] { return c.address; });
        try {
            if (c.ftp)
                client->ftpConnect();
            else
                client->httpGet("/cgi-bin/reloadTimerList");
            ADD_FAILURE() << "no error";
        } catch (const TransferError &e) {
            EXPECT_TRUE(e.message().contains(c.address)) << e.what();
        }
    }
}

TEST(CurlBoxClientAddress, UnusableAddressIsRefusedBeforeAnyConnection)
{
    // Empty, with a slash, with '@', with a blank and with CR LF: each must throw TransferError
    // from both httpGet and ftpConnect.
    for (const QString &address : {QString(), QStringLiteral("box/evil"), QStringLiteral("user@box"),
                                   QStringLiteral("box name"), QStringLiteral("box\r\nHost: x")}) {
        SCOPED_TRACE(address.toStdString());
        auto client = makeCurlBoxClient([&] { return address; });
        EXPECT_THROW(client->httpGet("/"), TransferError);
        EXPECT_THROW(client->ftpConnect(), TransferError);
    }
}

TEST(CurlBoxClientLogin, RefusedLoginIsAnError)
{
    SimBox::Options options;
    // With an FTP password set on the box, ftpConnect must throw TransferError naming the box
    // address.
    options.ftpPassword = QStringLiteral("dreambox");
    SimBox box(options);
    auto client = makeCurlBoxClient([&] { return box.address(); });
    try {
        client->ftpConnect();
        FAIL() << "no error";
    } catch (const TransferError &e) {
        EXPECT_TRUE(e.message().contains(box.address())) << e.what();
    }
}

// ---------------------------------------------------------------------------------------------
// FTP

TEST_F(CurlBoxClientTest, StoreThenRetrieveKeepsEveryByte)
{
    const struct
    {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"AllByteValues", allByteValues(4096)}, // 1 MiB, many buffers
        {"LineEndsUntouched", "#NAME Timerliste\r\n#SERVICE: 1:0:1:6dca:44d:1:c00000:0:0:0:\r\n\n\r"},
        {"Empty", QByteArray()},
    };
    // One session serves all three cases, which is why the log must show a single CONNECT.
    auto ftp = client->ftpConnect();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::write(localPath(QStringLiteral("up.bin")), c.data);
        ftp->store(localPath(QStringLiteral("up.bin")), TIMER_FILE);
        EXPECT_EQ(readAll(box.filePath(TIMER_FILE)), c.data);
        ftp->retrieve(TIMER_FILE, localPath(QStringLiteral("down.bin")));
        EXPECT_EQ(readAll(localPath(QStringLiteral("down.bin"))), c.data);
    }
    ftp->quit();

    const QStringList commands = box.ftpCommands();
    EXPECT_TRUE(commands.contains(QStringLiteral("USER root")));
    EXPECT_TRUE(commands.contains(QStringLiteral("TYPE I")));
    // Each store and each retrieve opens its own data connection in active mode. Three cases times
    // two transfers give at least six PORT commands, and there must be no PASV or EPSV.
    EXPECT_TRUE(commands.filter(QStringLiteral("PORT ")).size() >= 6) << commands.join(u'|').toStdString();
    EXPECT_TRUE(commands.filter(QStringLiteral("PASV")).isEmpty());
    EXPECT_TRUE(commands.filter(QStringLiteral("EPSV")).isEmpty());
    EXPECT_EQ(commands.count(QStringLiteral("CONNECT")), 1) << "one control connection serves the session";
    EXPECT_TRUE(commands.contains(QStringLiteral("QUIT")));
}

TEST_F(CurlBoxClientTest, StoreReplacesTheBoxFileByRenamingACompleteUpload)
{
    testfiles::write(box.filePath(TIMER_FILE), "old list");
    testfiles::write(localPath(QStringLiteral("timer.epl")), "new list");
    auto ftp = client->ftpConnect();
    ftp->store(localPath(QStringLiteral("timer.epl")), TIMER_FILE);
    EXPECT_EQ(readAll(box.filePath(TIMER_FILE)), "new list");
    EXPECT_EQ(filesIn(box.filePath(QStringLiteral("/var/tuxbox/config/enigma"))), QStringList{"timer.epl"});
    const QStringList commands = box.ftpCommands();
    // The upload goes to "timer.epl.upload" first, with RNFR and RNTO straight after it. The old
    // list is therefore replaced only by a complete file, and no upload file remains.
    const qsizetype stor = commands.indexOf(QStringLiteral("STOR timer.epl.upload"));
    ASSERT_GE(stor, 0) << commands.join(u'|').toStdString();
    EXPECT_EQ(commands.indexOf(QStringLiteral("RNFR timer.epl.upload")), stor + 1);
    EXPECT_EQ(commands.indexOf(QStringLiteral("RNTO timer.epl")), stor + 2);
}

TEST_F(CurlBoxClientTest, CutOrFailedStoreLeavesTheBoxFileAlone)
{
    const QByteArray big = allByteValues(8 * 4096); // 8 MiB, more than the socket buffers hold
    testfiles::write(localPath(QStringLiteral("big.bin")), big);
    // Throttled so the 8 MiB transfer is still running when the progress callback first reports
    // data.
    box.setFtpThrottle(256 * 1024);
    const struct
    {
        const char *name;
        QString local;
        QString remote;
        bool fileError;
    } cases[] = {
        {"CutByProgress", localPath(QStringLiteral("big.bin")), TIMER_FILE, false},
        {"MissingLocalFile", localPath(QStringLiteral("none.bin")), TIMER_FILE, true},
        {"MissingBoxFolder", localPath(QStringLiteral("big.bin")), QStringLiteral("/var/nothing/timer.epl"),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::write(box.filePath(TIMER_FILE), "old list");
        auto ftp = client->ftpConnect();
        bool sawProgress = false;
        // Keeps going only while nothing has been sent: the first report with done > 0 returns
        // false and cuts the store.
        const auto cut = [&](qint64 done, qint64) {
            sawProgress = sawProgress || done > 0;
            return done == 0;
        };
        // The expected error depends on the case: a missing local file gives FileError, the cut
        // gives CancelledError and a missing box folder gives TransferError.
        if (c.fileError)
            EXPECT_THROW(ftp->store(c.local, c.remote, cut), FileError);
        else if (QString::fromLatin1(c.name) == QStringLiteral("CutByProgress"))
            EXPECT_THROW(ftp->store(c.local, c.remote, cut), CancelledError);
        else
            EXPECT_THROW(ftp->store(c.local, c.remote, cut), TransferError);
        // Whatever the failure, the old list stays and the box folder holds only timer.epl.
        EXPECT_EQ(readAll(box.filePath(TIMER_FILE)), "old list");
        EXPECT_EQ(filesIn(box.filePath(QStringLiteral("/var/tuxbox/config/enigma"))),
                  QStringList{"timer.epl"});
    }
}

TEST_F(CurlBoxClientTest, ListingWithMaskSizeAndChangeDir)
{
    testfiles::write(box.filePath(MOVIE_DIR + QStringLiteral("/Film A.ts")), QByteArray(1500, 'a'));
    testfiles::write(box.filePath(MOVIE_DIR + QStringLiteral("/Film A.ts.001")), "aa");
    testfiles::write(box.filePath(MOVIE_DIR + QStringLiteral("/Film B.ts")), "b");
    testfiles::write(box.filePath(MOVIE_DIR + QStringLiteral("/recordings.epl")), "#NAME x\r\n");

    auto ftp = client->ftpConnect();
    ftp->changeDir(QStringLiteral("/hdd/movie/"));
    // The mask "Film A.ts*" matches both A files. size takes relative or absolute names and gives
    // -1 for a missing file instead of throwing.
    EXPECT_EQ(ftp->listNames(QStringLiteral("Film A.ts*")), (QStringList{"Film A.ts", "Film A.ts.001"}));
    EXPECT_EQ(ftp->listNames(QStringLiteral("Nothing*")), QStringList());
    EXPECT_EQ(ftp->listNames().size(), 4);
    EXPECT_EQ(ftp->size(QStringLiteral("Film A.ts")), 1500);
    EXPECT_EQ(ftp->size(QStringLiteral("/hdd/movie/Film B.ts")), 1);
    EXPECT_EQ(ftp->size(QStringLiteral("missing.ts")), -1);

    EXPECT_THROW(ftp->changeDir(QStringLiteral("/hdd/nothing")), TransferError);
    ftp->retrieve(QStringLiteral("recordings.epl"),
                  localPath(QStringLiteral("recordings.epl"))); // still in /hdd/movie
    EXPECT_EQ(readAll(localPath(QStringLiteral("recordings.epl"))), "#NAME x\r\n");

    ftp->changeDir(QStringLiteral("/hdd"));
    ftp->changeDir(QStringLiteral("movie/")); // relative to the current folder
    EXPECT_EQ(ftp->size(QStringLiteral("Film B.ts")), 1);
    // ".." goes up to /hdd, where "mov*" matches only the movie folder.
    ftp->changeDir(QStringLiteral(".."));
    EXPECT_EQ(ftp->listNames(QStringLiteral("mov*")), QStringList{"movie"});

    // Names carrying CR LF must throw TransferError, and the DELE inside them must not take
    // effect, so recordings.epl still exists afterwards.
    EXPECT_THROW(ftp->listNames(QStringLiteral("x\r\nDELE recordings.epl")), TransferError);
    EXPECT_THROW(ftp->retrieve(QStringLiteral("x\r\nDELE recordings.epl"), localPath(QStringLiteral("x"))),
                 TransferError);
    EXPECT_TRUE(QFile::exists(box.filePath(MOVIE_DIR + QStringLiteral("/recordings.epl"))));
    ftp->disconnect();
}

TEST_F(CurlBoxClientTest, FailedOrCutRetrieveKeepsTheLocalFile)
{
    // 8 MiB on the box, throttled so the retrieve is still running at the first progress report.
    testfiles::write(box.filePath(MOVIE_DIR + QStringLiteral("/film.ts")), allByteValues(8 * 4096));
    box.setFtpThrottle(256 * 1024);
    const QString target = localPath(QStringLiteral("film.ts"));
    const struct
    {
        const char *name;
        QString remote;
        bool cut;
    } cases[] = {
        {"MissingBoxFile", QStringLiteral("/hdd/movie/none.ts"), false},
        {"CutByProgress", QStringLiteral("/hdd/movie/film.ts"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::write(target, "old local copy");
        auto ftp = client->ftpConnect();
        // Returns false at the first report with data, which cuts the retrieve; for the missing
        // file, the box's error ends it instead.
        const auto progress = [](qint64 done, qint64) { return done == 0; };
        if (c.cut)
            EXPECT_THROW(ftp->retrieve(c.remote, target, progress), CancelledError);
        else
            EXPECT_THROW(ftp->retrieve(c.remote, target, progress), TransferError);
        // The old local copy survives both the failed and the cut retrieve.
        EXPECT_EQ(readAll(target), "old local copy");
        EXPECT_EQ(filesIn(local.path()), QStringList{"film.ts"}) << "no partial file left behind";
    }
}

TEST_F(CurlBoxClientTest, AbortDuringRetrieve)
{
    testfiles::write(box.filePath(MOVIE_DIR + QStringLiteral("/film.ts")), allByteValues(8 * 4096));
    box.setFtpThrottle(256 * 1024);
    const QString target = localPath(QStringLiteral("film.ts"));
    // Three endings for the same cut: abort from inside the progress callback, abort followed by
    // quit and disconnect there, or abort from a second thread that the callback wakes.
    enum class Ending
    {
        AbortOnly,
        AbortQuitDisconnect,
        AbortFromAnotherThread
    };
    const struct
    {
        const char *name;
        Ending ending;
    } cases[] = {
        {"AbortOnly", Ending::AbortOnly},
        {"AbortQuitDisconnectFromProgress", Ending::AbortQuitDisconnect},
        {"AbortFromAnotherThread", Ending::AbortFromAnotherThread},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        box.reset();
        auto ftp = client->ftpConnect();
        ftp->changeDir(MOVIE_DIR);
        std::atomic<bool> started{false};
        std::thread aborter;
        if (c.ending == Ending::AbortFromAnotherThread) {
            aborter = std::thread([&] {
                // Blocks while started is still false, that is, until the first progress report
                // with data or the cleanup after retrieve.
                started.wait(false);
                ftp->abort();
            });
        }
        qint64 lastDone = 0;
        const auto progress = [&](qint64 done, qint64) {
            lastDone = done;
            // exchange lets only the first report with data act; later reports just return true
            // until the abort takes effect.
            if (done > 0 && !started.exchange(true)) {
                started.notify_one();
                if (c.ending == Ending::AbortFromAnotherThread)
                    return true;
                ftp->abort();
                if (c.ending == Ending::AbortQuitDisconnect) {
                    ftp->quit();
                    ftp->disconnect();
                }
            }
            return true;
        };
        EXPECT_THROW(ftp->retrieve(QStringLiteral("film.ts"), target, progress), CancelledError);
        // If retrieve ended before any data arrived, the waiting thread would block forever in
        // wait(false); setting the flag here lets join return.
        if (!started.exchange(true))
            started.notify_one(); // never leave the other thread waiting
        if (aborter.joinable())
            aborter.join();
        EXPECT_GT(lastDone, 0);
        // A cut retrieve leaves no local file at all, and none existed before this test.
        EXPECT_FALSE(QFile::exists(target));
        // The full file is 8 * 4096 * 256 = 8,388,608 bytes.
        if (c.ending != Ending::AbortQuitDisconnect) {
            // The session stays usable after a cut transfer.
            EXPECT_EQ(ftp->size(QStringLiteral("film.ts")), 8 * 4096 * 256);
        } else {
            // After quit and disconnect the session is gone: size throws, and the box logs
            // DISCONNECT once it notices the closed connection.
            EXPECT_THROW(ftp->size(QStringLiteral("film.ts")), TransferError);
            EXPECT_TRUE(waitForFtpCommand(box, QStringLiteral("DISCONNECT")));
        }
    }
}

TEST_F(CurlBoxClientTest, QuitSaysGoodbyeDisconnectDoesNot)
{
    // quit sends QUIT before closing, and disconnect closes without it. Either way the box logs
    // DISCONNECT and the session then refuses listNames.
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "Quit" : "Disconnect");
        box.reset();
        auto ftp = client->ftpConnect();
        ftp->changeDir(MOVIE_DIR);
        if (quit)
            ftp->quit();
        else
            ftp->disconnect();
        ASSERT_TRUE(waitForFtpCommand(box, QStringLiteral("DISCONNECT")));
        EXPECT_EQ(box.ftpCommands().contains(QStringLiteral("QUIT")), quit);
        EXPECT_THROW(ftp->listNames(), TransferError);
    }
}

// The end of a session as the box sees it: ABOR, QUIT, disconnect. ABOR between transfers stops
// nothing, so the session stays usable.
TEST_F(CurlBoxClientTest, AbortBetweenTransfersSendsAborAndKeepsTheSession)
{
    box.reset();
    testfiles::write(box.filePath(MOVIE_DIR + QStringLiteral("/a.ts")), QByteArray("abc"));
    auto ftp = client->ftpConnect();
    ftp->changeDir(MOVIE_DIR);
    ftp->abort();
    EXPECT_EQ(ftp->size(QStringLiteral("a.ts")), 3);
    ftp->quit();
    ASSERT_TRUE(waitForFtpCommand(box, QStringLiteral("DISCONNECT")));
    const QStringList commands = box.ftpCommands();
    // ABOR must appear in the log, and it must come before QUIT.
    const qsizetype abor = commands.indexOf(QStringLiteral("ABOR"));
    ASSERT_GE(abor, 0) << commands.join(u' ').toStdString();
    EXPECT_LT(abor, commands.indexOf(QStringLiteral("QUIT")));
}

// While a request runs, the caller's thread keeps handling its events: timers fire, progress is
// reported there, and a request started from such an event does not disturb the one waiting.
TEST_F(CurlBoxClientTest, WaitingKeepsTheCallersEventsRunning)
{
    testfiles::write(box.filePath(MOVIE_DIR + QStringLiteral("/film.ts")), allByteValues(1024)); // 256 KiB
    // Throttled so the retrieve is still waiting when the zero-delay timer comes due.
    box.setFtpThrottle(512 * 1024);
    auto ftp = client->ftpConnect();

    bool timerFired = false;
    QByteArray answer;
    bool busyRefused = false;
    // The timer fires only if retrieve runs the caller's events while it waits. Inside the timer,
    // an HTTP request succeeds, while size on the FTP session busy with the retrieve throws
    // TransferError.
    QTimer::singleShot(0, [&] {
        timerFired = true;
        answer = client->httpGet("/cgi-bin/reloadTimerList");
        try {
            ftp->size(QStringLiteral("/hdd/movie/film.ts"));
        } catch (const TransferError &) {
            busyRefused = true;
        }
    });
    int calls = 0;
    bool allOnCallerThread = true;
    qint64 lastDone = 0;
    QThread *const caller = QThread::currentThread();
    // Every progress report must arrive on this thread, and the last one must equal the whole
    // file, 1024 * 256 = 262,144 bytes.
    ftp->retrieve(QStringLiteral("/hdd/movie/film.ts"), localPath(QStringLiteral("film.ts")),
                  [&](qint64 done, qint64) {
                      ++calls;
                      allOnCallerThread = allOnCallerThread && QThread::currentThread() == caller;
                      lastDone = done;
                      return true;
                  });

    EXPECT_TRUE(timerFired);
    EXPECT_EQ(answer, "+ok");
    EXPECT_TRUE(busyRefused);
    EXPECT_GT(calls, 0);
    EXPECT_TRUE(allOnCallerThread);
    EXPECT_EQ(lastDone, 1024 * 256);
    EXPECT_EQ(readAll(localPath(QStringLiteral("film.ts"))), allByteValues(1024));
}

// Core code may call the client from a thread of its own, where no loop runs.
TEST_F(CurlBoxClientTest, WorksFromAPlainThread)
{
    testfiles::write(box.filePath(TIMER_FILE), "list");
    QByteArray answer;
    QByteArray file;
    // The worker makes its own client and uses it from start to finish with no Qt event loop
    // running. join comes before the checks, so answer and file are settled when they are read.
    std::thread worker([&] {
        auto own = makeCurlBoxClient([this] { return box.address(); });
        answer = own->httpGet("/cgi-bin/reloadTimerList");
        auto ftp = own->ftpConnect();
        ftp->retrieve(TIMER_FILE, localPath(QStringLiteral("timer.epl")));
        ftp->quit();
        file = readAll(localPath(QStringLiteral("timer.epl")));
    });
    worker.join();
    EXPECT_EQ(answer, "+ok");
    EXPECT_EQ(file, "list");
}
