#pragma once

// Where incoming calls come from, as the call handler sees it: a source reports each call
// offered on the line (the calling number as the user dials it back, with how the network typed
// and presented it, and the called number), where it can the call being answered and ended, and
// whether it listens at all. The ISDN call monitor is one source; a router's call monitor can be
// another. QtCore only, and nothing here knows how a source talks to its line.

#include <QObject>
#include <QString>

struct IncomingCall
{
    // How the network typed the calling number.
    enum class NumberType
    {
        Unknown,
        International,
        National,
        Subscriber,
        Other
    };
    // Whether the caller let the number be shown.
    enum class Presentation
    {
        Allowed,
        Restricted,
        NotAvailable
    };

    // The source's key for the call, for callConnected and callEnded.
    int id = 0;
    // Empty when the caller withheld it or the network sent none.
    QString callingNumber;
    NumberType callingType = NumberType::Unknown;
    Presentation presentation = Presentation::Allowed;
    QString calledNumber;

    friend bool operator==(const IncomingCall &, const IncomingCall &) = default;
};

class CallSource : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        NotConfigured, // nothing to listen with (no driver, no address), or it refused to start
        Ready,         // listening for calls
        Lost           // was listening; the link to the line is gone
    };
    Q_ENUM(State)

    using QObject::QObject;

    State state() const { return m_state; }

signals:
    void incomingCall(const IncomingCall &call);
    // The call was answered: by this program, or by a telephone where the source can tell.
    void callConnected(int id);
    void callEnded(int id);
    void stateChanged(CallSource::State state);
    // A call the household makes (a source that sees them; not announced on the TV).
    void outgoingCall(const QString &number, const QString &ownNumber);
    // Why the source lost its line, in words for the log.
    void problem(const QString &text);

protected:
    // Records the state and reports a change.
    void setState(State state);

private:
    State m_state = State::NotConfigured;
};
