/*
 * Drives the timer window through its buttons and widgets, looked up by object name, against
 * either an in-memory fake box client or a curl client talking to a simulated box. The fixture
 * builds each window on an Enigma 1 receiver held in a deque, and replaces the confirm dialog, the
 * message presenter and the clock. Questions and messages are therefore recorded, and answers and
 * time conversion are fixed. The tests cover reading and sending the timer list, editing rows
 * through the panel, channel lookup in saved channel settings, and building those settings from
 * bouquets and services copies. They also cover guide import, the planner button and printing to
 * PDF.
 */
#include "receiver/enigma1_receiver.h"
#include "timers/ui/frm_timer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <deque>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <memory>

#include "box/curl_box_client.h"
#include "widgets/error_box.h"
#include "common/activity_log.h"
#include "support/simbox.h"
#include "support/test_files.h"
#include "support/test_paths.h"
#include "timers/ui/channel_chooser.h"
#include "support/fake_box_client.h"
#include "support/named_child.h"

namespace {

// Channel node texts as the saved settings hold them: the reference's hex parts in upper case with
// full width, then the name. The chooser's shown text is compared with these.
const QString DasErste = QStringLiteral("2EE3:0441:0001:00C00000: Das Erste");
const QString Zdf = QStringLiteral("6D66:0437:0001:00C00000: ZDF");
// The notice shown when no channel settings file exists. Reading a list or adding a row still
// works, with this as the only message.
const QString NoSettingsMessage =
    QStringLiteral("Die Datei -> BVSettins.set <- ist nicht vorhanden.\nBitte -Service- neu ertellen !");

// A failed open is reported as a test failure, but the function still returns (empty data), so the
// caller's comparison fails as well.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QByteArray timersFixture(const QString &name)
{
    // Fixture files sit under the shared fixtures folder, in its timers subfolder.
    return readBytes(testpaths::fixturesDir() + QStringLiteral("/timers/") + name);
}

// Every entry begins at the same moment and lasts 900 seconds. The event id copies the number, so
// distinct numbers give distinct ids.
TimerEntry entry(const QString &number, const QString &service, const QString &type,
                 const QString &description = QStringLiteral("Film"))
{
    TimerEntry e;
    e.number = number;
    e.description = description;
    e.service = service;
    e.eventId = number;
    e.type = type;
    e.timeBegin = QStringLiteral("1103915700");
    e.duration = QStringLiteral("900");
    return e;
}

// Members are destroyed in reverse order of declaration: the receivers go before the fake client
// and the log, and the presenter goes before the lists it fills.
class FrmTimerTest : public ::testing::Test
{
protected:
    // The window with the Enigma 1 receiver over box.
    std::unique_ptr<TFrmTimer> makeWindow(BoxClient &box)
    {
        // emplace_back returns a reference to the new receiver. A deque keeps references to
        // earlier elements valid while more are added, so a second window never moves the first
        // one's receiver.
        auto window =
            std::make_unique<TFrmTimer>(receivers.emplace_back(box, nullptr, dir.path()), log, dir.path());
        // Each question is recorded and answered with the answer field, so a test sets that field
        // before clicking to say yes or no.
        window->setConfirm([this](QWidget *, const QString &question) {
            questions.append(question);
            return answer;
        });
        // The window and the tests share this clock, so begin times computed with DateTimeToEpoch
        // here match what the window writes.
        window->setClock(clock);
        return window;
    }

    // Two bouquets, three channels.
    void writeChannelSettings()
    {
        // Node order in the tree is Favourites, Das Erste, ZDF, Dritte, 3sat. That makes five
        // nodes, the count the guide import test expects.
        ChannelSettings settings;
        settings.bouquets = {{QStringLiteral("Favourites"), {DasErste, Zdf}},
                             {QStringLiteral("Dritte"), {QStringLiteral("6D67:0437:0001:00C00000: 3sat")}}};
        // The settings are saved where the window's own TimerFolders look, in the same temporary
        // folder. The folders are created first because a new temporary folder is empty.
        const TimerFolders folders(dir.path());
        folders.ensureExist();
        settings.save(folders.settingsFile());
    }

    static QString cell(const TFrmTimer &window, int gridRow, int column)
    {
        // Grid rows are counted from 1 because row 0 is the header. Grid row 1 is therefore table
        // row 0, and a cell without an item reads as an empty string.
        const QTableWidgetItem *item = child<QTableWidget>(window, "sg1")->item(gridRow - 1, column);
        return item ? item->text() : QString();
    }

