/*
 * Drives one outgoing call through the states Idle, Dialling, Calling, CallUp, B3Up and Clearing.
 * Connect adds a connection to the engine's table and marks the line as its owner; HandleMessage,
 * fed by the manager, moves the state on each CAPI confirmation and indication and passes B3 data
 * to the attached device. Each path that ends a call goes through callEnded, which resets to Idle
 * and tells the device before raising OnDisconnect. ClearLocally also removes the connection from
 * the engine when the driver refused a request.
 */
#include "isdn/isdn_line.h"

#include <algorithm>

#include "capi/capi_engine.h"
#include "capi/capi_message.h"
#include "isdn/isdn_manager.h"

namespace {

// Charge information elements: total units, or the amount in currency.
constexpr quint16 INFO_CHARGE_UNITS = 0x4000;
constexpr quint16 INFO_CHARGE_CURRENCY = 0x4001;

// Reads the first four bytes as a little-endian number; shorter data gives 0. Example: bytes 0x10
// 0x27 0x00 0x00 give 10000.
quint32 dwordOf(const TStruct &element)
{
    const QByteArray data = element.Data();
    if (data.size() < 4)
        return 0;
    return quint32(quint8(data[0])) | quint32(quint8(data[1])) << 8 | quint32(quint8(data[2])) << 16 |
           quint32(quint8(data[3])) << 24;
}

} // namespace

TISDNLine::TISDNLine(TISDNManager *manager, QObject *parent) : QObject(parent), m_manager(manager)
{
    if (m_manager)
        m_manager->AddLine(this);
}

TISDNLine::~TISDNLine()
{
    // The device is detached first, and the connection's owner cleared, so no later message or
    // event reaches this line through either.
    if (m_device)
        m_device->SetLine(nullptr);
    if (m_manager) {
        if (TConnection *c = connection())
            c->Owner = nullptr;
        m_manager->RemoveLine(this);
    }
}

void TISDNLine::ManagerGone()
{
    m_manager = nullptr;
    // Without a manager there is no engine, so a running call is ended at once with reason 0.
    if (m_state != Idle)
        callEnded(0);
}

TConnection *TISDNLine::connection() const
{
    // Number 0 means no call; the owner check returns null for a connection that no longer belongs
    // to this line.
    if (!m_manager || !m_manager->Engine() || m_connectionNumber == 0)
        return nullptr;
    TConnection *c = m_manager->Engine()->Connections().FindByNumber(m_connectionNumber);
    return c && c->Owner == this ? c : nullptr;
}

// Example: " +49 (30) 123-45" trims, starts with "+", and gives "00493012345"; a "+" anywhere else
// is simply dropped.
QByteArray TISDNLine::DialDigits(const QString &number)
{
    QByteArray digits;
    const QString trimmed = number.trimmed();
    if (trimmed.startsWith(QLatin1Char('+')))
        digits = "00";
    for (const QChar c : trimmed)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += char(c.unicode());
    return digits;
}

bool TISDNLine::Connect()
{
    // Only one call at a time: any state but Idle refuses.
    if (m_state != Idle || !m_manager || !m_manager->Registered())
        return false;
    TCapi *engine = m_manager->Engine();
    TConnection *c = engine->Connections().Add();
    c->Direction = 1;
    c->Owner = this;
    c->State = csCallPending;
    // Only the number is kept; connection() looks the connection up again on each use.
    m_connectionNumber = c->Number;
    m_disconnectWanted = false;
    m_b3WasUp = false;
    m_state = Dialling;

    // UseController 0 falls back to the manager's controller.
    const quint32 controller = UseController == 0 ? m_manager->Controller : UseController;
    const bool sent = engine->PutMessage(
        TConnectReq(quint16(c->Number), controller, OwnService,
                    TCallingPartySubAddress(CalledNumberType, DialDigits(CalledMSN.Number)),
                    TCallingPartyNumber(OwnNumberType, OwnPresentation, DialDigits(OwnMSN.Number)),
                    TBProtocol(B1Protocol, B2Protocol, B3Protocol)));
    // A refused request is reported, then ClearLocally removes the connection and callEnded raises
    // OnDisconnect, since the state is already Dialling.
    if (!sent) {
        const quint16 error = quint16(engine->Error());
        m_manager->ReportError(error, capiConnectReq, c->Number);
        ClearLocally(error);
        return false;
    }
    if (OnOutgoingCall)
        OnOutgoingCall(this);
    return true;
}

void TISDNLine::Disconnect()
{
    switch (m_state) {
    case Idle:
    case Clearing:
        return;
    // The wish is acted on when CONNECT_CONF delivers the PLCI.
    case Dialling:
        // No PLCI to clear yet: clearing follows the confirmation.
        m_disconnectWanted = true;
        return;
    default:
        break;
    }
    TConnection *c = connection();
    if (!c) {
        callEnded(0);
        return;
    }
    // Set before the request so the messages that follow see the clearing.
    m_state = Clearing;
    if (!m_manager->Engine()->Disconnect(c))
        ClearLocally(quint16(m_manager->Engine()->Error()));
}

