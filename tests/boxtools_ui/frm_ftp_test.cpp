/*
 * Drives the FTP window TFrmFtp against a simulated box. The fixture puts files under SimBox's
 * /hdd/movie/, reaches the box through the curl client and Enigma1Receiver, and points the
 * download folder field at a temporary folder. Tests press buttons or call click handlers, then
 * check the grid, the file list, the status panels, the local files and the FTP commands the box
 * logged. Error boxes are collected in errors by ScopedMessagePresenter, so each test can check
 * exactly which messages appeared.
 */
#include "boxtools/ui/frm_ftp.h"
#include "receiver/enigma1_receiver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "box/curl_box_client.h"
#include "settings/live_settings.h"
#include "widgets/error_box.h"
#include "support/named_child.h"
#include "support/simbox.h"
#include "support/test_files.h"
#include "support/test_paths.h"

namespace {

// A generator seeded with seed always gives the same bytes, so a test can compare a download with
// what it put on the box; each char keeps the low 8 bits of one 32-bit value.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &c : data)
        c = static_cast<char>(generator.generate());
    return data;
}

class FrmFtpTest : public ::testing::Test
{
protected:
    // The German default locale makes sizes read with a decimal comma, as in "1,5  MB". Pointing
    // BE1 at downloads lands every transfer in a folder the test owns and can inspect.
    FrmFtpTest()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        child<QLineEdit>(window, "BE1")->setText(downloads.path());
    }
    // Restores the C locale so later tests in the same process do not inherit German formatting.
    ~FrmFtpTest() override { QLocale::setDefault(QLocale::c()); }

    // Returns the written bytes so the test can compare them with the downloaded copy.
    QByteArray putMovie(const QString &name, qsizetype size, quint32 seed)
    {
        const QByteArray data = randomBytes(size, seed);
        testfiles::write(box.filePath(QStringLiteral("/hdd/movie/") + name), data);
        return data;
    }
    // Puts the name into row 0, column 4 of SG1, whose header reads "Filename", then runs the row
    // click handler. RecordingFilesAndTheirSize shows that this lists the recording and its
    // numbered parts.
    void listFiles(const QString &recording)
    {
        child<QTableWidget>(window, "SG1")->setItem(0, 4, new QTableWidgetItem(recording));
        window.SG1Click(0);
    }
    // The rows must exist in the list, since item gives null for an index past its end.
    void select(std::initializer_list<int> rows)
    {
        for (const int row : rows)
            child<QListWidget>(window, "DirectoryListBox")->item(row)->setSelected(true);
    }
    // Counts the CONNECT entries in the box's FTP log; the tests read the difference as the number
    // of connections opened.
    qsizetype connections() const { return box.ftpCommands().count(QStringLiteral("CONNECT")); }

    // Members are built in declaration order. The box exists before the client's address lambda
    // can run, the client before the receiver that takes it, and the presenter before the window
    // so that errors raised during construction are collected. The window is built last and
    // destroyed first.
    SimBox box;
    std::unique_ptr<BoxClient> client = makeCurlBoxClient([this] { return box.address(); });
    QTemporaryDir start;
    QTemporaryDir downloads;
    QStringList errors;
    ScopedMessagePresenter presenter{[this](QWidget *, MessageKind, const QString &text) { errors.append(text); }};
    LiveSettings settings; // the download folder
    Enigma1Receiver receiver{*client, nullptr, start.path()};
    TFrmFtp window{receiver, settings, start.path()};
};

} // namespace