    QTemporaryDir dir;
    ActivityLog log;
    FakeBoxClient fake;
    std::deque<Enigma1Receiver> receivers;
    QStringList messages;
    QList<MessageKind> kinds;
    // Every message goes into these two lists instead of a dialog. A test compares both the text
    // and its kind.
    ScopedMessagePresenter presenter{[this](QWidget *, MessageKind kind, const QString &text) {
        messages.append(text);
        kinds.append(kind);
    }};
    QStringList questions;
    // Yes by default, so a delete goes through unless a test sets this to false first.
    bool answer = true;
    // Berlin time with the real current time. New rows take their begin time from it, which is why
    // that test allows a few seconds of slack.
    BoxClock clock{QTimeZone(QByteArrayLiteral("Europe/Berlin")),
                   [] { return QDateTime::currentDateTime(); }};
};

TEST_F(FrmTimerTest, ReadTimerFillsTheGridFromTheBoxEvenWithoutChannelSettings)
{
    SimBox box;
    // The address comes from the simulated box through the lambda, so the curl client connects to
    // that box's port.
    auto client = makeCurlBoxClient([&box] { return box.address(); });
    const QByteArray boxFile = timersFixture(QStringLiteral("box_timer.epl"));
    testfiles::write(box.filePath(QLatin1String(BoxTimerPath)), boxFile);
    auto window = makeWindow(*client);
    // Save and transfer stays disabled until a list has been loaded or a row added.
    EXPECT_FALSE(child<QToolButton>(*window, "LMDOfficeButton4")->isEnabled());

    // Button 2 reads the timer list from the box. No channel settings exist here, so the
    // missing-settings notice appears, yet the grid still fills.
    child<QToolButton>(*window, "LMDOfficeButton2")->click();

    EXPECT_EQ(messages, QStringList{NoSettingsMessage});
    // The local copy must be byte-identical to the box file before any parsing.
    EXPECT_EQ(readBytes(window->folders().timerFile()), boxFile);
    EXPECT_FALSE(child<QTableWidget>(*window, "sg1")->horizontalHeader()->isHidden());
    // The fixture holds six timers, one grid row each.
    ASSERT_EQ(child<QTableWidget>(*window, "sg1")->rowCount(), 6);
    const QStringList first = {QStringLiteral("1"),
                               QStringLiteral("Tagesschau"),
                               QStringLiteral("1:0:1:6dca:44d:1:c00000:0:0:0:"),
                               QStringLiteral("4711"),
                               QStringLiteral("44"),
                               QStringLiteral("1103915700"),
                               QStringLiteral("900")};
    // Grid row 1 must match the file's first timer in every column, and each header must match
    // TimerList::headerTexts.
    for (int column = 0; column < TimerEntry::ColumnCount; ++column) {
        EXPECT_EQ(cell(*window, 1, column), first.at(column)) << "column " << column;
        EXPECT_EQ(child<QTableWidget>(*window, "sg1")->horizontalHeaderItem(column)->text(), TimerList::headerTexts().at(column));
    }
    EXPECT_EQ(cell(*window, 5, TimerEntry::ColDescription), QStringLiteral("Tatort: Über die Grenze"));
    EXPECT_EQ(cell(*window, 6, TimerEntry::ColDescription), QStringLiteral("???"));
    EXPECT_TRUE(child<QToolButton>(*window, "LMDOfficeButton4")->isEnabled());
    // A read with nothing selected leaves the remembered row at 0, the header.
    EXPECT_EQ(window->rememberedRow(), 0);
}

TEST_F(FrmTimerTest, SaveAndTransferReplacesTheBoxFileAndReloadsTheList)
{
    SimBox box;
    auto client = makeCurlBoxClient([&box] { return box.address(); });
    const QByteArray boxFile = timersFixture(QStringLiteral("box_timer.epl"));
    testfiles::write(box.filePath(QLatin1String(BoxTimerPath)), boxFile);
    auto window = makeWindow(*client);
    child<QToolButton>(*window, "LMDOfficeButton2")->click();
    // Grid row 2 is entry index 1, the one the expected list edits below.
    window->selectRow(2);
    child<QLineEdit>(*window, "edt1")->setText(QStringLiteral("heute-journal spät"));
    // A length of 0:45 is written as 45 × 60 = 2700 seconds.
    child<QTimeEdit>(*window, "edtLaenge")->setTime(QTime(0, 45));
    child<QPushButton>(*window, "BtnChangeLine")->click();
    box.reset();

    child<QToolButton>(*window, "LMDOfficeButton4")->click();

    // The expected bytes come from the same TimerList code, applied to the original file plus the
    // two edits, so any other change to the file shows up.
    TimerList expected;
    expected.appendFromFileData(boxFile);
    expected.entries()[1].description = displayTextToFile(QStringLiteral("heute-journal spät"));
    expected.entries()[1].duration = QStringLiteral("2700");
    const QByteArray sent = readBytes(box.filePath(QLatin1String(BoxTimerPath)));
    EXPECT_EQ(sent, expected.toFileData());
    EXPECT_EQ(sent, readBytes(window->folders().timerFile()));
    // The raw check shows the ä written as the UTF-8 bytes C3 A4, and the new duration in place.
    EXPECT_TRUE(sent.contains("#DESCRIPTION: ZDF/heute-journal sp\xc3\xa4t\r\n#EVENT_ID 0\r\n#TYPE 44\r\n"
                              "#TIME_BEGIN 1103921400\r\n#DURATION 2700\r\n"));
    EXPECT_EQ(box.requests(), QList<QByteArray>{"/cgi-bin/reloadTimerList"});
    const QStringList commands = box.ftpCommands();
    // ABOR must appear on the FTP control connection before QUIT.
    EXPECT_GE(commands.indexOf(QStringLiteral("ABOR")), 0) << commands.join(u'|').toStdString();
    EXPECT_LT(commands.indexOf(QStringLiteral("ABOR")), commands.indexOf(QStringLiteral("QUIT")));
    EXPECT_EQ(child<QLabel>(*window, "Label3")->text(), QStringLiteral("Upload Ready ... und Timer aktiviert !"));
    EXPECT_FALSE(child<QProgressBar>(*window, "ProgressBar1")->isVisibleTo(window.get()));
    EXPECT_TRUE(messages.filter(QStringLiteral("Fehler")).isEmpty()) << messages.join(u'|').toStdString();
}

TEST_F(FrmTimerTest, AFailedUploadShowsTheErrorAndSendsNoReload)
{
    auto window = makeWindow(fake);
    // Button 1 adds a NEW Item row locally, so there is a list to send without a read.
    child<QToolButton>(*window, "LMDOfficeButton1")->click();
    messages.clear();
    // From here on every transfer through the fake fails as unreachable.
    fake.reachable = false;

    child<QToolButton>(*window, "LMDOfficeButton4")->click();

    EXPECT_EQ(messages, QStringList{QStringLiteral("keine Verbindung zur Box ....")});
    EXPECT_TRUE(fake.requests.isEmpty());
    // No file may arrive on the box, and Label3 keeps its idle text.
    EXPECT_FALSE(fake.files.contains(QLatin1String(BoxTimerPath)));
    EXPECT_EQ(child<QLabel>(*window, "Label3")->text(), QStringLiteral("---"));
    // The list was written locally before the upload was tried, and stays.
    EXPECT_TRUE(readBytes(window->folders().timerFile()).contains("#DESCRIPTION: /NEW Item\r\n"));
    EXPECT_FALSE(child<QProgressBar>(*window, "ProgressBar1")->isVisibleTo(window.get()));
}

TEST_F(FrmTimerTest, AnUnreachableBoxIsLoggedAndTheGridKept)
{
    // Nothing listens on the discard port: the connection is refused at once.
    auto client = makeCurlBoxClient([] { return QStringLiteral("127.0.0.1:9"); }, [] { return 9; });
    auto window = makeWindow(*client);
    // Two clicks give two local rows, which the failed read below must leave in place.
    child<QToolButton>(*window, "LMDOfficeButton1")->click();
    child<QToolButton>(*window, "LMDOfficeButton1")->click();
    messages.clear();

    child<QToolButton>(*window, "LMDOfficeButton2")->click();

    const QString logPrefix = QStringLiteral("Fehler! konnte DreamBox nicht erreichen!   ");
    // The failed read appends a log line whose last part is a date and time, so only its prefix is
    // compared.
    ASSERT_GE(log.lines().size(), 2);
    EXPECT_TRUE(log.lines().last().startsWith(logPrefix)) << log.lines().last().toStdString();
    EXPECT_GT(log.lines().last().size(), logPrefix.size()); // date and time follow
    EXPECT_EQ(messages, QStringList{QStringLiteral("keine Verbindung zur Box ....")});
    // Neither the grid nor the list is cleared by the failed read.
    ASSERT_EQ(child<QTableWidget>(*window, "sg1")->rowCount(), 2);
    EXPECT_EQ(cell(*window, 2, TimerEntry::ColDescription), QStringLiteral("NEW Item"));
    EXPECT_EQ(window->timerList().size(), 2);
}

TEST_F(FrmTimerTest, NewItemOnAnEmptyGridMakesTheFirstRowAndShowsIt)
{
    auto window = makeWindow(fake);
    // Taken before the click. The new row begins 600 seconds (ten minutes) after the click,
    // converted by the clock, and a 5-second tolerance covers the time between.
    const QDateTime now = QDateTime::currentDateTime();

    child<QToolButton>(*window, "LMDOfficeButton1")->click();

    ASSERT_EQ(window->timerList().size(), 1);
    const TimerEntry &e = window->timerList().entries().at(0);
    EXPECT_EQ(e.number, QStringLiteral("1"));
    EXPECT_EQ(e.description, QStringLiteral("NEW Item"));
    EXPECT_EQ(e.service, QStringLiteral("1:0:1:2ee3:0441:0001:c00000:0:0:0:"));
    EXPECT_EQ(e.eventId, QStringLiteral("1"));
    EXPECT_EQ(e.type, QStringLiteral("44"));
    // 60 seconds; the panel shows it as 0:01:00 below.
    EXPECT_EQ(e.duration, QStringLiteral("60"));
    const qint64 expectedBegin =
        clock.DateTimeToEpoch(now.date(), now.time().msecsSinceStartOfDay() / 1000 + 600);
    EXPECT_NEAR(e.timeBegin.toLongLong(), expectedBegin, 5);

    // The new row becomes the remembered row 1, and its values fill the panel.
    EXPECT_EQ(window->rememberedRow(), 1);
    EXPECT_EQ(child<QTableWidget>(*window, "sg1")->rowCount(), 1);
    EXPECT_FALSE(child<QTableWidget>(*window, "sg1")->horizontalHeader()->isHidden());
    EXPECT_EQ(cell(*window, 1, TimerEntry::ColDescription), QStringLiteral("NEW Item"));
    EXPECT_EQ(child<QLineEdit>(*window, "edt1")->text(), QStringLiteral("NEW Item"));
    EXPECT_EQ(child<QComboBox>(*window, "cbMode")->currentText(), QStringLiteral("Aufnahme"));
    EXPECT_EQ(child<QTimeEdit>(*window, "edtLaenge")->time(), QTime(0, 1, 0));
    EXPECT_TRUE(child<QToolButton>(*window, "LMDOfficeButton4")->isEnabled());
    EXPECT_EQ(messages, QStringList{NoSettingsMessage});
    // Adding a row never connects to the box.
    EXPECT_EQ(fake.connects, 0);
}

TEST_F(FrmTimerTest, OkWritesThePanelIntoTheRememberedRow)
{
    auto window = makeWindow(fake);
    writeChannelSettings();
    child<QToolButton>(*window, "LMDOfficeButton1")->click();
    // The new row's default reference is found in the settings as Das Erste.
    EXPECT_EQ(child<ChannelChooser>(*window, "cb1")->shownText(), DasErste); // the default reference's channel

    // chooseFirst selects the first node for which the predicate returns true, and fails if there
    // is none.
    ASSERT_TRUE(child<ChannelChooser>(*window, "cb1")->chooseFirst([](const QString &node) { return node == DasErste; }));
    child<QLineEdit>(*window, "edt1")->setText(QStringLiteral("Tatort"));
    // The mode Umschalten is written as type 34.
    child<QComboBox>(*window, "cbMode")->setCurrentText(QStringLiteral("Umschalten"));
    child<QDateEdit>(*window, "cal1")->setDate(QDate(2026, 12, 24));
    child<QTimeEdit>(*window, "edtStartTime")->setTime(QTime(20, 15, 0));
    // A length of 1:30 is written as 90 × 60 = 5400 seconds.
    child<QTimeEdit>(*window, "edtLaenge")->setTime(QTime(1, 30, 0));
    child<QPushButton>(*window, "BtnChangeLine")->click();

    const TimerEntry &e = window->timerList().entries().at(0);
    // OK builds the whole reference from the chosen node. For example, 2EE3:0441:0001:00C00000
    // becomes 1:0:1:2EE3:0441:0001:00C00000:0:0:0: and keeps the node's upper case.
    EXPECT_EQ(e.service, QStringLiteral("1:0:1:2EE3:0441:0001:00C00000:0:0:0:"));
    EXPECT_EQ(e.description, QStringLiteral("Tatort"));
    EXPECT_EQ(e.type, QStringLiteral("34"));
    EXPECT_EQ(e.timeBegin, QString::number(clock.DateTimeToEpoch(QDate(2026, 12, 24), QTime(20, 15))));
    EXPECT_EQ(e.duration, QStringLiteral("5400"));
    EXPECT_EQ(e.number, QStringLiteral("1"));
    EXPECT_EQ(e.eventId, QStringLiteral("1"));
    EXPECT_EQ(cell(*window, 1, TimerEntry::ColService),
              QStringLiteral("1:0:1:2EE3:0441:0001:00C00000:0:0:0:"));
    EXPECT_EQ(cell(*window, 1, TimerEntry::ColDuration), QStringLiteral("5400"));
}

TEST_F(FrmTimerTest, ChannelAndModeOfASelectedRow)
{
    // One row of the table below. The reference and type go in, what the panel shows after
    // selection is checked, an optional node is chosen, and the reference and type after OK are
    // checked.
    struct Case
    {
        const char *name;
        QString service;
        QString type;
        QString shownAfterSelection;
        QString shownMode;
        QString choose; // node to choose before OK, empty for none
        QString serviceAfterOk;
        QString typeAfterOk;
    };
    const QString unknownChannel = QStringLiteral("1:0:1:1234:0441:0001:c00000:0:0:0:");
    const Case cases[] = {
        {"DefaultReferenceGetsTheChosenChannel", servicerefs::DefaultReference, QStringLiteral("44"),
         DasErste, QStringLiteral("Aufnahme"), DasErste,
         QStringLiteral("1:0:1:2EE3:0441:0001:00C00000:0:0:0:"), QStringLiteral("44")},
        {"ShortBoxReferenceFindsItsChannel",
         QStringLiteral("1:0:1:6d66:437:1:c00000:0:0:0:"),
         QStringLiteral("268"),
         Zdf,
         QStringLiteral("Fertig"),
         {},
         QStringLiteral("1:0:1:6D66:0437:0001:00C00000:0:0:0:"),
         QStringLiteral("268")},
        {"ChannelNotInSettingsKeepsItsReference",
         unknownChannel,
         QStringLiteral("131108"),
         QStringLiteral("???"),
         QStringLiteral("Ngrab"),
         {},
         unknownChannel,
         QStringLiteral("131108")},
        {"UnknownTypeShowsQuestionMarksAndWrites34",
         unknownChannel,
         QStringLiteral("12"),
         QStringLiteral("???"),
         QStringLiteral("???"),
         {},
         unknownChannel,
         QStringLiteral("34")},
        {"ChosenBouquetKeepsTheReference", unknownChannel, QStringLiteral("34"), QStringLiteral("???"),
         QStringLiteral("Umschalten"), QStringLiteral("Favourites"), unknownChannel, QStringLiteral("34")},
        {"ImportedRowWithoutReferenceGetsAWholeOne", QString(), QStringLiteral("44"), QStringLiteral("???"),
         QStringLiteral("Aufnahme"), Zdf, QStringLiteral("1:0:1:6D66:0437:0001:00C00000:0:0:0:"),
         QStringLiteral("44")},
    };
    // The settings are written before any window is made, so loadChannelSettings succeeds and no
    // missing-settings notice is shown.
    writeChannelSettings();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window per case, so no remembered row or choice carries over.
        auto window = makeWindow(fake);
        ASSERT_TRUE(window->loadChannelSettings());
        window->timerList().append(entry(QStringLiteral("1"), c.service, c.type));
        // listChanged rebuilds the grid after the list was changed directly rather than through
        // the window.
        window->listChanged();
        window->selectRow(1);
        EXPECT_EQ(child<ChannelChooser>(*window, "cb1")->shownText(), c.shownAfterSelection);
        EXPECT_EQ(child<QComboBox>(*window, "cbMode")->currentText(), c.shownMode);
        if (!c.choose.isEmpty()) {
            ASSERT_TRUE(child<ChannelChooser>(*window, "cb1")->chooseFirst([&c](const QString &node) { return node == c.choose; }));
        }
        child<QPushButton>(*window, "BtnChangeLine")->click();
        EXPECT_EQ(window->timerList().entries().at(0).service, c.serviceAfterOk);
        EXPECT_EQ(window->timerList().entries().at(0).type, c.typeAfterOk);
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

TEST_F(FrmTimerTest, ChoosingAChannelInTheDropDownTree)
{
    auto window = makeWindow(fake);
    writeChannelSettings();
    ASSERT_TRUE(window->loadChannelSettings());
    // The drop-down tree can only pop up from a window that is shown and exposed.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    child<ChannelChooser>(*window, "cb1")->showPopup();
    QTreeView *tree = child<ChannelChooser>(*window, "cb1")->treeView();
    ASSERT_TRUE(QTest::qWaitFor([tree] { return tree->isVisible(); }));
    // Favourites is the first top-level item, and ZDF is its second child.
    const QModelIndex favourites = tree->model()->index(0, 0);
    const QModelIndex zdf = tree->model()->index(1, 0, favourites);
    ASSERT_EQ(zdf.data().toString(), Zdf);
    const QPoint at = tree->visualRect(zdf).center();
    // The click lands in the middle of ZDF's row, in the viewport's coordinates.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);

    // Choosing a channel closes the popup by itself.
    EXPECT_TRUE(QTest::qWaitFor([tree] { return !tree->isVisible(); }));
    EXPECT_EQ(child<ChannelChooser>(*window, "cb1")->shownText(), Zdf);
    // What is shown is a channel, not a bouquet.
    EXPECT_TRUE(child<ChannelChooser>(*window, "cb1")->showsChannel());
}

TEST_F(FrmTimerTest, ANonNumericFieldStopsTheRowSelectionWithTheErrorBox)
{
    auto window = makeWindow(fake);
    TimerEntry bad = entry(QStringLiteral("1"), servicerefs::DefaultReference, QStringLiteral("44"),
                           QStringLiteral("Kaputt"));
    // A begin time that does not parse as an integer.
    bad.timeBegin = QStringLiteral("abc");
    window->timerList().append(
        entry(QStringLiteral("1"), servicerefs::DefaultReference, QStringLiteral("44")));
    window->timerList().append(bad);
    window->listChanged();

    // Table row 1 is grid row 2, the bad entry.
    child<QTableWidget>(*window, "sg1")->setCurrentCell(1, 0); // as the user's click or arrow key does

    // The error text is shown, yet the description and the remembered row have already been taken
    // from row 2.
    EXPECT_EQ(messages, QStringList{QStringLiteral("'abc' is not a valid integer value")});
    EXPECT_EQ(child<QLineEdit>(*window, "edt1")->text(), QStringLiteral("Kaputt"));
    EXPECT_EQ(window->rememberedRow(), 2);
}

TEST_F(FrmTimerTest, DelLineAsksAndRemovesTheRememberedRow)
{
    auto window = makeWindow(fake);
    for (const char *name : {"Erster", "Zweiter", "Dritter"}) {
        // appendNew numbers the rows 1, 2 and 3 in turn.
        TimerEntry &e = window->timerList().appendNew(QLatin1String(name), servicerefs::DefaultReference,
                                                      QStringLiteral("1103915700"), QStringLiteral("60"));
        (void)e;
    }
    window->listChanged();
    window->selectRow(2);

    // A No answer leaves all three rows in place.
    answer = false;
    child<QToolButton>(*window, "LMDOfficeButton3")->click();
    // The question names the description of the remembered row.
    EXPECT_EQ(questions,
              QStringList{QStringLiteral("Möchtest Du den Eintrag -> Zweiter <- wirklich löschen ??")});
    EXPECT_EQ(window->timerList().size(), 3);

    answer = true;
    child<QToolButton>(*window, "LMDOfficeButton3")->click();
    ASSERT_EQ(child<QTableWidget>(*window, "sg1")->rowCount(), 2);
    // Numbers are not renumbered after a delete: 1 and 3 remain.
    EXPECT_EQ(cell(*window, 1, TimerEntry::ColNumber), QStringLiteral("1"));
    EXPECT_EQ(cell(*window, 2, TimerEntry::ColNumber), QStringLiteral("3"));
    // The panel follows the row that now stands at the remembered place.
    EXPECT_EQ(window->rememberedRow(), 2);
    EXPECT_EQ(child<QLineEdit>(*window, "edt1")->text(), QStringLiteral("Dritter"));

    // Deleting the last row moves the remembered row up to the new last one.
    child<QToolButton>(*window, "LMDOfficeButton3")->click();
    EXPECT_EQ(window->timerList().size(), 1);
    EXPECT_EQ(window->rememberedRow(), 1);
    EXPECT_EQ(child<QLineEdit>(*window, "edt1")->text(), QStringLiteral("Erster"));
}

TEST_F(FrmTimerTest, OkAndDelLineNeverTouchTheHeaderOrAVanishedRow)
{
    auto window = makeWindow(fake);
    window->timerList().append(
        entry(QStringLiteral("1"), servicerefs::DefaultReference, QStringLiteral("44")));
    window->timerList().append(
        entry(QStringLiteral("2"), servicerefs::DefaultReference, QStringLiteral("44")));
    window->listChanged();
    // A snapshot of the list, to show that neither button below changes it.
    const QList<TimerEntry> before = window->timerList().entries();
    child<QLineEdit>(*window, "edt1")->setText(QStringLiteral("Überschrieben"));

    // Nothing selected yet: the remembered row is the header.
    child<QPushButton>(*window, "BtnChangeLine")->click();
    child<QToolButton>(*window, "LMDOfficeButton3")->click();
    // With the remembered row at 0, OK and delete change nothing and ask nothing.
    EXPECT_EQ(window->timerList().entries(), before);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(cell(*window, 1, TimerEntry::ColDescription), QStringLiteral("Film"));

    // A read that keeps the remembered row shows that row's new values in the panel.
    window->selectRow(2);
    // The box's list has the same two rows with new descriptions A and B.
    TimerList onBox;
    onBox.append(
        entry(QStringLiteral("1"), servicerefs::DefaultReference, QStringLiteral("44"), QStringLiteral("A")));
    onBox.append(
        entry(QStringLiteral("2"), servicerefs::DefaultReference, QStringLiteral("44"), QStringLiteral("B")));
    fake.files.insert(QLatin1String(BoxTimerPath), onBox.toFileData());
    child<QToolButton>(*window, "LMDOfficeButton2")->click();
    EXPECT_EQ(window->rememberedRow(), 2);
    EXPECT_EQ(child<QLineEdit>(*window, "edt1")->text(), QStringLiteral("B"));

    // A read that leaves fewer rows forgets a remembered row past the end.
    onBox.removeRow(2);
    fake.files.insert(QLatin1String(BoxTimerPath), onBox.toFileData());
    child<QToolButton>(*window, "LMDOfficeButton2")->click();
    // The remembered row drops back to 0, so OK and delete below are again without effect.
    EXPECT_EQ(window->rememberedRow(), 0);
    child<QPushButton>(*window, "BtnChangeLine")->click();
    child<QToolButton>(*window, "LMDOfficeButton3")->click();
    EXPECT_TRUE(questions.isEmpty());
    ASSERT_EQ(window->timerList().size(), 1);
    EXPECT_EQ(window->timerList().entries().at(0).description, QStringLiteral("A"));
}

TEST_F(FrmTimerTest, ReadTimerOfABoxWithoutAListFailsAndAnEmptyListShowsOnlyTheHeader)
{
    auto window = makeWindow(fake); // the box has no timer.epl: the download fails
    // With no file on the box, the read fails with the missing-file message, not the
    // missing-settings notice.
    fake.files.clear();
    child<QToolButton>(*window, "LMDOfficeButton2")->click();
    EXPECT_EQ(messages, 
              QStringList{QStringLiteral("Die Datei -> timer.epl <- ist auf der Box nicht vorhanden ....")});

    // A box whose list holds no timer: the header and no rows.
    fake.files.insert(QLatin1String(BoxTimerPath), QByteArrayLiteral("#NAME Timerlist\r\n"));
    messages.clear();
    child<QToolButton>(*window, "LMDOfficeButton2")->click();
    EXPECT_EQ(messages, QStringList{NoSettingsMessage});
    EXPECT_EQ(child<QTableWidget>(*window, "sg1")->rowCount(), 0);
    EXPECT_FALSE(child<QTableWidget>(*window, "sg1")->horizontalHeader()->isHidden());
}

TEST_F(FrmTimerTest, CreateServiceWithBothCacheFilesMakesNoConnection)
{
    auto window = makeWindow(fake);
    const TimerFolders folders(dir.path());
    // With both cache copies present, Create Service (button 6) builds the settings from them
    // without a download.
    testfiles::write(folders.bouquetsFile(), timersFixture(QStringLiteral("djgueto_bouquets")));
    testfiles::write(folders.servicesFile(),
               readBytes(testpaths::fixturesDir() +
                         QStringLiteral("/enigma1/settings-packages/djgueto_ListaDeCanales/services")));

    child<QToolButton>(*window, "LMDOfficeButton6")->click();

    EXPECT_EQ(fake.connects, 0);
    EXPECT_TRUE(fake.requests.isEmpty());
    // The one channel of the bouquets copy that its services copy lacks is named.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Diese Kanäle aus -> bouquets <- stehen nicht in -> "
                                                   "services <- und wurden ausgelassen:\n"
                                                   "DEAD:00C00000:03F0:0001:1")});
    EXPECT_EQ(kinds, QList<MessageKind>{MessageKind::Information});
    ASSERT_TRUE(QFile::exists(folders.settingsFile()));
    // The chooser shows exactly the saved settings' nodes, in their saved order.
    const QStringList nodes = ChannelSettings::load(folders.settingsFile()).nodesInOrder();
    EXPECT_GT(nodes.size(), 1);
    EXPECT_EQ(child<ChannelChooser>(*window, "cb1")->nodeTexts(), nodes);
    EXPECT_FALSE(child<QProgressBar>(*window, "ProgressBar1")->isVisibleTo(window.get()));
}

