#pragma once

// The program's parts and their wiring: the main window first, then every other window, the call
// handling, the Outlook watcher and the passwords, joined as the program runs them. The program
// entry makes one; the window tests make one too, with test peers in the environment.

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "callmonitor/call_source_switch.h"
#include "app/start_context.h"
#include "callnotify/call_handler.h"
#include "callnotify/phone_book.h"
#include "common/activity_log.h"
#include "outlook/mail_source.h"
#include "outlook/outlook_watcher.h"
#include "secrets/password_keeper.h"
#include "settings/live_settings.h"

class BoxClient;
class BoxLoginKeeper;
class CallMute;
class CallSource;
class CallSourceSwitch;
class Outlook;
class PimOutlook;
class Receiver;
class SmsSender;
class TFrmConfig;
class TFrmLog;
class TFrmMain;
class TFrmSms;
class TFrmTelBook;

// What the program takes from where it runs; an empty field means the program's own part.
struct ProgramEnvironment
{
    // The settings file.
    QString iniPath;
    // The box client; none: the libcurl module's client for the configured box address.
    BoxClient *box = nullptr;
    // Chooses the Outlook source from the settings loaded at start-up; none: the
    // personal-information layer on the configured contacts file, mailbox and calendar.
    std::function<std::unique_ptr<Outlook>(const ConfigSettings &)> makeOutlook;
    // Starts listening for calls; none: the call source the settings choose.
    std::function<void()> startCallMonitor;
    // The SMS lines register with CAPI once everything exists (tests without an exchange don't).
    bool registerSmsLines = true;
    // Ends the program; none: the application quits once the current handler has returned.
    std::function<void()> terminate;
    // Where the passwords are kept beyond this run; none: the desktop keyring.
    PasswordKeeper::StoreFactory makeSecretStore;
};

class BoxvisorProgram final
{
    Q_DISABLE_COPY_MOVE(BoxvisorProgram)

public:
    explicit BoxvisorProgram(ProgramEnvironment env);
    // The CAPI applications (monitor, SMS lines) are released while every window still exists.
    ~BoxvisorProgram();

    TFrmMain &mainWindow() const;
    // The configuration dialog is made when it is first opened, or here.
    TFrmConfig &configDialog() const;
    // The log window is made when it is first opened, or here.
    TFrmLog &logWindow() const;
    TFrmTelBook &phoneBookWindow() const;
    CallHandler &callHandler() const { return *m_callHandler; }
    OutlookWatcher &outlookWatcher() const { return *m_watcher; }
    const StartContext &startContext() const { return m_start; }
    LiveSettings &settings() { return m_settings; }
    ActivityLog &log() { return m_log; }
    PasswordKeeper &passwords() { return m_passwords; }

private:
    // A calendar address's password, taken out of the settings: kept, and given to the running
    // calendar source when it is the one for that address.
    void keepCalendarPassword(const CalendarAccount &account, const QString &password);
    // A started source of the chosen kind.
    std::unique_ptr<CallSource> makeCallSource(const CallSourceChoice &choice);

    ProgramEnvironment m_env;
    StartContext m_start;
    ActivityLog m_log;
    LiveSettings m_settings;
    PhoneBook m_phoneBook;
    std::unique_ptr<BoxClient> m_ownBox;
    BoxClient *m_box = nullptr;
    // The box as windows and core classes use it, over m_box.
    std::unique_ptr<Receiver> m_receiver;
    std::unique_ptr<CallSourceSwitch> m_callSources; // none when the environment starts the call monitor
    // The source the settings file chose at start; the CAPI library's line for this run (it
    // takes one per process).
    CallSourceChoice m_startChoice;
    // Passwords (the mailbox's, a calendar address's, the box's log-in) come from this run's memory, the keyring or the
    // user; one keeper, so that a keyring found missing or silent is given up once for the run.
    PasswordKeeper m_passwords;
    PimOutlook *m_pim = nullptr;
    std::unique_ptr<TFrmMain> m_main;
    QPointer<TFrmConfig> m_config;
    std::unique_ptr<BoxLoginKeeper> m_boxLogin;
    QPointer<TFrmLog> m_logWindow;
    QPointer<TFrmTelBook> m_telBook;
    std::unique_ptr<SmsSender> m_smsSender;
    QPointer<TFrmSms> m_sms;
    std::unique_ptr<CallHandler> m_callHandler;
    std::unique_ptr<OutlookWatcher> m_watcher;
    // The TV muted during an answered call; the volume the zap window last set, if it did.
    std::unique_ptr<CallMute> m_callMute;
    std::optional<int> m_zapVolume;
};
