#include "app/ui/program.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>

#include "app/ui/frm_accounts.h"
#include "app/ui/frm_config.h"
#include "app/ui/frm_log.h"
#include "app/ui/frm_main.h"
#include "box/box_module.h"
#include "boxtools/box_login.h"
#include "boxtools/box_requests.h"
#include "boxtools/ui/frm_box_access.h"
#include "boxtools/ui/frm_browser.h"
#include "boxtools/ui/frm_ftp.h"
#include "boxtools/ui/frm_zap.h"
#include "callnotify/ui/frm_tel_book.h"
#include "callmonitor/call_mute.h"
#include "callmonitor/call_source_switch.h"
#include "callmonitor/router_module.h"
#include "callmonitor/ui/frm_call_source.h"
#include "capi/capi_binding.h"
#include "capi/capi_call_source.h"
#include "common/error.h"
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

BoxvisorProgram::BoxvisorProgram(ProgramEnvironment env)
    : m_env(std::move(env)), m_start(QDir::currentPath()),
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
    deps.start = &m_start;
    deps.log = &m_log;
    deps.iniPath = m_env.iniPath;
    if (m_env.startCallMonitor) {
        deps.startCallMonitor = m_env.startCallMonitor;
    } else {
        // The CAPI library takes its line once per process, before its first call (the call
        // monitor and the SMS lines both use it): a router's CAPI over TCP comes from the file now.
        m_startChoice = CallSourceChoice::from(loadSettings(m_env.iniPath, UnreadableValues::Quiet));
        if (m_startChoice.kind == CallSourceChoice::Kind::RouterCapi)
            SetCapiRemote({QByteArrayLiteral("fritzbox"), m_startChoice.host.toUtf8(), m_startChoice.port});
        // The call source the settings choose (the CAPI call monitor by default); its calls go to
        // the call handler once that exists. It is stopped before any window goes away.
        m_callSources = std::make_unique<CallSourceSwitch>(
            m_settings, [this](const CallSourceChoice &choice) { return makeCallSource(choice); });
        QObject::connect(m_callSources.get(), &CallSourceSwitch::statusTextChanged,
                         [](const QString &text) { qCInfo(lcApp) << "call source:" << text; });
        deps.startCallMonitor = [this] { m_callSources->start(m_startChoice); };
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
        *m_box, [this] { return boxFirmwareOf(m_settings.values().BoxFirmware); }, m_start.startDir());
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

    // The main window's call labels, balloon and Timer1 and the phone book's search field are the
    // call handler's view; incoming calls and Timer1's timeout go to the handler.
    m_callHandler = std::make_unique<CallHandler>(m_settings, m_phoneBook, *m_receiver, m_log);
    CallHandler &callHandler = *m_callHandler;
    CallView callView = FrmMain.callView();
    callView.setFindNumber = [this](const QString &number) {
        if (m_telBook)
            m_telBook->setFindNumber(number);
    };
    callHandler.setView(std::move(callView));
    FrmMain.setIncomingCallHandler([&callHandler](const QString &calling, const QString &called, int cip) {
        callHandler.CapiMonitor1IncomingCall(calling, called, cip);
    });
    FrmMain.setMessageTimerHandler([&callHandler] { callHandler.Timer1Timer(); });
    if (m_callSources) {
        m_callHandler->setSource(m_callSources->source());
        CallMute::Box muteBox;
        muteBox.enabled = [this] { return m_settings.values().MuteDuringCall; };
        muteBox.announced = [this](const IncomingCall &call) {
            return m_settings.values().ChkAktive && m_callHandler->passesMsnFilter(call.calledNumber);
        };
        // The level the box tells, else the one the zap window set last.
        muteBox.currentLevel = [this]() -> std::optional<int> {
            try {
                if (const std::optional<int> level = m_receiver->volume())
                    return level;
            } catch (const BoxvisorError &error) {
                qCInfo(lcCallNotify) << "box volume not read:" << error.message();
            }
            return m_zapVolume;
        };
        muteBox.setLevel = [this](int level) {
            try {
                m_receiver->setVolume(level);
            } catch (const BoxvisorError &error) {
                m_log.add(QStringLiteral("Volume %1 not set: ").arg(level) + error.message() +
                          QStringLiteral("  "));
            }
        };
        m_callMute = std::make_unique<CallMute>(std::move(muteBox));
        m_callMute->setSource(m_callSources->source());
        QObject::connect(m_callSources.get(), &CallSourceSwitch::sourceChanged, [this](CallSource *source) {
            m_callHandler->setSource(source);
            if (m_callMute)
                m_callMute->setSource(source);
        });
        // The source and its state, in the status bar.
        auto *lblCallSource = new QLabel(m_callSources->statusText(), &FrmMain);
        lblCallSource->setObjectName(QStringLiteral("lblCallSource"));
        FrmMain.statusBar()->addPermanentWidget(lblCallSource);
        QObject::connect(m_callSources.get(), &CallSourceSwitch::statusTextChanged, lblCallSource,
                         &QLabel::setText);
    }

    TelBookDeps telBookDeps;
    telBookDeps.phoneBook = &m_phoneBook;
    telBookDeps.callHandler = m_callHandler.get();
    telBookDeps.outlook = [&FrmMain] { return FrmMain.outlook(); };
    telBookDeps.progress = FrmMain.importProgress();
    telBookDeps.showError = showErrorBox;
    m_telBook = new TFrmTelBook(m_settings, telBookDeps, &FrmMain);
    TFrmTelBook *FrmTelBook = m_telBook;

    // The timer window is made when it is first opened; the data folders that downloads go to
    // are made at start all the same.
    runGuarded(&FrmMain, [this] { TimerFolders(m_start.startDir()).ensureExist(); });
    // The SMS sender lives from the start (the mail commands send without the window); the SMS
    // window is its view.
    m_smsSender = std::make_unique<SmsSender>(m_settings);
    SmsWindowDeps smsDeps;
    smsDeps.showError = showErrorBox;
    smsDeps.logLine = [this](const QString &line) { m_log.addRaw(line); };
    smsDeps.capiMissing = [this] {
        m_main->showCapiMissing();
        if (m_config)
            m_config->offerSmsFeedback(false);
    };
    m_sms = new TFrmSms(m_settings, *m_smsSender, std::move(smsDeps), &FrmMain);
    TFrmSms *FrmSms = m_sms;

    MailWindowDeps mailDeps;
    mailDeps.outlook = [&FrmMain] { return FrmMain.outlook(); };
    // The watcher is made below; the mail window reaches it only while the program runs.
    mailDeps.newMailCount = [this] { return m_watcher->newMailCount(); };
    mailDeps.mailReadFailed = [this] { m_watcher->markMailReadFailed(); };
    mailDeps.timerWindow = [&FrmMain] { return qobject_cast<TFrmTimer *>(FrmMain.timerWindow()); };
    // The feedback's outcome arrives when its call has ended; by then the mail window exists.
    auto mailWindow = std::make_shared<QPointer<TFrmMail>>();
    mailDeps.sendSms = [this, mailWindow] {
        m_smsSender->sendMessageText([mailWindow](const SmsOutcome &outcome) {
            if (*mailWindow)
                (*mailWindow)->SmsFeedbackDone(outcome.Sent, outcome.Reason);
        });
    };
    mailDeps.log = &m_log;
    mailDeps.StartDir = m_start.startDir();
    auto *FrmMail = new TFrmMail(m_settings, std::move(mailDeps), &FrmMain);
    *mailWindow = FrmMail;

    // The Outlook watcher: new mail, the mail check and reminders, on the main window's timers.
    WatchDeps watchDeps;
    watchDeps.outlook = [&FrmMain] { return FrmMain.outlook(); };
    watchDeps.showMessage = [this](const BoxMessage &message) { m_receiver->showMessage(message); };
    watchDeps.log = &m_log;
    watchDeps.runEvent = [&FrmMain](const std::function<void()> &handler) { runGuarded(&FrmMain, handler); };
    m_watcher = std::make_unique<OutlookWatcher>(m_settings, std::move(watchDeps));
    OutlookWatcher &watcher = *m_watcher;
    WatchView watchView = FrmMain.watchView();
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
    QObject::connect(&FrmMain, &TFrmMain::mailWaitElapsed, &FrmMain,
                     [&FrmMain, &watcher] { runGuarded(&FrmMain, [&watcher] { watcher.TimerMsgOutlookTimer(); }); });
    QObject::connect(&FrmMain, &TFrmMain::countInboxClicked, &FrmMain, [&watcher] { watcher.pretendTwoNewMails(); });
    QObject::connect(&FrmMain, &TFrmMain::timerMailClicked, &FrmMain, [&watcher] { watcher.checkMailInASecond(); });
    // A run starts with no caller and no mail waiting, once its start-up is done.
    QObject::connect(&m_start, &StartContext::startedChanged, &FrmMain, [&callHandler, &watcher](bool started) {
        if (!started)
            return;
        callHandler.setCaller(Caller{QString(), QString(), callHandler.calledNumber()});
        watcher.setMailState(MailState{});
    });

    // The windows that have nothing to do before they are opened are made at their first opening.
    MainWindowLinks links;
    // Every reader takes the configured values from the live settings, so the configuration
    // dialog, the largest window, is made when it is first opened too.
    links.makeFrmConfig = [this, &FrmMain] {
        ConfigDialogLinks configLinks;
        configLinks.messageView = FrmMain.callView();
        configLinks.started = [this] { return m_start.started(); };
        configLinks.conectOutlook = [&FrmMain] { FrmMain.ConectOutlook(); };
        configLinks.readSettingsFile = [iniPath = m_env.iniPath] { return loadSettings(iniPath); };
        // A password typed into the account page is kept (and stored in the keyring) and reaches a
        // mailbox that waits for it; a changed account or calendar is watched at once.
        configLinks.mailPassword = [this](const MailAccount &account, const QString &password) {
            m_passwords.remember(PasswordKeeper::mailKey(account.user, account.server), password);
            if (m_pim && m_pim->mailSource() && account == m_pim->mailAccountInUse())
                m_pim->mailSource()->setPassword(password);
        };
        configLinks.calendarPassword = [this](const CalendarAccount &account, const QString &password) {
            keepCalendarPassword(account, password);
        };
        configLinks.accountsChanged = [&FrmMain] { FrmMain.OutlookSourcesChanged(); };
        configLinks.besideCloseButton = [this](QWidget *closeButton) {
            addAutostartCheckBox(closeButton, autostartEntryPath(), [this] {
                return autostartEntryText(QCoreApplication::applicationFilePath(), m_start.startDir());
            });
        };
        // The box's web log-in and firmware generation: a page of the configuration dialog.
        configLinks.besideBoxAddress = [this](QWidget *boxAddress) {
            auto *FrmBoxAccess = new TFrmBoxAccess(m_settings, boxAddress->window());
            FrmBoxAccess->addOpenButton(boxAddress);
            FrmBoxAccess->OnPassword = [this](const QString &password) { m_boxLogin->setPassword(password); };
        };
        // Where calls come from: a page opened beside the MSN.
        configLinks.besideMsn = [this](QWidget *msn) {
            (new TFrmCallSource(m_settings, msn->window()))->addOpenButton(msn);
        };
        m_config = new TFrmConfig(m_settings, configLinks, &FrmMain);
        TFrmConfig *FrmConfig = m_config;
        // Without a CAPI driver the SMS feedback is not offered.
        if (m_sms && m_sms->CapiMissing())
            FrmConfig->offerSmsFeedback(false);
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
        auto *FrmTimer = new TFrmTimer(*m_receiver, m_log, m_start.startDir(), &FrmMain);
        // The planner fills the timer window, so it lives as long as that window does.
        auto *FrmPlanner = new TFrmPlanner(m_start.startDir(), *FrmTimer, FrmTimer);
        FrmTimer->setPlannerOpener([FrmPlanner] { FrmPlanner->exec(); });
        return FrmTimer;
    };
    links.makeFrmZap = [this, makeWebView, &FrmMain]() -> QWidget * {
        ZapWindowDeps zapDeps;
        zapDeps.receiver = m_receiver.get();
        zapDeps.StartDir = m_start.startDir();
        zapDeps.makeWebView = makeWebView;
        auto *FrmZap = new TFrmZap(std::move(zapDeps), &FrmMain);
        QObject::connect(FrmZap, &TFrmZap::volumeChanged, FrmZap, [this](int level) { m_zapVolume = level; });
        return FrmZap;
    };
    links.makeFrmFtp = [this, &FrmMain]() -> QWidget * {
        return new TFrmFtp(*m_receiver, m_settings, m_start.startDir(), &FrmMain);
    };
    links.FrmMail = FrmMail;
    links.hideMailButtons = [FrmMail] { FrmMail->hideTestButtons(); };
    links.FrmSms = FrmSms;
    links.makeSwatForm = [this, &FrmMain]() -> QWidget * {
        auto *OptionsDlg = new TOptionsDlg(&FrmMain);
        return new TSwatForm(m_start.startDir(), *OptionsDlg, &FrmMain);
    };
    links.makeFrmAbout = [this, &FrmMain]() -> QWidget * {
        auto *FrmAbout = new TFrmAbout(m_start.startDir(), &FrmMain);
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
        m_smsSender->Start();
}