TEST_F(FrmTimerTest, ALongListOfLeftOutChannelsIsCut)
{
    auto window = makeWindow(fake);
    const TimerFolders folders(dir.path());
    QByteArray bouquets = "0\nFavourites\n";
    for (int i = 0; i < 25; ++i)
        bouquets += QByteArray::number(0x1000 + i, 16) + ":00c00000:0441:0001:1\n";
    testfiles::write(folders.bouquetsFile(), bouquets + "/\n");
    testfiles::write(folders.servicesFile(), "services\nend\n");

    child<QToolButton>(*window, "LMDOfficeButton6")->click();

    ASSERT_EQ(messages.size(), 1);
    const QStringList lines = messages.first().split(u'\n');
    // One heading line, the first 20 channels (1000 to 1013 in upper case) and one line for the
    // remaining 25 − 20 = 5: 22 lines in all.
    ASSERT_EQ(lines.size(), 22);
    EXPECT_EQ(lines.at(1), QStringLiteral("1000:00C00000:0441:0001:1"));
    EXPECT_EQ(lines.at(20), QStringLiteral("1013:00C00000:0441:0001:1"));
    EXPECT_EQ(lines.at(21), QStringLiteral("... und 5 weitere"));
    // Only the bouquet name is saved, with a CR LF line end.
    EXPECT_EQ(readBytes(folders.settingsFile()), QByteArray("Favourites\r\n"));
}

