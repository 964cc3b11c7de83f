#pragma once

// The main window: the program's spine. It owns what the whole program shares (the message
// timer and balloon, the tray icon, the Outlook source), runs the start-up sequence at its first
// activation, shows the last call and Outlook's state, opens every other window from its
// navigation bar and writes the settings file when the program is ended through it. It does not
// own the other windows (the program entry creates them) nor the call logic, which plugs into
// CapiMonitor1IncomingCall, nor the state it shows: it is the view of the call handler and the
// Outlook watcher (callView, watchView), and the start context records its start-up.

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "callnotify/call_handler.h"
#include "callnotify/phone_book.h"
#include "outlook/outlook_watcher.h"
#include "settings/settings_file.h"

class ActivityLog;
class LiveSettings;
class Outlook;
class PeriodicTimer;
class QAbstractButton;
class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class QToolBox;
class StartContext;
class TFrmConfig;
class TFrmLog;
class TMssgHint;

// What the main window needs from the moment it is created.
struct MainWindowDeps
{
    // The configured values; the main window loads them from the settings file and saves them.
    LiveSettings *settings = nullptr;
    // The start folder, and where the start-up sequence records that it has run.
    StartContext *start = nullptr;
    ActivityLog *log = nullptr;
    QString iniPath;
    // Chooses the Outlook source from the settings just loaded; nullptr or unset means none.
    std::function<std::unique_ptr<Outlook>(const ConfigSettings &)> makeOutlook;
    // Starts the call monitor (controller 1, no reject time-out); its result is not examined.
    std::function<void()> startCallMonitor;
    // Asks the application to end once the current handler has returned.
    std::function<void()> terminate;
};

// The other windows, known once they all exist (the main window is created first). A window
// with nothing to do before it is opened may be left empty and given a make function instead:
// the main window makes it when it is first opened and keeps it. Most sessions never open most
// of them, and every window made at start adds to the memory the program starts with.
struct MainWindowLinks
{
    TFrmConfig *FrmConfig = nullptr;
    std::function<TFrmConfig *()> makeFrmConfig;
    TFrmLog *FrmLog = nullptr;
    std::function<TFrmLog *()> makeFrmLog;
    QWidget *FrmTelBook = nullptr;
    QWidget *FrmBrowser = nullptr;
    std::function<QWidget *()> makeFrmBrowser;
    QWidget *FrmTimer = nullptr;
    std::function<QWidget *()> makeFrmTimer;
    QWidget *FrmZap = nullptr;
    std::function<QWidget *()> makeFrmZap;
    QWidget *FrmFtp = nullptr;
    std::function<QWidget *()> makeFrmFtp;
    QWidget *FrmMail = nullptr;
    QWidget *FrmSms = nullptr;
    QWidget *SwatForm = nullptr;
    std::function<QWidget *()> makeSwatForm;
    QWidget *FrmAbout = nullptr;
    std::function<QWidget *()> makeFrmAbout;
    // Hides the mail window's "Read new Mails" and "Suche" buttons.
    std::function<void()> hideMailButtons;
    // The phone book's Refresh: imports the contacts of the Outlook source.
    std::function<void()> importContacts;
};

class TFrmMain final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmMain)

