#include "app/ui/program.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/ui/frm_accounts.h"
#include "app/ui/frm_config.h"
#include "app/ui/frm_log.h"
#include "app/ui/frm_main.h"
#include "box/box_module.h"
#include "boxtools/box_login.h"
#include "boxtools/ui/frm_box_access.h"
#include "boxtools/ui/frm_browser.h"
#include "boxtools/ui/frm_ftp.h"
#include "boxtools/ui/frm_zap.h"
#include "callnotify/ui/frm_tel_book.h"
#include "capi/capi_call_source.h"
#include "common/logging.h"
#include "desktop/autostart_entry.h"
#include "desktop/ui/autostart_check_box.h"
#include "extras/ui/about_window.h"
#include "extras/ui/options_dlg.h"
#include "extras/ui/swat_form.h"
#include "mailtimer/ui/frm_mail.h"
#include "outlook/account_settings.h"
#include "outlook/outlook_interface.h"
#include "outlook/pim_module.h"
#include "outlook/pim_outlook.h"
#include "planner/ui/frm_planner.h"
#include "receiver/enigma1_receiver.h"
#include "settings/calendar_address.h"
#include "sms/ui/frm_sms.h"
#include "timers/channel_settings.h"
#include "timers/ui/frm_timer.h"
#include "widgets/error_box.h"
#include "widgets/mssg_hint.h"
#include "widgets/periodic_timer.h"

namespace {
QLabel *callLabel(TFrmMain &main, CallLabel label)
{
    switch (label) {
    case CallLabel::lblrufnummer:
        return main.lblrufnummer;
    case CallLabel::lblTime:
        return main.lblTime;
    case CallLabel::lblMsn:
        return main.lblMsn;
    case CallLabel::lblUnreadMails:
        return main.lblUnreadMails;
    case CallLabel::lblUnreadMailTime:
        return main.lblUnreadMailTime;
    }
    return main.lblrufnummer;
}
// The main window's call labels, balloon and Timer1 are the call handler's view; incoming calls
// and Timer1's timeout go to the handler. setFindNumber reaches the phone book's search field.
void connectCallHandler(TFrmMain &main, CallHandler &handler, std::function<void(const QString &)> setFindNumber)
{
    CallView view;
    view.setLabel = [&main](CallLabel label, const QString &text) { callLabel(main, label)->setText(text); };
    view.setFindNumber = std::move(setFindNumber);
    view.showBalloon = [&main](const QPoint &at, const QString &text) { main.MssgHint->showAt(at, text); };
    view.hideBalloon = [&main] { main.MssgHint->hideHint(); };
    view.setTimer1Enabled = [&main](bool on) { main.Timer1->setEnabled(on); };
    view.setTimer1Interval = [&main](int ms) { main.Timer1->setInterval(ms); };
    handler.setView(std::move(view));
    main.setIncomingCallHandler([&handler](const QString &calling, const QString &called, int cip) {
        handler.CapiMonitor1IncomingCall(calling, called, cip);
    });
    main.setMessageTimerHandler([&handler] { handler.Timer1Timer(); });
}

} // namespace