TEST_F(FrmTimerTest, CreateServiceWithoutCacheDownloadsFromTheBox)
{
    auto window = makeWindow(fake);
    fake.files.insert(QLatin1String(BoxBouquetsPath), timersFixture(QStringLiteral("djgueto_bouquets")));
    fake.files.insert(
        QLatin1String(BoxServicesPath),
        readBytes(testpaths::fixturesDir() +
                  QStringLiteral("/enigma1/settings-packages/djgueto_ListaDeCanales/services")));

    child<QToolButton>(*window, "LMDOfficeButton6")->click();

    // The bouquets and services downloads share one connection.
    EXPECT_EQ(fake.connects, 1);
    // First a notice that the settings are loaded from the box, then the list of left-out
    // channels.
    ASSERT_EQ(messages.size(), 2) << messages.join(u'|').toStdString();
    EXPECT_EQ(messages.first(),
              QStringLiteral("Es sind keine Settings im Verzeichnis -MorvelSettings- vorhanden !\n"
                             "Die Settigs werden nun von der DB geladen !"));
    EXPECT_TRUE(messages.last().endsWith(QStringLiteral(":\nDEAD:00C00000:03F0:0001:1")));
    EXPECT_GT(child<ChannelChooser>(*window, "cb1")->nodeTexts().size(), 1);
}