TEST_F(FrmFtpTest, ConectReadFillsTheGridFromTheBoxList)
{
    // Places the reader's sample on the box as /hdd/movie/recordings.epl.
    testfiles::write(box.filePath(QStringLiteral("/hdd/movie/recordings.epl")),
                     testfiles::readOrEmpty(testpaths::fixturesDir() + QStringLiteral("/boxtools/recordings.epl")));
    QTest::mouseClick(child<QPushButton>(window, "LMDOfficeButton1"), Qt::LeftButton);

    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    // The local copy goes below the start folder, into a folder made for it.
    EXPECT_TRUE(QFileInfo::exists(start.filePath(QStringLiteral("recordings/recordings.epl"))));
    ASSERT_EQ(child<QTableWidget>(window, "SG1")->rowCount(), 5);
    EXPECT_EQ(child<QTableWidget>(window, "SG1")->horizontalHeaderItem(1)->text(), QStringLiteral("Beschreibung"));
    EXPECT_EQ(child<QTableWidget>(window, "SG1")->horizontalHeaderItem(4)->text(), QStringLiteral("Filename"));
    EXPECT_EQ(child<QTableWidget>(window, "SG1")->item(0, 0)->text(), QStringLiteral("1"));
    EXPECT_EQ(child<QTableWidget>(window, "SG1")->item(2, 1)->text(), QStringLiteral("???"));
    EXPECT_EQ(child<QTableWidget>(window, "SG1")->item(2, 3)->text(), QStringLiteral("0"));
    EXPECT_EQ(child<QTableWidget>(window, "SG1")->item(4, 4)->text(), QStringLiteral("gruss.ts"));
    const QStringList commands = box.ftpCommands();
    // Either a fetch by absolute path or one by name alone is accepted; QUIT shows the session was
    // closed afterwards.
    EXPECT_TRUE(commands.contains(QStringLiteral("RETR /hdd/movie/recordings.epl")) ||
                commands.contains(QStringLiteral("RETR recordings.epl")))
        << commands.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(commands.contains(QStringLiteral("QUIT")));
}

