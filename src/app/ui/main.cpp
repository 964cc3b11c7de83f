// Program entry: the splash, then the windows, main window first, then the message loop.
// This is the one place that wires the subsystems together.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include <chrono>
#include <memory>

#include "box/box_module.h"
#include "settings/live_settings.h"
#include "settings/settings_file.h"
#include "app/ui/boxvisor_application.h"
#include "app/ui/call_wiring.h"
#include "widgets/error_box.h"
#include "app/ui/frm_accounts.h"
#include "app/ui/frm_config.h"
#include "app/ui/frm_log.h"
#include "app/ui/frm_main.h"
#include "widgets/mssg_hint.h"
#include "widgets/periodic_timer.h"
#include "boxtools/box_login.h"
#include "boxtools/ui/frm_box_access.h"
#include "boxtools/ui/frm_browser.h"
#include "boxtools/ui/frm_ftp.h"
#include "boxtools/ui/frm_zap.h"
#include "callnotify/call_handler.h"
#include "callnotify/phone_book.h"
#include "callnotify/ui/frm_tel_book.h"
#include "capi/capi_monitor.h"
#include "common/activity_log.h"
#include "common/logging.h"
#include "desktop/autostart_entry.h"
#include "desktop/single_instance.h"
#include "desktop/tray_start.h"
#include "desktop/ui/autostart_check_box.h"
#include "extras/ui/about_window.h"
#include "extras/ui/options_dlg.h"
#include "extras/ui/splash_window.h"
#include "extras/ui/swat_form.h"
#include "mailtimer/ui/frm_mail.h"
#include "outlook/account_settings.h"
#include "outlook/outlook_interface.h"
#include "outlook/outlook_watcher.h"
#include "outlook/pim_module.h"
#include "outlook/pim_outlook.h"
#include "planner/ui/frm_planner.h"
#include "secrets/password_keeper.h"
#include "sms/ui/frm_sms.h"
#include "timers/channel_settings.h"
#include "timers/ui/frm_timer.h"

namespace {

// A later start of the program asked for the main window.
void bringToFront(TFrmMain &main)
{
    if (main.Tray->isVisible()) {
        main.TrayClick();
        return;
    }
    main.showNormal();
    main.raise();
    main.activateWindow();
}

// A start for the notification area runs the first activation's start-up at once (gateway list,
// settings, contacts) and shows only the icon; a click on it brings the window as always.
// Without a notification area the window starts minimised instead.
void startInNotificationArea(TFrmMain &main)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        main.showMinimized();
        return;
    }
    runGuarded(&main, [&main] { main.FormActivate(); });
    main.AppDeactivate();
}

} // namespace