TEST_F(FrmTimerTest, MissingFilesAreNoticesAndTransferFailuresErrors)
{
    auto window = makeWindow(fake);
    const TimerFolders folders(dir.path());

    // Button 7 imports the guide file. Without the file it shows only a notice and adds no rows.
    child<QToolButton>(*window, "LMDOfficeButton7")->click();
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "Datei -> i_REMOTE.txt <- nicht vorhanden.\nBitte TVGenial.pdf lesen !")});
    EXPECT_EQ(kinds, QList<MessageKind>{MessageKind::Information});
    EXPECT_TRUE(window->timerList().isEmpty());

    // A bouquets copy that cannot be opened (a folder stands in its place).
    messages.clear();
    kinds.clear();
    testfiles::write(folders.servicesFile(), "services\nend\n");
    // A folder where the bouquets copy belongs makes its open fail, while the services copy
    // exists.
    ASSERT_TRUE(QDir().mkdir(folders.bouquetsFile()));
    child<QToolButton>(*window, "LMDOfficeButton6")->click();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Fehler ... Bouqets")});
    EXPECT_EQ(kinds, QList<MessageKind>{MessageKind::Information});
    // The progress bar stays visible after this failure, and no settings file is written.
    EXPECT_TRUE(child<QProgressBar>(*window, "ProgressBar1")->isVisibleTo(window.get())) << "shown until the next successful build";
    EXPECT_FALSE(QFile::exists(folders.settingsFile()));

    // The download of a missing cache file fails: the error box.
    messages.clear();
    kinds.clear();
    // Now the bouquets copy is missing, so Create Service tries to download it from the
    // unreachable box: an information notice first, then the error.
    ASSERT_TRUE(QDir().rmdir(folders.bouquetsFile()));
    fake.reachable = false;
    child<QToolButton>(*window, "LMDOfficeButton6")->click();
    EXPECT_EQ(kinds, (QList<MessageKind>{MessageKind::Information, MessageKind::Error}));
    EXPECT_EQ(messages.value(1), QStringLiteral("keine Verbindung zur Box ...."));
}

