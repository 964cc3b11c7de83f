/*
 * Drives MovieFtp against a simulated box's FTP server and a temporary local folder. Each test
 * writes seeded random bytes as movie files on the box and then connects, downloads or lists. It
 * then calls finish, compares the local files byte for byte and inspects the FTP commands the box
 * logged. The cases are a recording in several files over one connection, resuming an aborted
 * download from its .part file, discarding a part larger than the box file, refusing names that
 * leave the target folder, and fetching the recordings list.
 */
#include "boxtools/movie_ftp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "box/curl_box_client.h"
#include "common/error.h"
#include "support/simbox.h"
#include "support/test_files.h"

namespace {

// The same seed gives the same bytes, so each test file can be rebuilt for comparison.
// Qt::Uninitialized skips zero-filling because every byte is overwritten, and the cast keeps the
// low 8 bits of each 32-bit value.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &c : data)
        c = static_cast<char>(generator.generate());
    return data;
}

class MovieFtpTest : public ::testing::Test
{
protected:
    SimBox box;
    // Members are built in declaration order. The client's lambda reads box, and ftp holds
    // *client, so the order box, client, ftp must stay.
    std::unique_ptr<BoxClient> client = makeCurlBoxClient([this] { return box.address(); });
    MovieFtp ftp{*client};
    QTemporaryDir local;

    QByteArray putMovie(const QString &name, qsizetype size, quint32 seed)
    {
        const QByteArray data = randomBytes(size, seed);
        // The file is written straight into the simulated box's storage and not over FTP.
        testfiles::write(box.filePath(QStringLiteral("/hdd/movie/") + name), data);
        return data;
    }
    QString localPath(const QString &name) const { return local.filePath(name); }
    // Each FTP login appears as one CONNECT entry in the box's command log, so this counts
    // sessions.
    qsizetype connections() const { return box.ftpCommands().count(QStringLiteral("CONNECT")); }
};

} // namespace

TEST_F(MovieFtpTest, RecordingFilesComeOverOneConnectionByteForByte)
{
    const QByteArray first = putMovie(QStringLiteral("film.ts"), 3 * 1024 * 1024 + 17, 1);
    const QByteArray second = putMovie(QStringLiteral("film.ts.001"), 1024 * 1024, 2);
    // other.ts must stay out of the list, which holds only the named file and its numbered
    // continuation.
    putMovie(QStringLiteral("other.ts"), 10, 3);

    ftp.connect();
    const QStringList names = ftp.listRecordingFiles(QStringLiteral("film.ts"));
    EXPECT_EQ(names, (QStringList{QStringLiteral("film.ts"), QStringLiteral("film.ts.001")}));
    for (const QString &name : names) {
        const DownloadResult result = ftp.download(name, local.path());
        EXPECT_EQ(result.resumedFrom, 0);
    }
    ftp.finish();

    EXPECT_EQ(testfiles::readOrEmpty(localPath(QStringLiteral("film.ts"))), first);
    EXPECT_EQ(testfiles::readOrEmpty(localPath(QStringLiteral("film.ts.001"))), second);
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files),
              (QStringList{QStringLiteral("film.ts"), QStringLiteral("film.ts.001")}));
    // Both downloads run in the single session opened by connect().
    EXPECT_EQ(connections(), 1);
}