bool TISDNLine::SendData(const QByteArray &data)
{
    TConnection *c = connection();
    if (m_state != B3Up || !c)
        return false;
    // At least 1, so a block size of 0 still advances. Example: 5000 bytes with 2048 give blocks
    // of 2048, 2048 and 904 under three handles.
    const qsizetype block = std::max<qsizetype>(1, qsizetype(m_manager->MaxB3BlockSize));
    for (qsizetype at = 0; at < data.size(); at += block) {
        c->Queue.Append(m_nextHandle, data.mid(at, block));
        // The handle wraps from 0xFFFF to 1, skipping 0.
        m_nextHandle = quint16(m_nextHandle == 0xFFFF ? 1 : m_nextHandle + 1);
    }
    m_manager->Engine()->ContinueTransfer(c);
    // The state is read again, so a call that ended during ContinueTransfer returns false.
    return m_state == B3Up;
}

void TISDNLine::TransferFailed()
{
    // The driver took no more data: the link to it is gone, and so is the call.
    if (m_state != Idle)
        ClearLocally(quint16(m_manager->Engine()->Error()));
}

void TISDNLine::ClearLocally(quint16 reason)
{
    // After ManagerGone there is no engine to remove the connection from; the call still ends.
    if (m_manager && m_manager->Engine()) {
        TConnection *c = connection();
        if (c)
            m_manager->Engine()->Connections().Remove(c);
    }
    callEnded(reason);
}

void TISDNLine::callEnded(quint16 reason)
{
    // The Idle guard means only the first end of a call is reported.
    if (m_state == Idle)
        return;
    m_state = Idle;
    m_connectionNumber = 0;
    m_disconnectWanted = false;
    if (m_device)
        m_device->LinkDisconnected(reason);
    if (OnDisconnect)
        OnDisconnect(this, reason);
}

void TISDNLine::HandleMessage(TConnection *c, TCapiMessage &message, bool &respond)
{
    switch (message.Command()) {
    case capiConnectConf: {
        const auto &m = static_cast<const TConnectConf &>(message);
        // Info values above 0xFF are errors; 0 to 0xFF only inform and let the call go on.
        if (m.Info > 0xFF) {
            // The engine drops the connection after this event.
            c->Owner = nullptr;
            m_connectionNumber = 0;
            callEnded(m.Info);
            return;
        }
        m_state = Calling;
        if (m_disconnectWanted) {
            m_state = Clearing;
            if (!m_manager->Engine()->Disconnect(c))
                ClearLocally(quint16(m_manager->Engine()->Error()));
        }
        break;
    }
    case capiConnectActiveInd:
        // The indication goes unanswered for a call being cleared.
        if (m_state == Clearing) {
            // Cleared before it was up: no B3 connection for it.
            respond = false;
            break;
        }
        m_state = CallUp;
        if (OnConnect)
            OnConnect(this);
        break;
    case capiConnectB3Conf:
        if (static_cast<const TConnectB3Conf &>(message).Info > 0xFF)
            m_state = Clearing; // the engine clears the call
        break;
    case capiConnectB3ActiveInd:
        // Only counted from CallUp; a B3 that comes up while Clearing is ignored.
        if (m_state != CallUp)
            break;
        m_state = B3Up;
        m_b3WasUp = true;
        if (m_device)
            m_device->LinkConnected();
        break;
    case capiDataB3Ind: {
        const auto &m = static_cast<const TDataB3Ind &>(message);
        // The length comes from the line: never read past the driver's block.
        const qsizetype length = std::min<qsizetype>(m.DataLength, qsizetype(m_manager->MaxB3BlockSize));
        const void *address = m.DataAddress();
        const QByteArray data = address && length > 0 ? QByteArray(static_cast<const char *>(address), length)
                                                       : QByteArray();
        // The block is copied: answer it before the device acts on it, so that a device
        // clearing the call on this block never leaves the block unanswered behind the clearing.
        respond = false;
        m_manager->Engine()->PutMessage(TDataB3Resp(m.Header.MessageNumber, c->NCCI, m.DataHandle));
        // Empty blocks and blocks outside B3Up are answered but not passed on.
        if (m_state == B3Up && m_device && !data.isEmpty())
            m_device->LinkDataReceived(data);
        break;
    }
    case capiDisconnectB3Ind:
        if (m_state == B3Up || m_state == CallUp)
            m_state = Clearing;
        // Queued blocks are dropped, so none is sent after the B3 connection is gone.
        c->Queue.Clear();
        // The far end took the data connection down: without it the call is of no use.
        if (c->DisconnectInitiator == 2 && !c->DisconnectRequested)
            m_manager->Engine()->Disconnect(c);
        break;
    case capiInfoInd: {
        const auto &m = static_cast<const TInfoInd &>(message);
        if (!OnCharge)
            break;
        // One value is passed per kind; the other is 0.
        if (m.InfoNumber == INFO_CHARGE_UNITS)
            OnCharge(this, int(dwordOf(m.InfoElement)), 0, ckUnits);
        else if (m.InfoNumber == INFO_CHARGE_CURRENCY)
            OnCharge(this, 0, int(dwordOf(m.InfoElement)), ckCurrency);
        break;
    }
    case capiDisconnectInd:
        // The engine answers and drops the connection after this event.
        c->Owner = nullptr;
        m_connectionNumber = 0;
        callEnded(static_cast<const TDisconnectInd &>(message).Reason);
        break;
    default:
        break;
    }
}