// Read Timer, Save + transfer and Create Service against a real box (or none): each failure
// names its cause, told apart by the error's type.
TEST_F(FrmTimerTest, EachBoxOperationNamesTheCauseOfItsFailure)
{
    SimBox box;
    SimBox::Options otherPassword;
    otherPassword.ftpPassword = QStringLiteral("anders");
    // The same simulated box, but with a different FTP password, so the client's login is refused.
    SimBox lockedBox(otherPassword);
    auto client = makeCurlBoxClient([&box] { return box.address(); });
    auto lockedClient = makeCurlBoxClient([&lockedBox] { return lockedBox.address(); });
    // Nothing listens on the discard port: the connection is refused at once.
    auto noBox = makeCurlBoxClient([] { return QStringLiteral("127.0.0.1:9"); }, [] { return 9; });

    const QString unreachable = QStringLiteral("keine Verbindung zur Box ....");
    const QString refused = QStringLiteral(
        "Box lehnt die Anmeldung ab ....\nBenutzer und Passwort unter \"...\" neben Box IP eintragen !");
    const QString localFile = QStringLiteral("Datei konnte nicht gespeichert werden ....\n");
    enum Operation
    {
        ReadTimer,
        SaveAndTransfer,
        CreateService
    };
    // Puts a folder where the operation writes its local file.
    const auto blockLocalFile = [](const TimerFolders &folders, Operation operation) {
        if (operation == CreateService) {
            testfiles::write(folders.servicesFile(), "services\nend\n");
            testfiles::write(folders.bouquetsFile(), "bouquets\nend\n");
            // Create Service finds both caches and skips the download, so it reaches the settings
            // write, where this folder makes it fail.
            QDir().mkpath(folders.settingsFile());
        } else {
            // Read and save both write the local timer file, which this folder blocks.
            QDir().mkpath(folders.timerFile());
        }
    };
    const struct
    {
        const char *name;
        Operation operation;
        BoxClient *client;
        bool blockLocal;
        QString message; // the whole message, or its first line followed by the file error
    } cases[] = {
        {"ReadTimerUnreachable", ReadTimer, noBox.get(), false, unreachable},
        {"ReadTimerRefused", ReadTimer, lockedClient.get(), false, refused},
        {"ReadTimerNoFileOnTheBox", ReadTimer, client.get(), false,
         QStringLiteral("Die Datei -> timer.epl <- ist auf der Box nicht vorhanden ....")},
        {"ReadTimerLocalFile", ReadTimer, client.get(), true, localFile},
        {"SaveUnreachable", SaveAndTransfer, noBox.get(), false, unreachable},
        {"SaveRefused", SaveAndTransfer, lockedClient.get(), false, refused},
        {"SaveLocalFile", SaveAndTransfer, client.get(), true, localFile},
        {"CreateServiceUnreachable", CreateService, noBox.get(), false, unreachable},
        {"CreateServiceRefused", CreateService, lockedClient.get(), false, refused},
        {"CreateServiceNoFileOnTheBox", CreateService, client.get(), false,
         QStringLiteral("Die Datei -> bouquets <- ist auf der Box nicht vorhanden ....")},
        {"CreateServiceLocalFile", CreateService, client.get(), true, localFile},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so a blocking folder or a written file never reaches the
        // next case.
        QTemporaryDir start;
        const TimerFolders folders(start.path());
        folders.ensureExist();
        if (c.blockLocal)
            blockLocalFile(folders, c.operation);
        Enigma1Receiver receiver(*c.client, nullptr, start.path());
        // Declared after the receiver, so the window is destroyed first.
        TFrmTimer window(receiver, log, start.path());
        window.setClock(clock);
        messages.clear();
        if (c.operation == ReadTimer) {
            child<QToolButton>(window, "LMDOfficeButton2")->click();
        } else if (c.operation == SaveAndTransfer) {
            // Save needs a row to send, so one is added first and its message cleared.
            child<QToolButton>(window, "LMDOfficeButton1")->click();
            messages.clear();
            child<QToolButton>(window, "LMDOfficeButton4")->click();
        } else {
            child<QToolButton>(window, "LMDOfficeButton6")->click();
            // The notice that the channel lists are fetched from the box comes first.
            if (!c.blockLocal && !messages.isEmpty())
                messages.removeFirst();
        }
        ASSERT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
        // A message ending in a line break is a prefix. The file error text must follow it, so the
        // full message is longer.
        if (c.message.endsWith(u'\n'))
            EXPECT_TRUE(messages.first().startsWith(c.message) && messages.first().size() > c.message.size())
                << messages.first().toStdString();
        else
            EXPECT_EQ(messages.first(), c.message);
        // No failing case may report a successful upload.
        EXPECT_NE(child<QLabel>(window, "Label3")->text(), QStringLiteral("Upload Ready ... und Timer aktiviert !"));
    }
    // Only the reachable simulated box could receive a reload, and none of its cases uploads
    // successfully.
    EXPECT_TRUE(box.requests().isEmpty()) << "no reload after a failed upload";
}