TEST_F(FrmFtpTest, MissingListOnTheBoxLeavesTheGridEmptyWithTheError)
{
    // No list is on the box, so the fetch ends in one error box and the grid keeps a single row
    // with no cell items.
    QTest::mouseClick(child<QPushButton>(window, "LMDOfficeButton1"), Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(child<QTableWidget>(window, "SG1")->rowCount(), 1);
    EXPECT_EQ(child<QTableWidget>(window, "SG1")->item(0, 1), nullptr);
}

TEST_F(FrmFtpTest, RecordingFilesAndTheirSize)
{
    // film.ts.001 counts as a part of film.ts, while anderer.ts must not be listed.
    putMovie(QStringLiteral("film.ts"), 1500000, 1);
    putMovie(QStringLiteral("film.ts.001"), 10, 2);
    putMovie(QStringLiteral("anderer.ts"), 10, 3);
    listFiles(QStringLiteral("film.ts"));
    ASSERT_EQ(child<QListWidget>(window, "DirectoryListBox")->count(), 2);
    EXPECT_EQ(child<QListWidget>(window, "DirectoryListBox")->item(1)->text(), QStringLiteral("film.ts.001"));

    // Clicking a row shows its size: 1500000 bytes read as "1,5  MB". The byte count is kept in
    // expectedSize.
    window.DirectoryListBoxClick(0);
    EXPECT_EQ(child<QLabel>(window, "Panel2")->text(), QStringLiteral("1,5  MB"));
    EXPECT_EQ(window.expectedSize(), 1500000);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FrmFtpTest, TransferWithNothingSelectedConnectsToNothing)
{
    // With nothing selected, the transfer button does no FTP work: no connection, no file, no
    // message.
    QTest::mouseClick(child<QPushButton>(window, "LMDOfficeButton2"), Qt::LeftButton);
    EXPECT_EQ(connections(), 0);
    EXPECT_TRUE(QDir(downloads.path()).isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(FrmFtpTest, TransferFetchesEverySelectedFileOverOneConnection)
{
    // The sizes are not round multiples. film.ts.002 stays unselected, to show that only selected
    // rows are fetched.
    const QByteArray a = putMovie(QStringLiteral("film.ts"), 2 * 1024 * 1024 + 3, 4);
    const QByteArray b = putMovie(QStringLiteral("film.ts.001"), 700 * 1024, 5);
    putMovie(QStringLiteral("film.ts.002"), 100, 6);
    listFiles(QStringLiteral("film.ts"));
    ASSERT_EQ(child<QListWidget>(window, "DirectoryListBox")->count(), 3);
    select({0, 1});
    const qsizetype before = connections();
    QTest::mouseClick(child<QPushButton>(window, "LMDOfficeButton2"), Qt::LeftButton);

    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testfiles::readOrEmpty(downloads.filePath(QStringLiteral("film.ts"))), a);
    EXPECT_EQ(testfiles::readOrEmpty(downloads.filePath(QStringLiteral("film.ts.001"))), b);
    EXPECT_FALSE(QFileInfo::exists(downloads.filePath(QStringLiteral("film.ts.002"))));
    // Both files travel over the single connection this click opened.
    EXPECT_EQ(connections() - before, 1);
    EXPECT_EQ(child<QLabel>(window, "Panel1")->text(), QStringLiteral("Transfer complete."));
    // After the run the bar is hidden again and the transfer button is enabled again.
    EXPECT_TRUE(child<QProgressBar>(window, "ProgressBar1")->isHidden());
    EXPECT_TRUE(child<QPushButton>(window, "LMDOfficeButton2")->isEnabled());
}

// Abort is pressed while a slow download runs: the window handles the click, the transfer ends
// at the next progress report, the partial file stays, and the next download completes it.
TEST_F(FrmFtpTest, AbortEndsTheDownloadAndTheNextOneContinuesIt)
{
    // Three MiB at the 512 KiB/s throttle takes about six seconds, long enough for the poll to
    // abort midway.
    const QByteArray data = putMovie(QStringLiteral("lang.ts"), 3 * 1024 * 1024, 7);
    listFiles(QStringLiteral("lang.ts"));
    ASSERT_EQ(child<QListWidget>(window, "DirectoryListBox")->count(), 1);
    window.DirectoryListBoxClick(0);
    box.setFtpThrottle(512 * 1024);

    // A download writes into name.part first; the final name appears only once the file is
    // complete, as the checks after the resume show.
    const QString part = downloads.filePath(QStringLiteral("lang.ts.part"));
    bool disabledWhileRunning = false;
    bool abortEnabledWhileRunning = false;
    bool progressShown = false;
    // DirectoryListBoxDblClick returns only when the transfer ends, so this 10 ms timer has to
    // fire from events processed during the download. It records the window's state and clicks
    // Abort from there.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Abort once the window has shown progress (a bar that never had a value reads -1).
        if (child<QProgressBar>(window, "ProgressBar1")->value() <= 0)
            return;
        // Stopping first makes the state checks and the abort run only once.
        poll.stop();
        disabledWhileRunning = !child<QPushButton>(window, "LMDOfficeButton1")->isEnabled() && !child<QPushButton>(window, "LMDOfficeButton2")->isEnabled() &&
                               !child<QPushButton>(window, "LMDOfficeButton3")->isEnabled() && !child<QListWidget>(window, "DirectoryListBox")->isEnabled();
        abortEnabledWhileRunning = child<QPushButton>(window, "BtnAbort")->isEnabled();
        progressShown = !child<QProgressBar>(window, "ProgressBar1")->isHidden() && child<QProgressBar>(window, "ProgressBar1")->value() > 0;
        // Re-entry attempts while it runs change nothing.
        window.transferClicked();
        window.closeClicked();
        QTest::mouseClick(child<QPushButton>(window, "BtnAbort"), Qt::LeftButton);
    });
    poll.start();
    // Starts the throttled download; the call returns after Abort has ended it.
    window.DirectoryListBoxDblClick(0);

    EXPECT_TRUE(disabledWhileRunning);
    EXPECT_TRUE(abortEnabledWhileRunning);
    EXPECT_TRUE(progressShown);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("abgebrochen"))) << errors.first().toStdString();
    EXPECT_EQ(child<QLabel>(window, "Panel1")->text(), QStringLiteral("Transfer aborted."));
    EXPECT_TRUE(child<QLabel>(window, "Panel3")->text().isEmpty());
    EXPECT_FALSE(window.transferRunning());
    // The part file must be a true prefix of the box's data: not empty, shorter than the whole,
    // and equal byte for byte up to its length.
    const QByteArray partial = testfiles::readOrEmpty(part);
    ASSERT_GT(partial.size(), 0);
    ASSERT_LT(partial.size(), data.size());
    EXPECT_EQ(partial, data.left(partial.size()));
    EXPECT_FALSE(QFileInfo::exists(downloads.filePath(QStringLiteral("lang.ts"))));

    // The list shows that a part is there; the next download continues it.
    box.setFtpThrottle(0);
    // With the throttle off, clicking the row reports the part, and a normal transfer resumes it.
    // The box logs REST with the part's size, the full file appears, and the part is gone.
    window.DirectoryListBoxClick(0);
    EXPECT_TRUE(child<QLabel>(window, "Panel1")->text().startsWith(QStringLiteral("Teil geladen: ")));
    child<QListWidget>(window, "DirectoryListBox")->item(0)->setSelected(true);
    QTest::mouseClick(child<QPushButton>(window, "LMDOfficeButton2"), Qt::LeftButton);
    EXPECT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testfiles::readOrEmpty(downloads.filePath(QStringLiteral("lang.ts"))), data);
    EXPECT_FALSE(QFileInfo::exists(part));
    EXPECT_TRUE(box.ftpCommands().contains(QStringLiteral("REST %1").arg(partial.size())));
}

