/*
 * Drives the main window and its linked windows through the AppUiTest fixture. Each test writes
 * the gateway list and settings file it needs, builds the windows, then activates, closes or
 * navigates. It checks controls, the log, the settings file on disk and fixture counters such as
 * terminateCalls and errorCount(). Start-up runs on the first activation only, unless it failed,
 * and only then reads the settings file. Modal windows opened through openNavItem are closed by a
 * zero-delay timer queued beforehand, because the call waits until the window is closed.
 */
#include "app_ui_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QDateTime>
#include <QDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QProgressBar>
#include <QToolBox>
#include <QToolButton>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include "boxtools/ui/frm_ftp.h"
#include "capi/capi_binding.h"
#include "callnotify/ui/frm_tel_book.h"
#include "widgets/mssg_hint.h"
#include "widgets/periodic_timer.h"
#include "common/error.h"
#include "support/wait.h"

namespace {

// Counts the log lines that begin with prefix, so a test can prove a start-up was logged exactly
// once rather than merely at least once.
int logLinesStartingWith(const ActivityLog &log, const QString &prefix)
{
    return int(std::count_if(log.lines().begin(), log.lines().end(),
                             [&](const QString &l) { return l.startsWith(prefix); }));
}

// Upper bound in milliseconds for waitUntil; the wait ends as soon as its condition holds, so
// passing tests do not pay the full time.
constexpr int kWaitMs = 5000;

} // namespace

TEST_F(AppUiTest, FirstActivationLoadsEverythingOnceAndLogsTheStart)
{
    writeGatewayList();
    // EdtTime is in seconds: 15 here must become a 15000 ms interval on Timer1 below.
    writeIni("[FrmConfig]\nEdtMsn=4711\nEdtTime=15\nedtGateway=1\nedtGatewayText=D2 Vodafone\n"
             "[FrmTelBook]\nCBTelName=3\n");
    createWindows();
    EXPECT_EQ(program->startContext().startDir(), m_dir.path());

    main->FormActivate();

    EXPECT_TRUE(started());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(program->log().lines().first(), QStringLiteral("++ Log ++"));
    EXPECT_TRUE(program->log().lines().last().startsWith(QStringLiteral("Application start ...  ")));
    EXPECT_GT(program->log().lines().last().size(), QStringLiteral("Application start ...  ").size())
        << "date and time follow";
    EXPECT_EQ(child<QLineEdit>(*config, "edtMsn")->text(), QStringLiteral("4711"));
    EXPECT_EQ(child<QComboBox>(*config, "GatewayListBox")->count(), kGatewayLines.size());
    EXPECT_EQ(child<QComboBox>(*config, "GatewayListBox")->currentIndex(), 1);
    EXPECT_EQ(child<QComboBox>(program->phoneBookWindow(), "CBTelName")->currentIndex(), 3);
    EXPECT_EQ(part<PeriodicTimer>("Timer1")->interval(), 15000);
    // Loading sets the interval but leaves the timer off; it starts only when a message is shown,
    // as the timer test further down exercises.
    EXPECT_FALSE(part<PeriodicTimer>("Timer1")->isEnabled());
    EXPECT_TRUE(part<QPushButton>("Button1")->isHidden());
    EXPECT_TRUE(part<QPushButton>("Button2")->isHidden());

    // Later activations never reload, even when the file and the controls have changed.
    writeIni("[FrmConfig]\nEdtMsn=999\n");
    child<QLineEdit>(*config, "edtMsn")->setText(QStringLiteral("1234"));
    main->FormActivate();
    // A tray click between the activations must not count as a fresh start either.
    main->TrayClick();
    main->FormActivate();
    EXPECT_EQ(child<QLineEdit>(*config, "edtMsn")->text(), QStringLiteral("1234"));
    // The field keeps the typed 1234 rather than the file's 999, and there is a single start line,
    // which proves nothing was reloaded.
    EXPECT_EQ(logLinesStartingWith(program->log(), QStringLiteral("Application start")), 1);
}

TEST_F(AppUiTest, ShowingTheWindowRunsTheStartUpThroughItsActivation)
{
    writeGatewayList();
    createWindows();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    // Activation arrives through the event loop after show(), so the start has to be polled for
    // instead of checked at once.
    EXPECT_TRUE(waitUntil([&] { return started(); }, kWaitMs));
    // Flushes any further queued activation, so a second start-up would already show up in the
    // count.
    QCoreApplication::processEvents();
    EXPECT_EQ(logLinesStartingWith(program->log(), QStringLiteral("Application start")), 1);
}