TEST_F(FrmTimerTest, GuideImportAppendsTheProgrammes)
{
    auto window = makeWindow(fake);
    writeChannelSettings();
    // The guide file goes where the window's folders look for it.
    testfiles::write(TimerFolders(dir.path()).guideFile(), timersFixture(QStringLiteral("i_REMOTE.txt")));

    child<QToolButton>(*window, "LMDOfficeButton7")->click();

    ASSERT_GE(window->timerList().size(), 1);
    EXPECT_EQ(child<QTableWidget>(*window, "sg1")->rowCount(), window->timerList().size());
    EXPECT_EQ(cell(*window, 1, TimerEntry::ColDescription), QStringLiteral("Tatort"));
    EXPECT_EQ(cell(*window, 1, TimerEntry::ColService),
              QStringLiteral("1:0:1:2EE3:0441:0001:00C00000:0:0:0:"));
    EXPECT_FALSE(child<QTableWidget>(*window, "sg1")->horizontalHeader()->isHidden());
    // Five nodes: the two bouquets and their three channels.
    EXPECT_EQ(child<ChannelChooser>(*window, "cb1")->nodeTexts().size(), 5);
}

TEST_F(FrmTimerTest, PlannerButtonOpensThePlannerWhenOneIsThere)
{
    auto window = makeWindow(fake);
    // Without an opener, the button only shows a message.
    child<QToolButton>(*window, "LMDOfficeButton9")->click();
    EXPECT_EQ(messages.size(), 1);
    int opened = 0;
    // Once an opener is set, the button calls it and adds no further message.
    window->setPlannerOpener([&opened] { ++opened; });
    child<QToolButton>(*window, "LMDOfficeButton9")->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(messages.size(), 1);
}