public:
    enum class NavItem
    {
        TelBook,
        Browser,
        Timer,
        Zap,
        Ftp,
        Mail,
        Sms,
        Config,
        Game,
        Log,
        About
    };

    explicit TFrmMain(MainWindowDeps deps, QWidget *parent = nullptr);
    ~TFrmMain() override;

    void attachWindows(MainWindowLinks links);

    // Runs the start-up sequence once; returns at once when start-up is done. Throws when a step
    // fails, leaving the start context's started false so that the next activation runs it again.
    void FormActivate();
    // Writes every key to the settings file; throws FileError naming the file.
    void SaveIni();
    // The exit button: save, minimise, end. A failed save keeps the program open.
    void exitClicked();
    void AppDeactivate();
    void TrayClick();
    // Timer1's timeout: the message timer handler, once set, hides the balloon and resets the labels.
    void Timer1Timer();
    // Calls arrive here from the call monitor; the call handler, once set, does the work.
    void CapiMonitor1IncomingCall(const QString &calling, const QString &called, int cip);
    // Connects to the Outlook source and starts watching it (set by the watcher).
    void ConectOutlook();
    // The mailbox or calendar settings changed after the start-up: a source configured only now
    // makes Outlook installed, so its watch options become available, and a watch that is on
    // starts on the new sources.
    void OutlookSourcesChanged();

    void setIncomingCallHandler(std::function<void(const QString &, const QString &, int)> handler);
    void setMessageTimerHandler(std::function<void()> handler);
    void setConectOutlookHandler(std::function<void()> handler);

    // The window an item opens; one with a make function is made here on first use and kept.
    QWidget *navWindow(NavItem item);
    // The configuration dialog, made here on first use; it shows which options this run offers.
    TFrmConfig *configDialog();
    // The timer window, made here on first use (the mail commands need it too).
    QWidget *timerWindow() { return navWindow(NavItem::Timer); }

    // The window an item opens, modal except the log.
    void openNavItem(NavItem item);

    // The window's status parts as the call handler and the Outlook watcher see them: the call
    // and Outlook labels, the balloon, Timer1 and TimerMsgOutlook. The parts that belong to
    // other windows (the phone book's search field, the mail window's grid) are left unset.
    CallView callView();
    WatchView watchView();
    // The progress bar, shown during a contacts import.
    ImportProgress importProgress();
    // The CAPI driver is missing: the SMS button goes off and the call labels say so.
    void showCapiMissing();

    Outlook *outlook() const { return m_outlook.get(); }
    ActivityLog &log() const { return *m_deps.log; }
    const MainWindowLinks &windows() const { return m_links; }
    bool isTrayActive() const { return m_trayActive; }
    // The status bar's lock-key and clock texts, refreshed every second.
    QString clockText() const;

signals:
    // TimerMsgOutlook's wait for more new mail has ended.
    void mailWaitElapsed();
    // The hidden test buttons "count Inbox" and "Timer Mail".
    void countInboxClicked();
    void timerMailClicked();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void FormCreate();
    void activationReached();
    void buildControls();
    QWidget *buildNavigationBar();
    void updateStatusBar();
    void loadGatewayList();
    void showWindow(QWidget *window, bool modal);
    void showOfferedOptions();
    bool started() const;
    QAbstractButton *navButton(NavItem item) const;

    QToolBox *ButtonBar;
    QLabel *lblrufnummer;
    QLabel *lblTime;
    QLabel *lblMsn;
    QLabel *lblUnreadMails;
    QLabel *lblReminder;
    QLabel *lblUnreadMailTime;
    QPushButton *Button1;
    QPushButton *Button2;
    QPushButton *LMDOfficeButton1;
    QProgressBar *pb1;
    PeriodicTimer *Timer1;
    PeriodicTimer *TimerMsgOutlook;
    TMssgHint *MssgHint;
    QSystemTrayIcon *Tray;

    MainWindowDeps m_deps;
    LiveSettings &m_settings;
    MainWindowLinks m_links;
    std::unique_ptr<Outlook> m_outlook;
    std::function<void(const QString &, const QString &, int)> m_incomingCallHandler;
    std::function<void()> m_messageTimerHandler;
    std::function<void()> m_conectOutlookHandler;
    std::vector<QAbstractButton *> m_navButtons;
    QLabel *m_clock;
    QLabel *m_num;
    QLabel *m_scroll;
    QLabel *m_caps;
    QTimer *m_clockTimer;
    bool m_trayActive = false;
    bool m_inFormActivate = false;
    bool m_activationArmed = true;
    bool m_terminating = false;
    bool m_settingsLoaded = false;
    // Options this run does not offer: the watch options without an Outlook source, the mail
    // filter without its contacts. The configuration dialog shows them disabled.
    bool m_watchOptionsOff = false;
    bool m_mailFilterOff = false;
    bool m_shownOnce = false;
    bool m_painted = false;
    bool m_activationPending = false;
};
