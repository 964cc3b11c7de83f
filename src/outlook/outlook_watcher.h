#pragma once

// The Outlook watcher: connects the configured sources, collects new-mail events for the
// TimerMsgOutlook wait, runs the mail check (the mail window's listing, then the summary to the
// TV) and sends reminders to the TV at once. It holds no window and no timer: the main window's
// labels, balloon, Timer1 and TimerMsgOutlook are reached through WatchView, the box through
// showMessage; the configured values are read from the live settings at the moment of use.

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

#include "outlook/mail_notifier.h"

class ActivityLog;
class LiveSettings;
class Outlook;

// The main window's shared state.
struct WatchState
{
    int &NewMailCount;
    bool &MailReadFailed;
};

// The window side; unset members are skipped.
struct WatchView
{
    std::function<void(bool)> setTimerMsgOutlookEnabled;
    std::function<void(int)> setTimerMsgOutlookInterval; // milliseconds
    std::function<void()> enableTimer1;
    std::function<void(const QPoint &, const QString &)> showBalloon;
    std::function<void(const QString &)> setUnreadMails;
    std::function<void(const QString &)> setUnreadMailTime;
    std::function<void(const QString &)> setReminder;
    // The mail window: MailToGrid, then its grid's data rows.
    std::function<void()> mailToGrid;
    std::function<QList<mailnotify::SummaryRow>()> mailRows;
    // Column 3 of the phone book's rows.
    std::function<QStringList()> phoneBookNames;
};

struct WatchDeps
{
    std::function<Outlook *()> outlook;
    // Shows a message on the TV; throws TransferError. A message the box refused or never got
    // is logged with its cause and the handling goes on.
    std::function<void(const BoxMessage &message)> showMessage;
    // Ends the HTTP connection (also when nothing was sent).
    std::function<void()> closeBox;
    ActivityLog *log = nullptr;
    // Runs a handler of a source's event (a reminder); the program shows what it throws in the
    // error box, since nobody else would catch it. Unset: the handler runs as it is.
    std::function<void(const std::function<void()> &)> runEvent;
};

class OutlookWatcher
{
public:
    OutlookWatcher(const LiveSettings &settings, WatchDeps deps, WatchState state);
    void setView(WatchView view) { m_view = std::move(view); }

    // Connects the configured sources; their events come here from then on. Sources that are
    // not configured are not watched. Throws when a configured source refuses.
    void ConectOutlook();
    void OutlookApplication1NewMail();
    void TimerMsgOutlookTimer();
    void CheckEmailForExchange();
    void ReadEmail();
    void OutlookApplication1Reminder(const QString &itemText);
    void Button1Click();
    void Button2Click();

private:
    void sendMessage(const BoxMessage &message);
    void log(const QString &text);
    QString now() const;

    const LiveSettings &m_settings;
    WatchDeps m_deps;
    WatchState m_state;
    WatchView m_view;
};
