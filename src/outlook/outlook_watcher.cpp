/*
 * Carries out the watcher's work through the injected WatchDeps and WatchView callbacks.
 * ConectOutlook hooks the source's new-mail and reminder events; new mails raise the count in
 * MailState. The timer handler runs the check (the Exchange count or the mail window's listing),
 * sends the summary and zeroes the count. Each state change goes through setMailState.
 */
#include "outlook/outlook_watcher.h"

#include "common/activity_log.h"
#include "common/error.h"
#include "outlook/outlook_interface.h"
#include "settings/live_settings.h"

#include <QLocale>
#include <QTime>

namespace {
template<typename F, typename... A>
void call(const F &f, A &&...args)
{
    if (f)
        f(std::forward<A>(args)...);
}
} // namespace

OutlookWatcher::OutlookWatcher(const LiveSettings &settings, WatchDeps deps, QObject *parent)
    : QObject(parent), m_settings(settings), m_deps(std::move(deps))
{
}

void OutlookWatcher::setMailState(const MailState &state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit mailStateChanged(m_state);
}

void OutlookWatcher::log(const QString &text)
{
    if (m_deps.log)
        m_deps.log->add(text);
}

QString OutlookWatcher::now() const
{
    return QLocale::system().toString(QTime::currentTime(), QStringLiteral("HH:mm:ss"));
}

void OutlookWatcher::ConectOutlook()
{
    Outlook *outlook = m_deps.outlook ? m_deps.outlook() : nullptr;
    if (!outlook)
        throw BoxvisorError(QStringLiteral("Outlook ist nicht installiert (keine Quelle eingerichtet)."));
    // Read before connect, so the displayInbox decision rests on the state before this call.
    const bool wasRunning = outlook->isRunning();
    outlook->OnNewMail = [this] { OutlookApplication1NewMail(); };
    // When runEvent is set, reminders go through it, so whatever the handler throws reaches the
    // program's error box.
    outlook->OnReminder = [this](const QString &text) {
        if (m_deps.runEvent)
            m_deps.runEvent([this, &text] { OutlookApplication1Reminder(text); });
        else
            OutlookApplication1Reminder(text);
    };
    outlook->connect();
    // Showing the inbox has no counterpart for a mailbox on a server; the call does nothing.
    if (!wasRunning)
        outlook->displayInbox();
}

void OutlookWatcher::OutlookApplication1NewMail()
{
    // The timer is switched off around the increment and then on again, so each arriving mail also
    // re-enables TimerMsgOutlook, even if it was off before.
    call(m_view.setTimerMsgOutlookEnabled, false);
    setNewMailCount(m_state.newMailCount + 1);
    call(m_view.setTimerMsgOutlookEnabled, true);
}

void OutlookWatcher::TimerMsgOutlookTimer()
{
    log(QStringLiteral("Start Procedure MsgOutlookTimer ... "));
    Outlook *outlook = m_deps.outlook ? m_deps.outlook() : nullptr;
    if (outlook)
        outlook->suspendConfirmation(false);
    if (m_settings.values().XChangeSupport) {
        log(QStringLiteral("Exchange Supprort Enabled...  "));
        call(m_view.setTimerMsgOutlookEnabled, false);
        CheckEmailForExchange();
        call(m_view.mailToGrid);
        // The summary is skipped when the last listing marked a failed read; the count is still
        // reset to 0 below.
        if (!m_state.readFailed)
            ReadEmail();
        setNewMailCount(0);
    } else {
        log(QStringLiteral("Exchange Supprort Disabled...  "));
        call(m_view.setTimerMsgOutlookEnabled, false);
        call(m_view.mailToGrid);
        if (!m_state.readFailed)
            ReadEmail();
        call(m_view.setUnreadMails, QString::number(m_state.newMailCount));
        call(m_view.setUnreadMailTime, now());
        setNewMailCount(0);
    }
    // Clears readFailed and keeps the count, which setNewMailCount has just set to 0, so the next
    // check starts fresh.
    setMailState(MailState{m_state.newMailCount, false});
    if (outlook)
        outlook->suspendConfirmation(true);
    log(QStringLiteral("End Procedure MsgOutlookTimer ... "));
}

void OutlookWatcher::CheckEmailForExchange()
{
    Outlook *outlook = m_deps.outlook ? m_deps.outlook() : nullptr;
    if (!outlook)
        throw BoxvisorError(QStringLiteral("Outlook ist nicht installiert (keine Quelle eingerichtet)."));
    // In Exchange mode the source's unread count replaces whatever the new-mail events had
    // counted.
    const int unread = outlook->unreadItemCount();
    const ConfigSettings &s = m_settings.values();
    if (s.ChkMsgOnPC)
        call(m_view.showBalloon, QPoint(s.edtSpinX, s.edtSpinY), mailnotify::exchangeBalloonText(unread));
    setNewMailCount(unread);
    call(m_view.enableTimer1);
    call(m_view.setUnreadMails, QString::number(unread));
    call(m_view.setUnreadMailTime, now());
}

void OutlookWatcher::sendMessage(const BoxMessage &message)
{
    try {
        m_deps.showMessage(message);
    } catch (const BoxvisorError &error) {
        // Mail checks and reminders come in the background: an error box for each would pile
        // up while the box is away, so the log names the cause and the check goes on.
        log(messageNotSentLine(message, error.message()));
    }
}

void OutlookWatcher::ReadEmail()
{
    log(QStringLiteral("Start Procedure ReadEMail ... "));
    const ConfigSettings &s = m_settings.values();
    const QList<mailnotify::SummaryRow> rows = m_view.mailRows ? m_view.mailRows() : QList<mailnotify::SummaryRow>{};
    const QStringList names = s.ChkeMaiFilter && m_view.phoneBookNames ? m_view.phoneBookNames() : QStringList{};
    // With the filter off, the phone book is not read and names stays empty. The message is built
    // even when chkWatchMail is off, and closeBox runs in either case.
    const BoxMessage message = mailnotify::mailSummaryMessage(rows, s.ChkeMaiFilter, names, s.EdtTime.boxText());
    if (s.chkWatchMail)
        sendMessage(message);
    call(m_view.enableTimer1);
    call(m_deps.closeBox);
}

void OutlookWatcher::OutlookApplication1Reminder(const QString &itemText)
{
    const ConfigSettings &s = m_settings.values();
    // With reminders switched off, the event is ignored entirely: no message, no closeBox and no
    // label.
    if (!s.chkWatchReminder)
        return;
    sendMessage(mailnotify::reminderMessage(itemText, s.EdtTime.boxText()));
    call(m_deps.closeBox);
    call(m_view.setUnreadMailTime, now());
    call(m_view.setReminder, mailnotify::reminderLabel(itemText));
}

void OutlookWatcher::pretendTwoNewMails()
{
    setNewMailCount(2);
}

void OutlookWatcher::checkMailInASecond()
{
    // A 1000 ms interval followed by enabling the timer makes the window's timer run
    // TimerMsgOutlookTimer about a second later.
    call(m_view.setTimerMsgOutlookInterval, 1000);
    call(m_view.setTimerMsgOutlookEnabled, true);
}