int pageCount(const QByteArray &pdf)
{
    // Counts page objects. The [^s] keeps the /Pages tree node from being counted.
    return static_cast<int>(
        QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

TEST_F(FrmTimerTest, PrintWritesTheGridToAPdfFile)
{
    auto window = makeWindow(fake);
    // Two local rows give the grid something to print.
    child<QToolButton>(*window, "LMDOfficeButton1")->click();
    child<QToolButton>(*window, "LMDOfficeButton1")->click();
    const QString pdfPath = dir.filePath(QStringLiteral("grid.pdf"));
    PrintJob asked;
    // The chooser records the job it is asked for and returns a printer that writes a PDF file.
    window->setPrinterChooser([&](QWidget *, const PrintJob &job) -> std::unique_ptr<QPagedPaintDevice> {
        asked = job;
        // Set up as the print dialog's module does, writing a PDF file instead of asking.
        auto printer = std::make_unique<QPrinter>(job.highResolution ? QPrinter::HighResolution
                                                                     : QPrinter::ScreenResolution);
        printer->setDocName(job.docName);
        printer->setPageOrientation(job.orientation);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfPath);
        return printer;
    });

    child<QToolButton>(*window, "LMDOfficeButton5")->click();

    ASSERT_TRUE(QFile::exists(pdfPath));
    const QByteArray pdf = readBytes(pdfPath);
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    EXPECT_EQ(pageCount(pdf), 1);
    // The job title, as the PDF writer stores it: UTF-16 big-endian after a byte order mark.
    QByteArray title("/Title (\xfe\xff");
    for (const char ch : QByteArrayLiteral("Grid-Druck")) {
        title.append('\0');
        title.append(ch);
    }
    title.append(')');
    EXPECT_TRUE(pdf.contains(title));
    // The window asks for landscape and high resolution.
    EXPECT_EQ(asked.orientation, QPageLayout::Landscape);
    EXPECT_TRUE(asked.highResolution);

    // Cancelling the printer choice prints nothing.
    QFile::remove(pdfPath);
    // An empty device stands for a cancelled choice.
    window->setPrinterChooser([](QWidget *, const PrintJob &) { return std::unique_ptr<QPagedPaintDevice>(); });
    child<QToolButton>(*window, "LMDOfficeButton5")->click();
    EXPECT_FALSE(QFile::exists(pdfPath));
}

TEST_F(FrmTimerTest, PrintAsksThroughThePrintDialogOfItsModule)
{
    auto window = makeWindow(fake);
    QString dialogTitle;
    // A zero-delay timer runs inside the event loop of the modal print dialog, reads its title and
    // closes it. Without a dialog the title stays empty.
    QTimer::singleShot(0, window.get(), [&] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            dialogTitle = dialog->windowTitle();
            dialog->close();
        }
    });

    child<QToolButton>(*window, "LMDOfficeButton5")->click();

    EXPECT_EQ(dialogTitle, QStringLiteral("Print Grid"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

TEST_F(FrmTimerTest, AGridLongerThanAPageGoesOnFurtherPages)
{
    auto window = makeWindow(fake);
    // 150 rows are more than one page holds.
    for (int i = 0; i < 150; ++i)
        window->timerList().appendNew(QStringLiteral("Film %1").arg(i), servicerefs::DefaultReference,
                                      QStringLiteral("1103915700"), QStringLiteral("60"));
    window->listChanged();
    const QString pdfPath = dir.filePath(QStringLiteral("long.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);

    // GridDruck is called directly with a PDF printer, bypassing the chooser.
    window->GridDruck(printer, 0, 0.5);

    EXPECT_GT(pageCount(readBytes(pdfPath)), 1);
}

} // namespace