BoxvisorProgram::BoxvisorProgram(ProgramEnvironment env)
    : m_env(std::move(env)),
      m_passwords(m_env.makeSecretStore ? m_env.makeSecretStore : PasswordKeeper::StoreFactory(makeKeyringStore))
{
    // Every log line also goes to the program's diagnostics (boxvisor.app.info).
    QObject::connect(&m_log, &ActivityLog::lineAdded, [](const QString &line) {
        qCInfo(lcApp) << "activity log:" << line;
    });

    m_box = m_env.box;
    if (!m_box) {
        m_ownBox = makeBoxClient([this] { return m_settings.values().EdtBoxIP; });
        m_box = m_ownBox.get();
    }

    MainWindowDeps deps;
    deps.settings = &m_settings;
    deps.log = &m_log;
    deps.iniPath = m_env.iniPath;
    if (m_env.startCallMonitor) {
        deps.startCallMonitor = m_env.startCallMonitor;
    } else {
        // The CAPI call monitor is the call source; its calls go to the call handler once that
        // exists. It is stopped before any window goes away.
        m_callSource = std::make_unique<CapiCallSource>();
        QObject::connect(m_callSource.get(), &CallSource::stateChanged, [](CallSource::State state) {
            qCInfo(lcApp) << "call source:" << state;
        });
        deps.startCallMonitor = [this] { m_callSource->start(1, 0); };
    }
    m_passwords.OnLog = [this](const QString &line) { m_log.add(line); };
    // A settings file may still hold a password in the calendar address (typed before it was
    // kept apart, or written by hand): it moves to the keeper at once, and the next save writes
    // the address without it. The keyring is written after the start, not during it.
    QObject::connect(&m_settings, &LiveSettings::loaded, &m_settings, [this] {
        const CalendarAddress address = splitCalendarAddress(m_settings.values().CalendarLocation);
        if (!address.password)
            return;
        m_settings.set(&ConfigSettings::CalendarLocation, address.location);
        const CalendarAccount account = calendarAccountFrom(m_settings.values());
        QMetaObject::invokeMethod(
            &m_settings, [this, account, password = *address.password] { keepCalendarPassword(account, password); },
            Qt::QueuedConnection);
    });
    // The personal-information layer reads its sources from the live settings; any one of
    // them configured makes it "installed". Their libraries load when a source is first made.
    deps.makeOutlook = m_env.makeOutlook;
    if (!deps.makeOutlook) {
        deps.makeOutlook = [this](const ConfigSettings &) -> std::unique_ptr<Outlook> {
            PimSources sources;
            sources.contactsFile = [this] { return m_settings.values().ContactsFile; };
            sources.mailAccount = [this] { return mailAccountFrom(m_settings.values()); };
            sources.calendarAccount = [this] { return calendarAccountFrom(m_settings.values()); };
            sources.makeMailSource = [](const MailAccount &account) { return makeMailSource(account); };
            sources.makeCalendarSource = [](const CalendarAccount &account) { return makeCalendarSource(account); };
            // Answers later (keyring or the user's box), never while the start-up waits.
            sources.requestPassword = [this](const MailAccount &account, std::function<void(const QString &)> give) {
                m_passwords.request(PasswordKeeper::mailKey(account.user, account.server),
                                    QStringLiteral("Passwort für das Postfach %1 auf %2 :").arg(account.user, account.server),
                                    std::move(give));
            };
            sources.log = [this](const QString &line) { m_log.add(line); };
            sources.requestCalendarPassword = [this](const CalendarAccount &account,
                                                     std::function<void(const QString &)> give) {
                const CalendarAddress address = splitCalendarAddress(account.location);
                m_passwords.request(PasswordKeeper::calendarKey(address.user, address.host),
                                    QStringLiteral("Passwort für den Kalender %1 (Benutzer %2) :")
                                        .arg(calendarLocationShown(account.location), address.user),
                                    std::move(give));
            };
            auto layer = std::make_unique<PimOutlook>(std::move(sources));
            m_pim = layer.get();
            return layer;
        };
    }
    deps.terminate = m_env.terminate;
    if (!deps.terminate) {
        deps.terminate = [] {
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        };
    }
    m_main = std::make_unique<TFrmMain>(deps);
    TFrmMain &FrmMain = *m_main;
    m_passwords.askUser = [&FrmMain](const QString &prompt) -> std::optional<QString> {
        bool ok = false;
        const QString typed = QInputDialog::getText(&FrmMain, QStringLiteral("Boxvisor"), prompt,
                                                    QLineEdit::Password, QString(), &ok);
        return ok ? std::optional<QString>(typed) : std::nullopt;
    };

    // The box's web log-in: the password through the keyring, asked once per run when there is none.
    m_receiver = std::make_unique<Enigma1Receiver>(
        *m_box, [this] { return boxFirmwareOf(m_settings.values().BoxFirmware); }, FrmMain.StartDir);
    m_boxLogin = std::make_unique<BoxLoginKeeper>(m_passwords, m_settings);
    BoxLoginKeeper &boxLogin = *m_boxLogin;
    m_receiver->setLoginSource(boxLogin.source());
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

    m_callHandler = std::make_unique<CallHandler>(
        m_settings, CallerFields{FrmMain.CallerNumber, FrmMain.CallerName, FrmMain.CalledNumber}, m_phoneBook, *m_receiver,
        m_log);
    connectCallHandler(FrmMain, *m_callHandler, [this](const QString &number) {
        if (m_telBook)
            m_telBook->EdtFindNumber->setText(number);
    });
    m_callHandler->setSource(m_callSource.get());

    TelBookDeps telBookDeps;
    telBookDeps.phoneBook = &m_phoneBook;
    telBookDeps.callHandler = m_callHandler.get();
    telBookDeps.outlook = [&FrmMain] { return FrmMain.outlook(); };
    telBookDeps.pb1 = FrmMain.pb1;
    telBookDeps.showError = showErrorBox;
    m_telBook = new TFrmTelBook(m_settings, telBookDeps, &FrmMain);
    TFrmTelBook *FrmTelBook = m_telBook;

    // The timer window is made when it is first opened; the data folders that downloads go to
    // are made at start all the same.
    runGuarded(&FrmMain, [&FrmMain] { TimerFolders(FrmMain.StartDir).ensureExist(); });
    SmsWindowDeps smsDeps;
    smsDeps.showError = showErrorBox;
    smsDeps.logLine = [this](const QString &line) { m_log.addRaw(line); };
    smsDeps.smsButton = FrmMain.navButton(TFrmMain::NavItem::Sms);
    smsDeps.callLabels = {FrmMain.lblrufnummer, FrmMain.lblTime, FrmMain.lblMsn};
    smsDeps.capiMissing = [this] {
        if (m_config)
            m_config->chkSmsFeedback->setEnabled(false);
    };
    m_sms = new TFrmSms(m_settings, std::move(smsDeps), &FrmMain);
    TFrmSms *FrmSms = m_sms;

    MailWindowDeps mailDeps;
    mailDeps.outlook = [&FrmMain] { return FrmMain.outlook(); };
    mailDeps.NewMailCount = &FrmMain.NewMailCount;
    mailDeps.MailReadFailed = &FrmMain.MailReadFailed;
    mailDeps.timerWindow = [&FrmMain] { return qobject_cast<TFrmTimer *>(FrmMain.timerWindow()); };
    // The feedback's outcome arrives when its call has ended; by then the mail window exists.
    auto mailWindow = std::make_shared<QPointer<TFrmMail>>();
    mailDeps.sendSms = [FrmSms, mailWindow] {
        FrmSms->LMDOfficeButton1Click([mailWindow](const SmsOutcome &outcome) {
            if (*mailWindow)
                (*mailWindow)->SmsFeedbackDone(outcome.Sent, outcome.Reason);
        });
    };
    mailDeps.log = &m_log;
    mailDeps.StartDir = FrmMain.StartDir;
    auto *FrmMail = new TFrmMail(m_settings, std::move(mailDeps), &FrmMain);
    *mailWindow = FrmMail;

    // The Outlook watcher: new mail, the mail check and reminders, on the main window's timers.
    WatchDeps watchDeps;
    watchDeps.outlook = [&FrmMain] { return FrmMain.outlook(); };
    watchDeps.showMessage = [this](const BoxMessage &message) { m_receiver->showMessage(message); };
    watchDeps.log = &m_log;
    watchDeps.runEvent = [&FrmMain](const std::function<void()> &handler) { runGuarded(&FrmMain, handler); };
    m_watcher = std::make_unique<OutlookWatcher>(m_settings, std::move(watchDeps),
                                                 WatchState{FrmMain.NewMailCount, FrmMain.MailReadFailed});
    OutlookWatcher &watcher = *m_watcher;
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
    watchView.phoneBookNames = [this] {
        QStringList names;
        for (const PhoneBookRow &row : m_phoneBook.rows())
            names.append(row.fullName);
        return names;
    };
    watcher.setView(std::move(watchView));
    FrmMain.setConectOutlookHandler([&watcher] { watcher.ConectOutlook(); });
    QObject::connect(FrmMain.TimerMsgOutlook, &PeriodicTimer::timeout, &FrmMain,
                     [&FrmMain, &watcher] { runGuarded(&FrmMain, [&watcher] { watcher.TimerMsgOutlookTimer(); }); });
    QObject::connect(FrmMain.Button1, &QPushButton::clicked, &FrmMain, [&watcher] { watcher.Button1Click(); });
    QObject::connect(FrmMain.Button2, &QPushButton::clicked, &FrmMain, [&watcher] { watcher.Button2Click(); });

    // The windows that have nothing to do before they are opened are made at their first opening.
    MainWindowLinks links;
    // Every reader takes the configured values from the live settings, so the configuration
    // dialog, the largest window, is made when it is first opened too.
    links.makeFrmConfig = [this, &FrmMain] {
        ConfigDialogLinks configLinks;
        configLinks.Timer1 = FrmMain.Timer1;
        configLinks.MssgHint = FrmMain.MssgHint;
        configLinks.started = [&FrmMain] { return FrmMain.Started; };
        configLinks.conectOutlook = [&FrmMain] { FrmMain.ConectOutlook(); };
        configLinks.readSettingsFile = [iniPath = m_env.iniPath] { return loadSettings(iniPath); };
        m_config = new TFrmConfig(m_settings, configLinks, &FrmMain);
        TFrmConfig *FrmConfig = m_config;
        // A password typed into the account page is kept (and stored in the keyring) and reaches a
        // mailbox that waits for it; a changed account or calendar is watched at once.
        FrmConfig->FrmAccounts->OnMailPassword = [this](const MailAccount &account, const QString &password) {
            m_passwords.remember(PasswordKeeper::mailKey(account.user, account.server), password);
            if (m_pim && m_pim->mailSource() && account == m_pim->mailAccountInUse())
                m_pim->mailSource()->setPassword(password);
        };
        FrmConfig->FrmAccounts->OnCalendarPassword = [this](const CalendarAccount &account,
                                                            const QString &password) {
            keepCalendarPassword(account, password);
        };
        FrmConfig->FrmAccounts->OnAccountsChanged = [&FrmMain] { FrmMain.OutlookSourcesChanged(); };
        addAutostartCheckBox(FrmConfig->LMDOfficeButton1, autostartEntryPath(), [&FrmMain] {
            return autostartEntryText(QCoreApplication::applicationFilePath(), FrmMain.StartDir);
        });
        // The box's web log-in and firmware generation: a page of the configuration dialog.
        auto *FrmBoxAccess = new TFrmBoxAccess(m_settings, FrmConfig);
        FrmBoxAccess->addOpenButton(FrmConfig->edtBoxIP);
        FrmBoxAccess->OnPassword = [this](const QString &password) { m_boxLogin->setPassword(password); };
        // Without a CAPI driver the SMS feedback is not offered.
        if (m_sms && m_sms->CapiMissing())
            FrmConfig->chkSmsFeedback->setEnabled(false);
        return FrmConfig;
    };
    links.makeFrmLog = [this, &FrmMain] {
        m_logWindow = new TFrmLog(m_log, &FrmMain);
        return m_logWindow.data();
    };
    links.FrmTelBook = FrmTelBook;
    links.makeFrmBrowser = [this, makeWebView, &FrmMain]() -> QWidget * {
        return new TFrmBrowser(BrowserWindowDeps{&m_settings, makeWebView}, &FrmMain);
    };
    links.makeFrmTimer = [this, &FrmMain]() -> QWidget * {
        auto *FrmTimer = new TFrmTimer(*m_receiver, m_log, FrmMain.StartDir, &FrmMain);
        // The planner fills the timer window, so it lives as long as that window does.
        auto *FrmPlanner = new TFrmPlanner(FrmMain.StartDir, *FrmTimer, FrmTimer);
        FrmTimer->setPlannerOpener([FrmPlanner] { FrmPlanner->exec(); });
        return FrmTimer;
    };
    links.makeFrmZap = [this, makeWebView, &FrmMain]() -> QWidget * {
        ZapWindowDeps zapDeps;
        zapDeps.receiver = m_receiver.get();
        zapDeps.StartDir = FrmMain.StartDir;
        zapDeps.makeWebView = makeWebView;
        return new TFrmZap(std::move(zapDeps), &FrmMain);
    };
    links.makeFrmFtp = [this, &FrmMain]() -> QWidget * {
        return new TFrmFtp(*m_receiver, m_settings, FrmMain.StartDir, &FrmMain);
    };
    links.FrmMail = FrmMail;
    links.hideMailButtons = [FrmMail] { FrmMail->hideTestButtons(); };
    links.FrmSms = FrmSms;
    links.makeSwatForm = [&FrmMain]() -> QWidget * {
        auto *OptionsDlg = new TOptionsDlg(&FrmMain);
        return new TSwatForm(FrmMain.StartDir, *OptionsDlg, &FrmMain);
    };
    links.makeFrmAbout = [&FrmMain]() -> QWidget * {
        auto *FrmAbout = new TFrmAbout(FrmMain.StartDir, &FrmMain);
        FrmAbout->OnActivateError = [FrmAbout](const QString &text) { showErrorBox(FrmAbout, text); };
        return FrmAbout;
    };
    // A set-up with only a mailbox or a calendar has no contacts to import; its start goes on.
    links.importContacts = [this] {
        if (!m_settings.values().ContactsFile.trimmed().isEmpty())
            m_telBook->ReadTelefonnumber();
    };
    FrmMain.attachWindows(std::move(links));
    // The SMS managers register with CAPI once everything they report to exists.
    if (m_env.registerSmsLines)
        FrmSms->Start();
}

void BoxvisorProgram::keepCalendarPassword(const CalendarAccount &account, const QString &password)
{
    const CalendarAddress address = splitCalendarAddress(account.location);
    m_passwords.remember(PasswordKeeper::calendarKey(address.user, address.host), password);
    if (m_pim && m_pim->calendarSource() && account == m_pim->calendarAccountInUse())
        m_pim->calendarSource()->setPassword(password);
}

BoxvisorProgram::~BoxvisorProgram()
{
    m_callSource.reset();
    delete m_sms;
}

TFrmMain &BoxvisorProgram::mainWindow() const
{
    return *m_main;
}

TFrmConfig &BoxvisorProgram::configDialog() const
{
    return *m_main->configDialog();
}

TFrmLog &BoxvisorProgram::logWindow() const
{
    m_main->navWindow(TFrmMain::NavItem::Log);
    return *m_logWindow;
}

TFrmTelBook &BoxvisorProgram::phoneBookWindow() const
{
    return *m_telBook;
}
