/*
 * Turns TCapiMonitor callbacks into CallSource signals. A CONNECT_IND's calling party number is
 * decoded into an IncomingCall with its type and presentation. Connect and end are forwarded by
 * connection number, and a lost link sets the state to Lost. A call dropped as internal is
 * recorded in m_skipped so that its later connect and end are suppressed as well; its end also
 * removes the record.
 */
#include "capi/capi_call_source.h"

CapiCallSource::CapiCallSource(QObject *parent) : CallSource(parent)
{
    m_monitor.OnIncomingCallDetails = [this](int connection, const TConnectInd &message) {
        // A call came through: whatever was lost is back.
        setState(State::Ready);
        const TCallingPartyNumber &calling = message.CallingPartyNumber;
        IncomingCall call;
        call.id = connection;
        call.callingNumber = TCapiMonitor::CallingNumberText(calling.Digits, calling.TypeOctet);
        call.callingType = numberType(calling.TypeOctet);
        // No number element at all: the network had none to give.
        call.presentation = calling.DataLength() == 0 ? IncomingCall::Presentation::NotAvailable
                                                      : presentation(calling.PresentationOctet);
        call.calledNumber = message.CalledPartyNumber.Digits;
        // For example, with skipping on, a caller "**610" is recorded and nothing is emitted for
        // it.
        if (m_skipInternal && call.callingNumber.startsWith(QLatin1String("**"))) {
            m_skipped.insert(connection);
            return;
        }
        emit incomingCall(call);
    };
    m_monitor.OnCallConnected = [this](int connection) {
        if (!m_skipped.contains(connection))
            emit callConnected(connection);
    };
    m_monitor.OnCallEnded = [this](int connection) {
        // remove is true only for a recorded connection, so a skipped call's end clears the record
        // and emits nothing, and a later call reusing the number is reported again.
        if (!m_skipped.remove(connection))
            emit callEnded(connection);
    };
    m_monitor.OnLinkLost = [this] { setState(State::Lost); };
}

bool CapiCallSource::start(quint32 controller, int rejectTimeOut)
{
    const bool started = m_monitor.StartMonitor(controller, rejectTimeOut);
    setState(started ? State::Ready : State::NotConfigured);
    return started;
}

IncomingCall::NumberType CapiCallSource::numberType(quint8 typeOctet)
{
    // Bits 7-5 of the first octet (Q.931 type of number).
    switch ((typeOctet >> 4) & 0x07) {
    case 0:
        return IncomingCall::NumberType::Unknown;
    case 1:
        return IncomingCall::NumberType::International;
    case 2:
        return IncomingCall::NumberType::National;
    case 4:
        return IncomingCall::NumberType::Subscriber;
    default:
        return IncomingCall::NumberType::Other;
    }
}

IncomingCall::Presentation CapiCallSource::presentation(quint8 presentationOctet)
{
    // Bits 7-6 of the octet 3a; a number sent without it counts as allowed.
    switch ((presentationOctet >> 5) & 0x03) {
    case 1:
        return IncomingCall::Presentation::Restricted;
    case 2:
        return IncomingCall::Presentation::NotAvailable;
    default:
        return IncomingCall::Presentation::Allowed;
    }
}