void BoxvisorProgram::keepCalendarPassword(const CalendarAccount &account, const QString &password)
{
    const CalendarAddress address = splitCalendarAddress(account.location);
    m_passwords.remember(PasswordKeeper::calendarKey(address.user, address.host), password);
    if (m_pim && m_pim->calendarSource() && account == m_pim->calendarAccountInUse())
        m_pim->calendarSource()->setPassword(password);
}

std::unique_ptr<CallSource> BoxvisorProgram::makeCallSource(const CallSourceChoice &choice)
{
    if (choice.kind == CallSourceChoice::Kind::RouterMonitor) {
        std::unique_ptr<CallSource> source = makeRouterCallSource();
        QObject::connect(source.get(), &CallSource::problem,
                         [this](const QString &text) { m_log.add(text + QStringLiteral("  ")); });
        // Outgoing calls are only logged: the TV shows the calls that come in.
        QObject::connect(source.get(), &CallSource::outgoingCall,
                         [this](const QString &number, const QString &ownNumber) {
                             m_log.add(QStringLiteral("Outgoing Call ... Number : ") + number +
                                       QStringLiteral("  MSN : ") + ownNumber + QStringLiteral("  "));
                         });
        startRouterCallSource(*source, choice.host, choice.port);
        return source;
    }
    const bool overRouter = choice.kind == CallSourceChoice::Kind::RouterCapi;
    const bool sameLine =
        overRouter == (m_startChoice.kind == CallSourceChoice::Kind::RouterCapi) &&
        (!overRouter || (choice.host == m_startChoice.host && choice.port == m_startChoice.port));
    if (!sameLine)
        m_log.add(QStringLiteral(
            "The CAPI line (ISDN card or router) changes at the next start of the program.  "));
    auto source = std::make_unique<CapiCallSource>();
    source->setSkipInternalCallers(overRouter);
    if (!source->start(static_cast<quint32>(choice.controller), 0) && overRouter && sameLine)
        m_log.add(routerCapiClosedText(choice.host, choice.port) + QStringLiteral("  "));
    return source;
}

BoxvisorProgram::~BoxvisorProgram()
{
    // A TV muted for a call gets its volume back before anything goes.
    m_callMute.reset();
    m_callSources.reset();
    // The SMS window stops reporting the sender, which then releases its lines.
    delete m_sms;
    m_smsSender.reset();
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
