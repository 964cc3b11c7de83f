#pragma once

// The Outlook watcher: connects the configured sources, collects new-mail events for the
// TimerMsgOutlook wait, runs the mail check (the mail window's listing, then the summary to the
// TV) and sends reminders to the TV at once. It holds no window and no timer: the main window's
// labels, balloon, Timer1 and TimerMsgOutlook are reached through WatchView, the box through
// showMessage; the configured values are read from the live settings at the moment of use. It keeps
// the count of new mails waiting for the check and whether the last listing failed to read them.

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

#include "outlook/mail_notifier.h"

class ActivityLog;
class LiveSettings;
class Outlook;

// The mails waiting for the next check: how many arrived, and whether the mail window's
// listing could read none of those it read.
struct MailState
{
    int newMailCount = 0;
    bool readFailed = false;

    bool operator==(const MailState &) const = default;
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

class OutlookWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutlookWatcher)

public:
    OutlookWatcher(const LiveSettings &settings, WatchDeps deps, QObject *parent = nullptr);
    void setView(WatchView view) { m_view = std::move(view); }

    const MailState &mailState() const { return m_state; }
    int newMailCount() const { return m_state.newMailCount; }
    bool mailReadFailed() const { return m_state.readFailed; }
    // The start-up clears the state; the mail window's listing marks a failed read.
    void setMailState(const MailState &state);
    void setNewMailCount(int count) { setMailState(MailState{count, m_state.readFailed}); }
    void markMailReadFailed() { setMailState(MailState{m_state.newMailCount, true}); }

    // Connects the configured sources; their events come here from then on. Sources that are
    // not configured are not watched. Throws when a configured source refuses.
    void ConectOutlook();
    void OutlookApplication1NewMail();
    void TimerMsgOutlookTimer();
    void CheckEmailForExchange();
    void ReadEmail();
    void OutlookApplication1Reminder(const QString &itemText);
    // The main window's hidden test buttons: "count Inbox" counts two new mails, "Timer Mail"
    // runs the mail check a second from now.
    void pretendTwoNewMails();
    void checkMailInASecond();

signals:
    void mailStateChanged(const MailState &state);

private:
    void sendMessage(const BoxMessage &message);
    void log(const QString &text);
    QString now() const;

    const LiveSettings &m_settings;
    WatchDeps m_deps;
    MailState m_state;
    WatchView m_view;
};