TEST_F(AppUiTest, FailedStartUpRunsAgainWhenTheWindowIsActivatedAgain)
{
    writeGatewayList();
    writeIni("[FrmConfig]\nchkWatchMail=1\n");
    outlookInstalled = true;
    // With chkWatchMail set and the mail source reported as installed, the failing connect makes
    // the start-up end in one error and stay unstarted.
    connectFails = true;
    createWindows();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    ASSERT_TRUE(waitUntil([&] { return errorCount() == 1; }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(errorCount(), 1) << "the first appearance and the activation run the sequence once";
    EXPECT_FALSE(started());

    // Coming back to the window after another one had the focus runs the sequence again.
    connectFails = false;
    // A new interval of 5 seconds lets the second run prove that it re-read the file: Timer1 must
    // then hold 5000 ms.
    writeIni("[FrmConfig]\nEdtTime=5\nchkWatchMail=1\n");
    // Moving the focus to the log window and back gives the main window a genuine new activation;
    // calling FormActivate directly would bypass the event path under test.
    TFrmLog &logWindow = program->logWindow();
    logWindow.show();
    logWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&logWindow));
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    ASSERT_TRUE(waitUntil([&] { return started(); }, kWaitMs));
    EXPECT_EQ(part<PeriodicTimer>("Timer1")->interval(), 5000);
    // Still one error overall, so the successful second run reported nothing.
    EXPECT_EQ(errorCount(), 1);
}

TEST_F(AppUiTest, MissingGatewayListShowsTheMessageAndEndsWithoutSaving)
{
    // No gateway list is written, so SMSProvider.txt is missing.
    createWindows();
    main->FormActivate();

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Information);
    EXPECT_EQ(messages[0].text, QStringLiteral("Die Datei -> SMSProvider.txt <- wurde nicht gefunden ... "));
    EXPECT_EQ(terminateCalls, 1);
    // The rest of the sequence still runs before the program ends.
    EXPECT_EQ(logLinesStartingWith(program->log(), QStringLiteral("Application start ...  ")), 1);
    // An empty combo box confirms that nothing was loaded from the absent list.
    EXPECT_EQ(child<QComboBox>(*config, "GatewayListBox")->count(), 0);

    main->close();
    EXPECT_FALSE(QFile::exists(iniPath)) << "the settings are not written when the list is missing";
}