// Only a finished transfer reads "complete"; a failed one says what went wrong, and a file that
// arrives within a moment still has a speed.
TEST_F(FrmFtpTest, CompletionPanelTellsTheOutcomeAndAShortFileHasASpeed)
{
    putMovie(QStringLiteral("klein.ts"), 100, 10);
    putMovie(QStringLiteral("klein.ts.001"), 100, 11);
    listFiles(QStringLiteral("klein.ts"));
    // Finds a row by its exact name, or -1 when it is absent, so the test does not depend on the
    // listing's order.
    const auto row = [this](const QString &name) {
        const QList<QListWidgetItem *> found = child<QListWidget>(window, "DirectoryListBox")->findItems(name, Qt::MatchExactly);
        return found.isEmpty() ? -1 : child<QListWidget>(window, "DirectoryListBox")->row(found.first());
    };
    ASSERT_GE(row(QStringLiteral("klein.ts")), 0);
    ASSERT_GE(row(QStringLiteral("klein.ts.001")), 0);

    // A 100-byte file may arrive within one millisecond, yet Panel0 must show a speed other than
    // 0,00.
    window.DirectoryListBoxDblClick(row(QStringLiteral("klein.ts")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(child<QLabel>(window, "Panel1")->text(), QStringLiteral("Transfer complete."));
    EXPECT_TRUE(child<QLabel>(window, "Panel0")->text().startsWith(QStringLiteral("Average Download speed ")))
        << child<QLabel>(window, "Panel0")->text().toStdString();
    EXPECT_NE(child<QLabel>(window, "Panel0")->text(), QStringLiteral("Average Download speed 0,00 KB/s"));

    // The box has lost the file since it listed it.
    ASSERT_TRUE(QFile::remove(box.filePath(QStringLiteral("/hdd/movie/klein.ts.001"))));
    // The listed name now fails with the not-on-the-box sentence and one error box, and no local
    // file is left behind.
    window.DirectoryListBoxDblClick(row(QStringLiteral("klein.ts.001")));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(child<QLabel>(window, "Panel1")->text(), QStringLiteral("Transfer failed: file not on the box."));
    EXPECT_FALSE(QFileInfo::exists(downloads.filePath(QStringLiteral("klein.ts.001"))));
}

TEST_F(FrmFtpTest, AbortWhileIdleDoesNotStopTheNextDownload)
{
    const QByteArray data = putMovie(QStringLiteral("kurz.ts"), 200 * 1024, 8);
    listFiles(QStringLiteral("kurz.ts"));
    // An Abort pressed while nothing runs must not carry over; the 200 KiB download that follows
    // still completes.
    QTest::mouseClick(child<QPushButton>(window, "BtnAbort"), Qt::LeftButton);
    window.DirectoryListBoxDblClick(0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testfiles::readOrEmpty(downloads.filePath(QStringLiteral("kurz.ts"))), data);
}

TEST_F(FrmFtpTest, NameFromTheListingThatLeavesTheFolderIsRefused)
{
    putMovie(QStringLiteral("x.ts"), 100, 9);
    // A subfolder is used so that a name climbing out with ../ would land in downloads itself,
    // where the test can see it.
    const QString inner = downloads.filePath(QStringLiteral("films"));
    QDir().mkpath(inner);
    // A folder set elsewhere (the settings file) is shown in the field.
    settings.set(&ConfigSettings::BE1, inner);
    EXPECT_EQ(child<QLineEdit>(window, "BE1")->text(), inner);
    // Adds a name the box never listed; the window must refuse it before writing anything, with an
    // error that names it.
    child<QListWidget>(window, "DirectoryListBox")->addItem(QStringLiteral("../x.ts"));
    window.DirectoryListBoxDblClick(0);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("../x.ts")));
    // Only files are listed, because films is itself a folder inside downloads.
    EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(QDir(inner).isEmpty());
}
