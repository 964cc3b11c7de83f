#pragma once

// What happens when a call comes in: the call is shown on the main window's labels, the
// calling number is looked up in the phone book, and, when the called number passes the MSN
// filter and messages are active, the caller is announced on the TV through the box's message
// request and, if wanted, in the PC balloon; the call is logged. Timer1Timer puts the labels
// back to idle. This class holds no window: the labels, the balloon, the phone book's search
// field and Timer1 are reached through CallView; the configured values are read from the live
// settings at the moment of use. The handler keeps the current caller, as the user reads it
// (only the request to the box encodes it), and tells every change of it. The calls come from a
// CallSource, whichever line it listens on.

#include <QMetaObject>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

#include "box/box_message.h"

class ActivityLog;
class Receiver;
class CallSource;
struct IncomingCall;
class LiveSettings;
class PhoneBook;

// The current call's parties: plain texts, "keine Nummer" and "???" or "kein Name im
// Telefonbuch" once a call without number or known name was announced.
struct Caller
{
    QString number;
    QString name;
    QString called;

    bool operator==(const Caller &) const = default;
};

enum class CallLabel
{
    lblrufnummer,
    lblTime,
    lblMsn,
    lblUnreadMails,
    lblUnreadMailTime
};

// The window side; unset members are skipped.
struct CallView
{
    std::function<void(CallLabel, const QString &)> setLabel;
    std::function<void(const QString &)> setFindNumber;               // the phone book's EdtFindNumber
    std::function<void(const QPoint &, const QString &)> showBalloon; // replaces one showing
    std::function<void()> hideBalloon;
    std::function<void(bool)> setTimer1Enabled;
    std::function<void(int)> setTimer1Interval; // milliseconds
};

class CallHandler final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CallHandler)

public:
    CallHandler(const LiveSettings &settings, PhoneBook &phoneBook, Receiver &receiver, ActivityLog &log,
                QObject *parent = nullptr);
    ~CallHandler() override;

    void setView(CallView view) { m_view = std::move(view); }

    // The current caller; empty before the first call and after the start-up is done.
    const Caller &caller() const { return m_caller; }
    QString callerNumber() const { return m_caller.number; }
    QString callerName() const { return m_caller.name; }
    QString calledNumber() const { return m_caller.called; }
    // Replaces the current caller (the start-up clears it); callerChanged follows a change.
    void setCaller(const Caller &caller);

    // Handles the incoming calls of this source from now on, instead of any earlier one's;
    // null: none.
    void setSource(CallSource *source);
    // A call the source reports: CapiMonitor1IncomingCall with its numbers.
    void incomingCall(const IncomingCall &call);

    // The call monitor's OnIncomingCall. Never throws: a message the box refused or never got
    // is logged with its cause, and the balloon, Timer1 and the call's log line follow all the
    // same, as the call arrives in the background.
    void CapiMonitor1IncomingCall(const QString &calling, const QString &called, int cip);

    // The phone book's search and the announcement that follows it (the Find button). A failed
    // message request is thrown (TransferError) so that the window shows it.
    void SucheNummer(const QString &text);

    // What a failed message request does: thrown to the caller, or logged.
    enum class OnFailure
    {
        Throw,
        Log
    };
    // The MSN filter, then SendCapiMessageToBox.
    void announce(OnFailure onFailure = OnFailure::Throw);
    // Whether a call to this number passes the MSN filter.
    bool passesMsnFilter(const QString &called) const;
    // Sends the caller message to the box (when active), shows the balloon, starts Timer1.
    void SendCapiMessageToBox(OnFailure onFailure = OnFailure::Throw);
    // Hides the balloon, stops Timer1, resets the labels.
    void Timer1Timer();

    // The message for the current caller (what SendCapiMessageToBox sends).
    BoxMessage message() const;
    // The caller as the main window and the balloon show it: the number ("keine Nummer" when
    // withheld), then ", " and the name when there is one.
    QString callerLine() const;

    static const QString waitingText; // "-- waiting ... --"
    static const QString idleText;    // "------"

signals:
    void callerChanged(const Caller &caller);

private:
    void lookUp(const QString &text);
    void setLabel(CallLabel label, const QString &text);

    const LiveSettings &m_settings;
    Caller m_caller;
    PhoneBook &m_phoneBook;
    Receiver &m_receiver;
    ActivityLog &m_log;
    CallView m_view;
    QMetaObject::Connection m_sourceConnection;
};