// The gateway list may come from a Windows editor: UTF-8, or bytes of the Windows code page.
TEST_F(AppUiTest, GatewayListIsReadInEitherEncoding)
{
    // Each case holds raw file bytes and the provider text the combo box must show after decoding.
    // The second case also ends its line in CRLF.
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString provider;
    } cases[] = {
        {"Utf8", "[Télécom €uro]; (F);0123;160;;UCP\n", QStringLiteral("[Télécom €uro]")},
        {"WindowsCodePage",
         "[T\xE9l\xE9"
         "com \x80"
         "uro \x85]; (F);0123;160;;UCP\r\n",
         QStringLiteral("[Télécom €uro …]")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Truncate removes the previous case's longer content, so only this case's bytes are read.
        QFile f(m_dir.filePath(QStringLiteral("SMSProvider.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        createWindows();
        main->FormActivate();
        ASSERT_EQ(child<QComboBox>(*config, "GatewayListBox")->count(), 1);
        EXPECT_EQ(child<QComboBox>(*config, "GatewayListBox")->itemText(0), c.provider);
        // Field 5 of the semicolon-separated line is the protocol column, which is read correctly
        // whatever the encoding and line ending.
        EXPECT_EQ(config->gatewayLine(0).value(5), QStringLiteral("UCP"));
        // Drops this case's program, so the next case builds fresh windows that read the file
        // again.
        program.reset();
    }
}

TEST_F(AppUiTest, NonIntegerMessageTimeStartsWithTheDefaultTime)
{
    // Both an empty value and letters fail integer parsing and must fall back to the same default.
    for (const QByteArray &time : {QByteArray(""), QByteArray("abc")}) {
        SCOPED_TRACE(time.constData());
        writeGatewayList();
        writeIni("[FrmConfig]\nEdtTime=" + time + "\nEdtMsn=11\n");
        createWindows();

        EXPECT_TRUE(runGuarded(main, [this] { main->FormActivate(); }));
        EXPECT_EQ(errorCount(), 0);
        EXPECT_TRUE(started());
        // The fallback is 10 seconds, that is 10000 ms.
        EXPECT_EQ(part<PeriodicTimer>("Timer1")->interval(), 10000);
        EXPECT_EQ(child<QLineEdit>(*config, "edtTime")->text(), QString::fromLatin1(time)) << "the field shows the file's text";
        EXPECT_EQ(child<QLineEdit>(*config, "edtMsn")->text(), QStringLiteral("11"));
    }
}

// Start, change nothing, quit: the file keeps its bytes and its time, values that cannot be read
// and missing keys included. A change writes the file, with those texts still as they were.
TEST_F(AppUiTest, FileThatWasOnlyReadIsNotWrittenAgain)
{
    writeGatewayList();
    const QByteArray file = "[FrmConfig]\r\nEdtTime=zehn\r\nedtSpinX=abc\r\nGroupProv=5\r\nEdtMsn=12\r\n";
    writeIni(file);
    // Moving the modification time three days back makes any rewrite visible, even one that writes
    // identical bytes.
    const QDateTime past = QDateTime::currentDateTime().addDays(-3);
    {
        QFile f(iniPath);
        // setFileTime needs an open file. The block closes it again before the program reads it.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(past, QFileDevice::FileModificationTime));
    }
    createWindows();
    main->FormActivate();
    ASSERT_TRUE(started());
    config->show(); // the controls hold the values too
    main->show();
    EXPECT_TRUE(main->close());
    // Closing still ends the program once, even though nothing is written.
    EXPECT_EQ(terminateCalls, 1);
    QFile after(iniPath);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // Byte-for-byte equality also covers the CRLF endings and the unreadable values zehn and abc.
    EXPECT_EQ(after.readAll(), file);
    EXPECT_EQ(QFileInfo(iniPath).lastModified(), past);

    createWindows();
    main->FormActivate();
    child<QLineEdit>(*config, "edtMsn")->setText(QStringLiteral("13"));
    main->SaveIni();
    QFile changed(iniPath);
    ASSERT_TRUE(changed.open(QIODevice::ReadOnly));
    const QByteArray text = changed.readAll();
    // After a real change, every other line, unparsable ones included, must survive unchanged next
    // to the new EdtMsn.
    for (const char *line : {"EdtMsn=13\r\n", "EdtTime=zehn\r\n", "edtSpinX=abc\r\n", "GroupProv=5\r\n"})
        EXPECT_TRUE(text.contains(line)) << line << " in\n" << text.constData();
}

TEST_F(AppUiTest, OutlookSourceDecidesWhichControlsStayUsable)
{
    // watchEnabled applies to both watch check boxes. conects and imports are the expected connect
    // and import call counts for the case.
    struct Case
    {
        const char *name;
        bool installed;
        QByteArray ini;
        bool watchEnabled, watchMailChecked, filterEnabled, filterChecked, phoneBookItemEnabled;
        int conects, imports;
    };
    const Case cases[] = {
        {"NotInstalledDisablesBothWatchBoxes", false,
         "[FrmConfig]\nchkWatchMail=1\nchkWatchReminder=1\nChkeMaiFilter=1\n", false, false, true, true, true,
         0, 0},
        {"InstalledWithoutContactsDisablesFilterAndPhoneBook", true,
         "[FrmConfig]\nUseOLContcts=0\nChkeMaiFilter=1\n", true, false, false, false, false, 0, 0},
        {"InstalledWatchingWithContactsConnectsAndImports", true,
         "[FrmConfig]\nchkWatchMail=1\nUseOLContcts=1\nChkeMaiFilter=1\nContactsFile=contacts.vcf\n", true,
         true, true, true, true, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeGatewayList();
        writeIni(c.ini);
        outlookInstalled = c.installed;
        // The counters are reset per case, because the fixture object lives across the whole loop.
        conectOutlookCalls = importCalls = 0;
        createWindows();
        main->FormActivate();
        ASSERT_TRUE(started());
        EXPECT_EQ(child<QCheckBox>(*config, "chkWatchMail")->isEnabled(), c.watchEnabled);
        EXPECT_EQ(child<QCheckBox>(*config, "chkWatchReminder")->isEnabled(), c.watchEnabled);
        EXPECT_EQ(child<QCheckBox>(*config, "chkWatchMail")->isChecked(), c.watchMailChecked);
        EXPECT_EQ(child<QCheckBox>(*config, "chkMailFilter")->isEnabled(), c.filterEnabled);
        EXPECT_EQ(child<QCheckBox>(*config, "chkMailFilter")->isChecked(), c.filterChecked);
        // The phone book navigation entry follows the contacts source: it is disabled only when
        // the source is installed but UseOLContcts is 0.
        EXPECT_EQ(part<QAbstractButton>("navTelBook")->isEnabled(), c.phoneBookItemEnabled);
        EXPECT_EQ(conectOutlookCalls, c.conects);
        EXPECT_EQ(importCalls, c.imports);
        program.reset();
    }
}

TEST_F(AppUiTest, ClosingWritesTheSettingsEvenWhenNothingChanged)
{
    writeGatewayList();
    createWindows();
    main->FormActivate();
    // No settings file exists before closing, so any file found afterwards was written by the
    // close.
    ASSERT_FALSE(QFile::exists(iniPath));
    main->show();

    EXPECT_TRUE(main->close());
    EXPECT_EQ(terminateCalls, 1);
    ASSERT_TRUE(QFile::exists(iniPath));
    const ConfigSettings written = loadSettings(iniPath);
    // Compares the whole settings record, so any field written in a form that reads back
    // differently would fail here.
    EXPECT_EQ(written, ConfigSettings{})
        << "a file written from untouched defaults reads back as the defaults";
}

TEST_F(AppUiTest, SavedFileHoldsEveryWindowsCurrentValues)
{
    writeGatewayList();
    // BE1 belongs to the download window, which is not built by createWindows; saving must carry
    // the loaded value over.
    writeIni("[FrmTelBook]\nCBTelName=2\n[FrmFtp]\nBE1=/srv/movies\n");
    createWindows();
    main->FormActivate();
    child<QLineEdit>(*config, "edtMsn")->setText(QStringLiteral("5550"));
    child<QCheckBox>(*config, "chkMsgOnPC")->setChecked(true);
    child<QSpinBox>(*config, "edtSpinX")->setValue(321);
    child<TRadioGroup>(*config, "GroupProv")->setItemIndex(0);
    // Index 3 selects the fourth line of the gateway list, whose text must be saved alongside the
    // index as edtGatewayText.
    child<QComboBox>(*config, "GatewayListBox")->setCurrentIndex(3);
    child<QLineEdit>(*config, "edtContactsFile")->setText(QStringLiteral("/home/user/contacts.vcf"));
    child<QComboBox>(program->phoneBookWindow(), "CBTelName")->setCurrentIndex(4);

    main->SaveIni();

    const ConfigSettings s = loadSettings(iniPath);
    EXPECT_EQ(s.EdtMsn, QStringLiteral("5550"));
    EXPECT_TRUE(s.ChkMsgOnPC);
    EXPECT_EQ(s.edtSpinX, 321);
    EXPECT_EQ(s.GroupProv, 0);
    EXPECT_EQ(s.edtGateway, 3);
    EXPECT_EQ(s.edtGatewayText, QStringLiteral("Lower case"));
    EXPECT_EQ(s.ContactsFile, QStringLiteral("/home/user/contacts.vcf"));
    EXPECT_EQ(s.CBTelName, 4);
    EXPECT_EQ(s.BE1, QStringLiteral("/srv/movies")) << "keys of windows that are not built are kept";
}

TEST_F(AppUiTest, WithoutACapiDriverTheSmsFeedbackStaysOffWhateverTheFileSays)
{
    // An opener that returns nullptr makes the run see no CAPI driver.
    SetCapiDriverOpener([]() -> std::shared_ptr<CapiDriverApi> { return nullptr; });
    // Clears the opener again when the test ends, even if an ASSERT returns early, so later tests
    // do not inherit the missing driver.
    const auto restore = qScopeGuard([] { SetCapiDriverOpener({}); });
    writeGatewayList();
    writeIni("[FrmConfig]\nchkSmsFeedback=1\n");
    registerSmsLines = true;
    createWindows();
    main->FormActivate();

    // The value in the settings is forced off, not just the control, so the save below writes it
    // as off even though the file had it on.
    EXPECT_FALSE(program->settings().values().chkSmsFeedback);
    EXPECT_FALSE(child<QCheckBox>(*config, "chkSmsFeedback")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(*config, "chkSmsFeedback")->isEnabled());
    EXPECT_FALSE(part<QAbstractButton>("navSms")->isEnabled());
    for (const char *label : {"lblrufnummer", "lblTime", "lblMsn"})
        EXPECT_EQ(part<QLabel>(label)->text(), QStringLiteral("No Capi installed")) << label;
    main->SaveIni();
    EXPECT_FALSE(loadSettings(iniPath).chkSmsFeedback);
}

// The caller and the mails waiting live in the call handler and the watcher; a run's start-up
// clears them (the called number stays), and the phone book's search field follows the calls.
TEST_F(AppUiTest, StartUpClearsTheCallerAndTheMailsWaiting)
{
    writeGatewayList();
    // createProgram rather than createWindows, so the phone book window and the call handler used
    // here belong to the full program.
    createProgram();
    CallHandler &handler = program->callHandler();
    QList<Caller> told;
    // Records every caller the handler announces, so the last entry can be compared with the state
    // after start-up.
    QObject::connect(&handler, &CallHandler::callerChanged, [&told](const Caller &caller) { told.append(caller); });
    main->CapiMonitor1IncomingCall(QStringLiteral("0301234567"), QStringLiteral("41"), 1);
    EXPECT_EQ(handler.caller(),
              (Caller{QStringLiteral("0301234567"), QStringLiteral("kein Name im Telefonbuch"), QStringLiteral("41")}));
    EXPECT_EQ(child<QLineEdit>(program->phoneBookWindow(), "EdtFindNumber")->text(),
              QStringLiteral("0301234567"));
    program->outlookWatcher().setMailState(MailState{3, true});
    // Counts startedChanged signals; start-up must emit exactly one.
    QSignalSpy startedSpy(&program->startContext(), &StartContext::startedChanged);

    main->FormActivate();
    EXPECT_EQ(startedSpy.size(), 1);
    EXPECT_TRUE(started());
    // Number and name are cleared while the called MSN 41 stays.
    EXPECT_EQ(handler.caller(), (Caller{QString(), QString(), QStringLiteral("41")}));
    EXPECT_EQ(told.last(), handler.caller());
    EXPECT_EQ(program->outlookWatcher().mailState(), MailState{});
}

TEST_F(AppUiTest, UnwritableSettingsFileKeepsTheProgramOpen)
{
    writeGatewayList();
    // A file inside a folder that does not exist cannot be written, so every save fails.
    iniPath = m_dir.filePath(QStringLiteral("no-such-folder/Boxvisor.ini"));
    createWindows();
    main->FormActivate();
    main->show();

    // close() returns false because the failed save refuses the close event, and the window stays
    // visible.
    EXPECT_FALSE(main->close()) << "closing stops at the failed save";
    EXPECT_TRUE(main->isVisible());
    ASSERT_EQ(errorCount(), 1);
    EXPECT_TRUE(messages.back().text.contains(QStringLiteral("Boxvisor.ini")))
        << messages.back().text.toStdString();

    // The exit button goes through the same save and must neither terminate nor minimise after it
    // fails.
    part<QPushButton>("LMDOfficeButton1")->click();
    EXPECT_EQ(errorCount(), 2) << "the exit button stops there too";
    EXPECT_EQ(terminateCalls, 0);
    EXPECT_FALSE(main->isMinimized());
}

TEST_F(AppUiTest, ExitButtonSavesAndEnds)
{
    writeGatewayList();
    createWindows();
    main->FormActivate();
    // A changed address proves that the exit button saves before it terminates.
    child<QLineEdit>(*config, "edtBoxIP")->setText(QStringLiteral("10.0.0.9"));
    part<QPushButton>("LMDOfficeButton1")->click();
    EXPECT_EQ(terminateCalls, 1);
    EXPECT_EQ(loadSettings(iniPath).EdtBoxIP, QStringLiteral("10.0.0.9"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(AppUiTest, MessageTimerResetsBalloonAndLabels)
{
    writeGatewayList();
    // EdtTime=12 gives the normal interval of 12000 ms; the spin values place the balloon at (40,
    // 50).
    writeIni("[FrmConfig]\nEdtTime=12\nedtSpinX=40\nedtSpinY=50\n");
    createWindows();
    main->FormActivate();

    child<QPushButton>(*config, "LMDOfficeButton2")->click(); // "Test", with "Message on PC" unchecked
    EXPECT_TRUE(part<TMssgHint>("MssgHint")->isVisible());
    EXPECT_EQ(part<TMssgHint>("MssgHint")->text(), QStringLiteral("Ein Anruf kommt ...\nNr : 123"));
    EXPECT_EQ(part<TMssgHint>("MssgHint")->accessibleName(), QStringLiteral("Ein Anruf kommt ...\nNr : 123"))
        << "the painted text is what assistive technology reads";
    EXPECT_EQ(part<TMssgHint>("MssgHint")->pos(), QPoint(40, 50));
    // Showing the test message switches Timer1 to a short 2000 ms display time and starts it.
    EXPECT_EQ(part<PeriodicTimer>("Timer1")->interval(), 2000);
    EXPECT_TRUE(part<PeriodicTimer>("Timer1")->isRunning());

    // An incoming call fills the labels, which the timer must reset later.
    main->CapiMonitor1IncomingCall(QStringLiteral("0301234567"), QStringLiteral("41"), 1);
    EXPECT_EQ(part<QLabel>("lblrufnummer")->text(), QStringLiteral("0301234567"));
    EXPECT_EQ(part<QLabel>("lblMsn")->text(), QStringLiteral("41"));
    ASSERT_EQ(box.requests.size(), 1) << "the call handler announces the call on the TV";
    EXPECT_TRUE(box.requests[0].contains("0301234567"));

    QSignalSpy fired(part<PeriodicTimer>("Timer1"), &PeriodicTimer::timeout);
    // Waits up to 5000 ms, well above the 2000 ms interval, for the single timeout.
    ASSERT_TRUE(fired.wait(5000));
    EXPECT_FALSE(part<TMssgHint>("MssgHint")->isVisible());
    EXPECT_FALSE(part<PeriodicTimer>("Timer1")->isEnabled());
    // After firing, the timer is off again and back at the configured 12 seconds.
    EXPECT_EQ(part<PeriodicTimer>("Timer1")->interval(), 12000);
    EXPECT_EQ(part<QLabel>("lblrufnummer")->text(), QStringLiteral("-- waiting ... --"));
    EXPECT_EQ(part<QLabel>("lblMsn")->text(), QStringLiteral("------"));
}

TEST_F(AppUiTest, TimerWithIntervalZeroNeverFires)
{
    // Runs outside the windows: running needs both the enabled flag and a non-zero interval. Here
    // it is enabled at 0 and not running, running at 10 ms, and stopped again at 0.
    PeriodicTimer timer;
    timer.setEnabled(true);
    EXPECT_TRUE(timer.isEnabled());
    EXPECT_FALSE(timer.isRunning());
    timer.setInterval(10);
    EXPECT_TRUE(timer.isRunning());
    timer.setInterval(0);
    EXPECT_FALSE(timer.isRunning());
}

TEST_F(AppUiTest, TrayIconAlternatesWithActivation)
{
    createWindows();
    main->show();
    // Deactivating the application shows the tray icon.
    main->AppDeactivate();
    EXPECT_TRUE(main->isTrayActive());
    EXPECT_TRUE(part<QSystemTrayIcon>("Tray")->isVisible());
    main->showMinimized();
    // A tray click from the minimised state hides the icon and restores the window.
    main->TrayClick();
    EXPECT_FALSE(main->isTrayActive());
    EXPECT_FALSE(part<QSystemTrayIcon>("Tray")->isVisible());
    EXPECT_FALSE(main->isMinimized());
}

TEST_F(AppUiTest, NavigationOpensTheLogWithoutWaitingAndOthersModally)
{
    writeGatewayList();
    createWindows();
    main->show();
    // The log opens without blocking, so it can be checked directly after the call.
    main->openNavItem(TFrmMain::NavItem::Log);
    QWidget *logWindow = main->windows().FrmLog;
    ASSERT_NE(logWindow, nullptr);
    EXPECT_TRUE(logWindow->isVisible());
    EXPECT_FALSE(logWindow->isModal());

    bool wasModal = false;
    // Queued before the modal opening, which waits for the dialog to close; the lambda runs inside
    // the dialog's event loop, records whether config was the active modal widget, and closes it.
    // Without it the test would hang.
    QTimer::singleShot(0, config, [&] {
        wasModal = QApplication::activeModalWidget() == config;
        child<QPushButton>(*config, "LMDOfficeButton1")->click(); // "&Close"
    });
    main->openNavItem(TFrmMain::NavItem::Config);
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(config->isVisible());
}

TEST_F(AppUiTest, TimerWindowIsMadeWhenFirstOpenedAndKept)
{
    createWindows();
    int made = 0;
    QPointer<QDialog> timerWindow;
    // Only FrmConfig and the timer factory are set, so the factory call count alone shows when the
    // timer window is made.
    MainWindowLinks links;
    links.FrmConfig = config;
    links.makeFrmTimer = [&]() -> QWidget * {
        ++made;
        // QPointer turns null if the dialog is deleted, so the queued check below never touches a
        // destroyed window.
        timerWindow = new QDialog(main);
        return timerWindow;
    };
    main->attachWindows(std::move(links));
    main->show();
    EXPECT_EQ(made, 0) << "nothing is made before the window is opened";

    // Opening twice while made stays 1 shows that the first window is reused.
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        bool shownModally = false;
        QTimer::singleShot(0, main, [&] {
            shownModally = timerWindow && QApplication::activeModalWidget() == timerWindow;
            if (timerWindow)
                timerWindow->reject();
        });
        main->openNavItem(TFrmMain::NavItem::Timer);
        EXPECT_TRUE(shownModally);
        EXPECT_EQ(made, 1);
    }
}

TEST_F(AppUiTest, WindowsWithNothingToDoAtStartAreMadeWhenFirstOpenedAndKept)
{
    writeGatewayList();
    writeIni("[FrmFtp]\nBE1=/srv/movies\n");
    createWindows();
    main->FormActivate();
    const MainWindowLinks &windows = main->windows();
    // Pointers of different window types are compared as const void*, so one loop can check that
    // none has been made yet.
    const std::pair<const char *, const void *> notYetMade[] = {
        {"log", windows.FrmLog},    {"browser", windows.FrmBrowser}, {"timer", windows.FrmTimer},
        {"zap", windows.FrmZap},    {"download", windows.FrmFtp},    {"game", windows.SwatForm},
        {"about", windows.FrmAbout}};
    for (const auto &[name, window] : notYetMade)
        EXPECT_EQ(window, nullptr) << name;

    // Log is handled separately below because it opens without being modal, so the queued closer
    // finds nothing to close.
    for (const TFrmMain::NavItem item : {TFrmMain::NavItem::Ftp, TFrmMain::NavItem::Game,
                                         TFrmMain::NavItem::About, TFrmMain::NavItem::Log}) {
        SCOPED_TRACE(int(item));
        QWidget *first = nullptr;
        // The first opening's window is remembered and each later opening must return the same
        // one.
        for (int opening = 1; opening <= 2; ++opening) {
            QPointer<QWidget> shown;
            QTimer::singleShot(0, main, [&] {
                shown = QApplication::activeModalWidget();
                if (shown)
                    shown->close();
            });
            main->openNavItem(item);
            QWidget *window = main->navWindow(item);
            ASSERT_NE(window, nullptr);
            if (item == TFrmMain::NavItem::Log) {
                EXPECT_TRUE(window->isVisible());
                window->close();
                QCoreApplication::processEvents(); // the queued closer finds no modal window
            } else {
                EXPECT_EQ(shown, window) << "opened modally";
            }
            if (opening == 1)
                first = window;
            EXPECT_EQ(window, first) << "kept";
        }
    }

    // The download window made after the start-up shows the loaded folder, and its change is saved.
    auto *ftp = qobject_cast<TFrmFtp *>(windows.FrmFtp);
    ASSERT_NE(ftp, nullptr);
    // The window made after start-up still shows the BE1 value loaded at start.
    EXPECT_EQ(child<QLineEdit>(*ftp, "BE1")->text(), QStringLiteral("/srv/movies"));
    child<QLineEdit>(*ftp, "BE1")->setText(QStringLiteral("/srv/films"));
    main->SaveIni();
    EXPECT_EQ(loadSettings(iniPath).BE1, QStringLiteral("/srv/films"));
}

TEST_F(AppUiTest, ConfigurationDialogIsMadeWhenFirstOpenedWithWhatThisRunOffers)
{
    writeGatewayList();
    writeIni("[FrmConfig]\nEdtMsn=4711\nchkWatchMail=1\n");
    outlookInstalled = false;
    createProgram();
    main->FormActivate();
    ASSERT_TRUE(started());
    // createProgram leaves the configuration dialog unmade until it is first opened.
    EXPECT_EQ(main->windows().FrmConfig, nullptr);

    QPointer<QWidget> shown;
    QTimer::singleShot(0, main, [&] {
        shown = QApplication::activeModalWidget();
        if (shown)
            shown->close();
    });
    main->openNavItem(TFrmMain::NavItem::Config);
    TFrmConfig *made = main->windows().FrmConfig;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(shown, made) << "opened modally";
    EXPECT_EQ(child<QLineEdit>(*made, "edtMsn")->text(), QStringLiteral("4711")) << "it shows the loaded values";
    // chkWatchMail is set in the file but shown unchecked and disabled, because this run has no
    // mail source installed.
    EXPECT_FALSE(child<QCheckBox>(*made, "chkWatchMail")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(*made, "chkWatchMail")->isEnabled()) << "without an Outlook source the watch is not offered";
    EXPECT_FALSE(child<QCheckBox>(*made, "chkWatchReminder")->isEnabled());
    // The parts other subsystems add to it: the autostart choice and the box's log-in page.
    EXPECT_EQ(child<QCheckBox>(*made, "chkAutostart")->parentWidget(),
              child<QPushButton>(*made, "LMDOfficeButton1")->parentWidget());
    EXPECT_EQ(child<QDialog>(*made, "FrmBoxAccess")->parentWidget(), made);
}

TEST_F(AppUiTest, StatusBarShowsTheClock)
{
    createWindows();
    // Two-digit fields separated by slashes, a space and colons, and nothing else before or after.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(main->clockText())
                    .hasMatch())
        << main->clockText().toStdString();
}

namespace {

// Returns whether any pixel of image inside area has exactly colour. QRect's bottom() and right()
// are inclusive (a rect of width 10 at x 0 ends at 9), hence the <= bounds.
bool hasPixel(const QImage &image, const QRect &area, QRgb colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) == colour)
                return true;
    return false;
}

} // namespace

TEST_F(AppUiTest, NavigationBarImportBarAndConfigTitlesKeepTheirColours)
{
    createWindows();
    main->show();
    // Lets layout and polishing finish so the grabbed images show the final styling.
    QApplication::processEvents();

    // Section tab: dark face inside a darker border; the open page in the bar's blue.
    QAbstractButton *tab = nullptr;
    // Direct children that are not tool buttons are the section tabs; the conditional assignment
    // keeps the first one found.
    for (QAbstractButton *b : part<QToolBox>("ButtonBar")->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly))
        if (!qobject_cast<QToolButton *>(b))
            tab = tab ? tab : b;
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->font().bold());
    const QImage tabImage = tab->grab().toImage();
    EXPECT_EQ(tabImage.pixel(0, 0), qRgb(0x23, 0x23, 0x6a));
    EXPECT_EQ(tabImage.pixel(tabImage.width() - 4, tabImage.height() / 2), qRgb(0x3c, 0x3c, 0x8c));
    const QImage bar = part<QToolBox>("ButtonBar")->grab().toImage();
    // Samples a point four pixels above the height of one tab from the bottom, which lies in the
    // open page.
    EXPECT_EQ(bar.pixel(bar.width() / 2, bar.height() - tab->height() - 4), qRgb(0x6a, 0x6a, 0xb8));

    // The contact-import bar shows red segments once it is shown.
    part<QProgressBar>("pb1")->setRange(0, 10);
    part<QProgressBar>("pb1")->setValue(10);
    part<QProgressBar>("pb1")->show();
    QApplication::processEvents();
    const QImage progress = part<QProgressBar>("pb1")->grab().toImage();
    EXPECT_TRUE(hasPixel(progress, progress.rect(), qRgb(255, 0, 0)));

    // Group titles of the config dialog are white once it is shown.
    config->show();
    QApplication::processEvents();
    auto *group = config->findChild<QGroupBox *>(QStringLiteral("grpIsdn"));
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->font().bold());
    const QImage groupImage = group->grab().toImage();
    // Only the strip one text line high at the top is searched, where the group title is drawn.
    EXPECT_TRUE(hasPixel(groupImage, QRect(0, 0, groupImage.width(), group->fontMetrics().height()),
                         qRgb(255, 255, 255)));
    config->hide();
}