TEST_F(MovieFtpTest, AbortedDownloadKeepsItsPartAndContinuesWhereItStopped)
{
    const QByteArray data = putMovie(QStringLiteral("lang.ts"), 2 * 1024 * 1024, 4);
    // Throttling slows the transfer, so the abort at 300 KiB comes well before the 2 MiB file is
    // complete.
    box.setFtpThrottle(256 * 1024);

    qint64 lastTotal = 0;
    ftp.connect();
    EXPECT_THROW(ftp.download(QStringLiteral("lang.ts"), local.path(),
                              [&](qint64 done, qint64 total) {
                                  lastTotal = total;
                                  // As the window's Abort does: cut the transfer, QUIT.
                                  if (done >= 300 * 1024)
                                      ftp.finish();
                                  return true;
                              }),
                 CancelledError);
    // Even for this fresh download, total reports the box file's full size.
    EXPECT_EQ(lastTotal, data.size());
    EXPECT_FALSE(ftp.connected());
    // After the abort, the file exists only under its .part name and holds a correct prefix of the
    // box file.
    EXPECT_FALSE(QFileInfo::exists(localPath(QStringLiteral("lang.ts"))));
    const QByteArray part = testfiles::readOrEmpty(localPath(QStringLiteral("lang.ts.part")));
    ASSERT_GE(part.size(), 300 * 1024);
    ASSERT_LT(part.size(), data.size());
    EXPECT_EQ(part, data.left(part.size()));

    // Throttle 0 lets the resumed download run at full speed.
    box.setFtpThrottle(0);
    qint64 firstReport = -1;
    const DownloadResult result = ftp.download(QStringLiteral("lang.ts"), local.path(), [&](qint64 done, qint64) {
        if (firstReport < 0)
            firstReport = done;
        return true;
    });
    ftp.finish();
    // The resume offset equals the part's size, and the box's log must show it as a REST command.
    EXPECT_EQ(result.resumedFrom, part.size());
    EXPECT_GE(firstReport, part.size()); // progress counts the whole file
    EXPECT_EQ(testfiles::readOrEmpty(localPath(QStringLiteral("lang.ts"))), data);
    EXPECT_FALSE(QFileInfo::exists(localPath(QStringLiteral("lang.ts.part"))));
    EXPECT_TRUE(box.ftpCommands().contains(QStringLiteral("REST %1").arg(part.size())));
}

TEST_F(MovieFtpTest, PartLargerThanTheBoxFileStartsOver)
{
    const QByteArray data = putMovie(QStringLiteral("neu.ts"), 1000, 5);
    testfiles::write(localPath(QStringLiteral("neu.ts.part")), randomBytes(5000, 6));
    ftp.connect();
    // A 5000-byte part cannot be a prefix of a 1000-byte box file, so the download starts at 0 and
    // the part's bytes are discarded.
    EXPECT_EQ(ftp.download(QStringLiteral("neu.ts"), local.path()).resumedFrom, 0);
    ftp.finish();
    EXPECT_EQ(testfiles::readOrEmpty(localPath(QStringLiteral("neu.ts"))), data);
}

TEST_F(MovieFtpTest, NameThatWouldLeaveTheFolderIsRefusedBeforeAnyTransfer)
{
    putMovie(QStringLiteral("evil.ts"), 100, 7);
    const QString folder = local.filePath(QStringLiteral("films"));
    QDir().mkpath(folder);
    ftp.connect();
    // The folder sits one level below local, so an escape would land in local itself; both folders
    // are checked empty and no RETR may be logged.
    EXPECT_THROW(ftp.download(QStringLiteral("../evil.ts"), folder), FileError);
    ftp.finish();
    EXPECT_TRUE(QDir(local.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    for (const QString &command : box.ftpCommands())
        EXPECT_FALSE(command.startsWith(QStringLiteral("RETR"))) << command.toStdString();
}

TEST_F(MovieFtpTest, RecordingsListGoesToAFolderCreatedWhenMissing)
{
    testfiles::write(box.filePath(QStringLiteral("/hdd/movie/recordings.epl")), "#NAME recorded movies\r\n");
    const QString target = local.filePath(QStringLiteral("recordings/recordings.epl"));
    // No connect() comes before this call, and the target's recordings folder does not exist yet.
    ftp.fetchRecordingsList(target);
    // size() gives -1 for a file that the box does not have.
    EXPECT_EQ(ftp.size(QStringLiteral("missing.ts")), -1);
    ftp.finish();
    EXPECT_EQ(testfiles::readOrEmpty(target), QByteArray("#NAME recorded movies\r\n"));
}