int main(int argc, char **argv)
{
    BoxvisorApplication app(argc, argv);
    // A second start hands over to the running program and ends before it registers with CAPI.
    const bool trayStart = takeTrayStartMarker(QDir::currentPath());
    SingleInstance instance(SingleInstance::defaultFolder());
    if (!instance.claim(trayStart ? SingleInstance::Request::StayHidden : SingleInstance::Request::Show))
        return 0;
    showSplashStep(std::chrono::milliseconds(2000));

    ActivityLog log;
    // Every log line also goes to the program's diagnostics (boxvisor.app.info).
    QObject::connect(&log, &ActivityLog::lineAdded, [](const QString &line) {
        qCInfo(lcApp) << "activity log:" << line;
    });
    // An installed program keeps its settings in the user's configuration folder, even for a user
    // who could write beside it.
    const QString iniPath = installedLauncher(QCoreApplication::applicationDirPath()).isEmpty()
                                ? settingsFilePath()
                                : settingsFilePathFor(QString(), QStandardPaths::writableLocation(
                                                                     QStandardPaths::AppConfigLocation));
    PhoneBook phoneBook;
    LiveSettings settings;

    // The configuration dialog holds the live settings; it is created right after the main
    // window, and everything that reads a setting asks it at the moment of use.
    QPointer<TFrmConfig> FrmConfig;
    const std::unique_ptr<BoxClient> http =
        makeBoxClient([&FrmConfig] { return FrmConfig ? FrmConfig->edtBoxIP->text() : QString(); });

    // The call monitor reports to the main window once that exists; it is stopped before any
    // window goes away.
    QPointer<TFrmMain> mainWindow;
    auto monitor = std::make_unique<TCapiMonitor>();
    monitor->OnIncomingCall = [&mainWindow](const QString &calling, const QString &called, quint16 cip,
                                            const QString &) {
        if (mainWindow)
            mainWindow->CapiMonitor1IncomingCall(calling, called, cip);
    };

    MainWindowDeps deps;
    deps.settings = &settings;
    deps.Http1 = http.get();
    deps.log = &log;
    deps.iniPath = iniPath;
    deps.startCallMonitor = [&monitor] { monitor->StartMonitor(1, 0); };
    // Passwords (the mailbox's, the box's log-in) come from this run's memory, the keyring or the
    // user; the keyring module is loaded at the first request, never during the start-up. One
    // keeper, so that a keyring found missing or silent is given up once for the run.
    PasswordKeeper passwords;
    passwords.OnLog = [&log](const QString &line) { log.add(line); };
    // The personal-information layer reads its sources from the live settings; any one of
    // them configured makes it "installed". Their libraries load when a source is first made.
    PimOutlook *pim = nullptr;
    deps.makeOutlook = [&settings, &log, &passwords, &pim](const ConfigSettings &) -> std::unique_ptr<Outlook> {
        PimSources sources;
        sources.contactsFile = [&settings] { return settings.values().ContactsFile; };
        sources.mailAccount = [&settings] { return mailAccountFrom(settings.values()); };
        sources.calendarAccount = [&settings] { return calendarAccountFrom(settings.values()); };
        sources.makeMailSource = [](const MailAccount &account) { return makeMailSource(account); };
        sources.makeCalendarSource = [](const CalendarAccount &account) { return makeCalendarSource(account); };
        // Answers later (keyring or the user's box), never while the start-up waits.
        sources.requestPassword = [&passwords](const MailAccount &account, std::function<void(const QString &)> give) {
            passwords.request(PasswordKeeper::mailKey(account.user, account.server),
                              QStringLiteral("Passwort für das Postfach %1 auf %2 :").arg(account.user, account.server),
                              std::move(give));
        };
        sources.log = [&log](const QString &line) { log.add(line); };
        auto layer = std::make_unique<PimOutlook>(std::move(sources));
        pim = layer.get();
        return layer;
    };
    deps.terminate = [] {
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
    TFrmMain FrmMain(deps);
    mainWindow = &FrmMain;
    passwords.askUser = [&FrmMain](const QString &prompt) -> std::optional<QString> {
        bool ok = false;
        const QString typed = QInputDialog::getText(&FrmMain, QStringLiteral("Boxvisor"), prompt,
                                                    QLineEdit::Password, QString(), &ok);
        return ok ? std::optional<QString>(typed) : std::nullopt;
    };
    instance.onShowRequest = [&FrmMain] { bringToFront(FrmMain); };

    ConfigDialogLinks configLinks;
    configLinks.Timer1 = FrmMain.Timer1;
    configLinks.MssgHint = FrmMain.MssgHint;
    configLinks.started = [&FrmMain] { return FrmMain.Started; };
    configLinks.conectOutlook = [&FrmMain] { FrmMain.ConectOutlook(); };
    configLinks.readSettingsFile = [iniPath] { return loadSettings(iniPath); };
    FrmConfig = new TFrmConfig(settings, configLinks, &FrmMain);
    // A password typed into the account page is kept (and stored in the keyring) and reaches a
    // mailbox that waits for it; a changed account or calendar is watched at once.
    FrmConfig->FrmAccounts->OnMailPassword = [&passwords, &pim](const MailAccount &account, const QString &password) {
        passwords.remember(PasswordKeeper::mailKey(account.user, account.server), password);
        if (pim && pim->mailSource() && account == pim->mailAccountInUse())
            pim->mailSource()->setPassword(password);
    };
    FrmConfig->FrmAccounts->OnAccountsChanged = [&FrmMain] { FrmMain.OutlookSourcesChanged(); };
    addAutostartCheckBox(FrmConfig->LMDOfficeButton1, autostartEntryPath(), [&FrmMain] {
        return autostartEntryText(QCoreApplication::applicationFilePath(), FrmMain.StartDir);
    });

    // The box's web log-in and firmware generation: a page of the configuration dialog; the
    // password through the keyring, asked once per run when there is none.
    auto *FrmBoxAccess = new TFrmBoxAccess(FrmConfig);
    FrmBoxAccess->addOpenButton(FrmConfig->edtBoxIP);
    BoxLoginKeeper boxLogin(
        passwords, [FrmBoxAccess] { return FrmBoxAccess->user(); },
        [&FrmConfig] { return FrmConfig ? FrmConfig->edtBoxIP->text().trimmed() : QString(); });
    FrmBoxAccess->OnPassword = [&boxLogin](const QString &password) { boxLogin.setPassword(password); };
    http->setLoginSource(boxLogin.source());
    // The page views answer the box's log-in prompt the same way; a prompt cannot fail, so a
    // cancelled password declines it.
    const WebViewFactory makeWebView = [&boxLogin](QWidget *parent) {
        WebViewOptions options;
        options.login = [&boxLogin]() -> std::optional<WebLogin> {
            try {
                if (const std::optional<BoxLogin> login = boxLogin.login())
                    return WebLogin{login->user, login->password};
            } catch (const std::exception &) {
            }
            return std::nullopt;
        };
        return makeWebEngineView(parent, options);
    };

    auto *FrmAbout = new TFrmAbout(FrmMain.StartDir, &FrmMain);
    FrmAbout->OnActivateError = [FrmAbout](const QString &text) { showErrorBox(FrmAbout, text); };

    QPointer<TFrmTelBook> FrmTelBook;
    CallHandler callHandler([&FrmConfig] { return callSettings(*FrmConfig); },
                            CallerFields{FrmMain.CallerNumber, FrmMain.CallerName, FrmMain.CalledNumber},
                            phoneBook, *http, log);
    connectCallHandler(FrmMain, callHandler, [&FrmTelBook](const QString &number) {
        if (FrmTelBook)
            FrmTelBook->EdtFindNumber->setText(number);
    });

    TelBookDeps telBookDeps;
    telBookDeps.phoneBook = &phoneBook;
    telBookDeps.callHandler = &callHandler;
    telBookDeps.outlook = [&FrmMain] { return FrmMain.outlook(); };
    telBookDeps.pb1 = FrmMain.pb1;
    telBookDeps.showError = showErrorBox;
    FrmTelBook = new TFrmTelBook(telBookDeps, &FrmMain);

    auto *FrmBrowser = new TFrmBrowser(
        BrowserWindowDeps{[&FrmConfig] { return FrmConfig ? FrmConfig->edtBoxIP->text() : QString(); }, makeWebView},
        &FrmMain);
    // The timer window is made when it is first opened; the data folders that downloads go to
    // are made at start all the same.
    runGuarded(&FrmMain, [&FrmMain] { TimerFolders(FrmMain.StartDir).ensureExist(); });
    ZapWindowDeps zapDeps;
    zapDeps.http = http.get();
    zapDeps.StartDir = FrmMain.StartDir;
    zapDeps.firmware = [FrmBoxAccess] { return FrmBoxAccess->firmware(); };
    zapDeps.makeWebView = makeWebView;
    auto *FrmZap = new TFrmZap(std::move(zapDeps), &FrmMain);
    auto *FrmFtp = new TFrmFtp(*http, FrmMain.StartDir, &FrmMain);
    auto *OptionsDlg = new TOptionsDlg(&FrmMain);
    auto *SwatForm = new TSwatForm(FrmMain.StartDir, *OptionsDlg, &FrmMain);
    auto *FrmLog = new TFrmLog(log, &FrmMain);
    SmsWindowDeps smsDeps;
    smsDeps.settings = [&FrmConfig] {
        SmsSettings s;
        if (!FrmConfig)
            return s;
        s.GroupProv = FrmConfig->GroupProv->itemIndex();
        const int gateway = FrmConfig->GatewayListBox->currentIndex();
        if (gateway >= 0)
            s.GatewayLine = FrmConfig->gatewayLine(gateway).join(QLatin1Char(';'));
        s.edtMsn = FrmConfig->edtMsn->text();
        s.edtSmsPhonenumber = FrmConfig->edtSmsPhonenumber->text();
        return s;
    };
    smsDeps.showError = showErrorBox;
    smsDeps.logLine = [&log](const QString &line) { log.addRaw(line); };
    smsDeps.chkSmsFeedback = FrmConfig->chkSmsFeedback;
    smsDeps.smsButton = FrmMain.navButton(TFrmMain::NavItem::Sms);
    smsDeps.callLabels = {FrmMain.lblrufnummer, FrmMain.lblTime, FrmMain.lblMsn};
    auto *FrmSms = new TFrmSms(std::move(smsDeps), &FrmMain);

    MailWindowDeps mailDeps;
    mailDeps.outlook = [&FrmMain] { return FrmMain.outlook(); };
    mailDeps.settings = [&FrmConfig] {
        MailWindowSettings s;
        s.chkMail2Timer = FrmConfig->chkMail2Timer->isChecked();
        s.chkXChangeSupport = FrmConfig->chkXChangeSupport->isChecked();
        s.chkSmsFeedback = FrmConfig->chkSmsFeedback->isChecked();
        s.edtSecurecode = FrmConfig->edtSecurecode->text();
        return s;
    };
    mailDeps.NewMailCount = &FrmMain.NewMailCount;
    mailDeps.MailReadFailed = &FrmMain.MailReadFailed;
    mailDeps.timerWindow = [&FrmMain] { return qobject_cast<TFrmTimer *>(FrmMain.timerWindow()); };
    mailDeps.sendSms = [FrmSms] { FrmSms->LMDOfficeButton1Click(); };
    mailDeps.log = &log;
    mailDeps.StartDir = FrmMain.StartDir;
    auto *FrmMail = new TFrmMail(std::move(mailDeps), &FrmMain);

    // The Outlook watcher: new mail, the mail check and reminders, on the main window's timers.
    WatchDeps watchDeps;
    watchDeps.settings = [&FrmConfig] {
        WatchSettings s;
        s.chkWatchMail = FrmConfig->chkWatchMail->isChecked();
        s.chkWatchReminder = FrmConfig->chkWatchReminder->isChecked();
        s.chkMailFilter = FrmConfig->chkMailFilter->isChecked();
        s.chkXChangeSupport = FrmConfig->chkXChangeSupport->isChecked();
        s.chkMsgOnPC = FrmConfig->chkMsgOnPC->isChecked();
        s.edtTime = FrmConfig->edtTime->text();
        s.edtSpinX = FrmConfig->edtSpinX->value();
        s.edtSpinY = FrmConfig->edtSpinY->value();
        return s;
    };
    watchDeps.outlook = [&FrmMain] { return FrmMain.outlook(); };
    watchDeps.sendToBox = [&http](const QByteArray &target) { http->httpGet(target, AfterRequest::Close); };
    watchDeps.log = &log;
    watchDeps.runEvent = [&FrmMain](const std::function<void()> &handler) { runGuarded(&FrmMain, handler); };
    OutlookWatcher watcher(std::move(watchDeps), WatchState{FrmMain.NewMailCount, FrmMain.MailReadFailed});
    WatchView watchView;
    watchView.setTimerMsgOutlookEnabled = [&FrmMain](bool on) { FrmMain.TimerMsgOutlook->setEnabled(on); };
    watchView.setTimerMsgOutlookInterval = [&FrmMain](int ms) { FrmMain.TimerMsgOutlook->setInterval(ms); };
    watchView.enableTimer1 = [&FrmMain] { FrmMain.Timer1->setEnabled(true); };
    watchView.showBalloon = [&FrmMain](const QPoint &at, const QString &text) { FrmMain.MssgHint->showAt(at, text); };
    watchView.setUnreadMails = [&FrmMain](const QString &t) { FrmMain.lblUnreadMails->setText(t); };
    watchView.setUnreadMailTime = [&FrmMain](const QString &t) { FrmMain.lblUnreadMailTime->setText(t); };
    watchView.setReminder = [&FrmMain](const QString &t) { FrmMain.lblReminder->setText(t); };
    watchView.mailToGrid = [FrmMail] { FrmMail->MailToGrid(); };
    watchView.mailRows = [FrmMail] { return FrmMail->mailRows(); };
    watchView.phoneBookNames = [&phoneBook] {
        QStringList names;
        for (const PhoneBookRow &row : phoneBook.rows())
            names.append(row.fullName);
        return names;
    };
    watcher.setView(std::move(watchView));
    FrmMain.setConectOutlookHandler([&watcher] { watcher.ConectOutlook(); });
    QObject::connect(FrmMain.TimerMsgOutlook, &PeriodicTimer::timeout, &FrmMain,
                     [&FrmMain, &watcher] { runGuarded(&FrmMain, [&watcher] { watcher.TimerMsgOutlookTimer(); }); });
    QObject::connect(FrmMain.Button1, &QPushButton::clicked, &FrmMain, [&watcher] { watcher.Button1Click(); });
    QObject::connect(FrmMain.Button2, &QPushButton::clicked, &FrmMain, [&watcher] { watcher.Button2Click(); });

    MainWindowLinks links;
    links.FrmConfig = FrmConfig;
    links.FrmLog = FrmLog;
    links.FrmTelBook = FrmTelBook;
    links.FrmBrowser = FrmBrowser;
    links.makeFrmTimer = [&http, &log, &FrmMain]() -> QWidget * {
        auto *FrmTimer = new TFrmTimer(*http, log, FrmMain.StartDir, &FrmMain);
        // The planner fills the timer window, so it lives as long as that window does.
        auto *FrmPlanner = new TFrmPlanner(FrmMain.StartDir, *FrmTimer, FrmTimer);
        FrmTimer->setPlannerOpener([FrmPlanner] { FrmPlanner->exec(); });
        return FrmTimer;
    };
    links.FrmZap = FrmZap;
    links.FrmFtp = FrmFtp;
    links.FrmMail = FrmMail;
    links.hideMailButtons = [FrmMail] { FrmMail->hideTestButtons(); };
    links.FrmSms = FrmSms;
    links.SwatForm = SwatForm;
    links.FrmAbout = FrmAbout;
    // A set-up with only a mailbox or a calendar has no contacts to import; its start goes on.
    links.importContacts = [&FrmTelBook, &FrmConfig] {
        if (!FrmConfig->edtContactsFile->text().trimmed().isEmpty())
            FrmTelBook->ReadTelefonnumber();
    };
    links.settingsParticipants.push_back(
        {[&FrmTelBook](const ConfigSettings &s) { FrmTelBook->loadSettings(s); },
         [&FrmTelBook](ConfigSettings &s) { FrmTelBook->storeSettings(s); }});
    // Without a CAPI driver the SMS feedback stays off, whatever the file says.
    links.settingsParticipants.push_back({[FrmSms, &FrmConfig](const ConfigSettings &s) {
                                              FrmSms->MsgMemoIO->setPlainText(s.MsgMemoIO);
                                              if (FrmSms->CapiMissing())
                                                  FrmConfig->chkSmsFeedback->setChecked(false);
                                          },
                                          [FrmSms](ConfigSettings &s) {
                                              s.MsgMemoIO = FrmSms->MsgMemoIO->toPlainText();
                                          }});
    links.settingsParticipants.push_back({[FrmFtp](const ConfigSettings &s) { FrmFtp->loadSettings(s); },
                                          [FrmFtp](ConfigSettings &s) { FrmFtp->storeSettings(s); }});
    links.settingsParticipants.push_back(
        {[FrmBoxAccess](const ConfigSettings &s) { FrmBoxAccess->loadSettings(s); },
         [FrmBoxAccess](ConfigSettings &s) { FrmBoxAccess->storeSettings(s); }});
    FrmMain.attachWindows(std::move(links));
    // The SMS managers register with CAPI once everything they report to exists.
    FrmSms->Start();

    if (trayStart)
        startInNotificationArea(FrmMain);
    else
        FrmMain.show();
    const int result = app.exec();

    // The monitor and the SMS managers release their CAPI applications while every window still exists.
    monitor.reset();
    delete FrmSms;
    mainWindow = nullptr;
    return result;
}
