/*
 * Owns the CAPI engine and the list of lines that put themselves on it. Register builds the engine
 * with the configured limits, retries only while the driver is missing and OnCapiNotFound asks for
 * it, then hooks the engine's message and transfer-end callbacks and sends one listen request.
 * HandleMessage reports refused confirmations and forwards each message to the line that owns its
 * connection. Errors reach OnError later, through a zero-delay single shot on the event loop.
 */
#include "isdn/isdn_manager.h"

#include <algorithm>

#include <QPointer>
#include <QTimer>

#include "capi/capi_binding.h"
#include "capi/capi_engine.h"
#include "capi/capi_texts.h"
#include "isdn/isdn_line.h"

namespace {

constexpr int MAX_REGISTER_TRIES = 3;

bool driverMissing(quint32 error)
{
    // Only these codes count as a missing driver and allow a retry; any other error ends
    // registration at once.
    return error >= 0x9000 || error == 0x1009 || error == 0x1109;
}

} // namespace

TISDNManager::TISDNManager(QObject *parent) : QObject(parent) {}

TISDNManager::~TISDNManager()
{
    // Lines are told before the engine goes, so they end their calls and drop the manager pointer.
    for (TISDNLine *line : m_lines)
        line->ManagerGone();
    m_capi.reset();
}

bool TISDNManager::Registered() const
{
    return m_capi && m_capi->Registered();
}

bool TISDNManager::Register()
{
    if (Registered())
        return true;
    // Example: the first attempt finds no driver and the handler sets retry; a third failure
    // returns false whatever the handler says.
    for (int attempt = 1;; ++attempt) {
        // A fresh engine for each attempt; a failed one is dropped before the next.
        m_capi = std::make_unique<TCapi>(MaxLogConns, MaxB3Blocks, MaxB3BlockSize);
        m_error = m_capi->Error();
        if (m_error == 0 && m_capi->Registered())
            break;
        m_capi.reset();
        if (!driverMissing(m_error)) {
            ReportError(quint16(m_error), 0, -1);
            return false;
        }
        QString path = QStringLiteral("libcapi20.so.3");
        bool retry = false;
        if (OnCapiNotFound)
            OnCapiNotFound(this, quint16(m_error), path, retry);
        if (!retry || attempt >= MAX_REGISTER_TRIES)
            return false;
    }
    m_capi->OnMessage = [this](TConnection *connection, TCapiMessage &message, bool &respond) {
        HandleMessage(connection, message, respond);
    };
    // The engine also ends a transfer "unsuccessfully" when its queue ran dry before the
    // window was full; only a refused DATA_B3_REQ (an error set) means the link is gone.
    m_capi->OnTransferEnd = [this](TConnection *connection, bool success) {
        // A null line from lineOf (an unowned connection) is skipped.
        if (success || m_capi->Error() == 0)
            return;
        if (TISDNLine *line = lineOf(connection))
            line->TransferFailed();
    };
    // Charge information only: no service is listened for, so no incoming call is offered here.
    if (!m_capi->PutMessage(TListenReq(Controller, InfoMask, 0, 0))) {
        m_error = m_capi->Error();
        ReportError(quint16(m_error), capiListenReq, -1);
        // Dropping the engine leaves Registered false after a failed listen.
        m_capi.reset();
        return false;
    }
    return true;
}

QString TISDNManager::ErrorText(quint32 code)
{
    switch (code) {
    case isdnReasonTapNoId:
        return QStringLiteral("TAP: the service did not ask for the login");
    case isdnReasonTapUnexpected:
        return QStringLiteral("TAP: unexpected answer from the service");
    case isdnReasonTapNoGoAhead:
        return QStringLiteral("TAP: no go-ahead after the login");
    case isdnReasonTapLoginRefused:
        return QStringLiteral("TAP: the service refused the login");
    case isdnReasonUcpNoStx:
        return QStringLiteral("UCP: answer from the SMS centre without STX");
    case isdnReasonNoAnswer:
        return QStringLiteral("no answer from the SMS centre");
    default:
        break;
    }
    // Codes 0x9000 to 0x90FF are driver binding states; anything else is taken as a CAPI Info or
    // Reason value, cut to 16 bits.
    if (code >= 0x9000 && code < 0x9100)
        return CapiDriverStateText(int(code - 0x9000));
    return CapiInfoText(quint16(code));
}

void TISDNManager::AddLine(TISDNLine *line)
{
    m_lines.push_back(line);
}

void TISDNManager::RemoveLine(TISDNLine *line)
{
    // Removes every occurrence of the line, duplicates included.
    m_lines.erase(std::remove(m_lines.begin(), m_lines.end(), line), m_lines.end());
}

TISDNLine *TISDNManager::lineOf(const TConnection *connection) const
{
    if (!connection)
        return nullptr;
    // A connection owned by anything not in the list gives null, and its message goes to no line.
    for (TISDNLine *line : m_lines)
        if (connection->Owner == line)
            return line;
    return nullptr;
}

void TISDNManager::HandleMessage(TConnection *connection, TCapiMessage &message, bool &respond)
{
    if (message.Header.Subcommand == capiConf) {
        const quint32 error = m_capi->Error();
        // A refused DISCONNECT_REQ only means the call is already being cleared.
        if (error > 0xFF && message.Command() != capiDisconnectConf && message.Command() != capiConnectConf)
            ReportError(quint16(error), message.Command(), connection ? connection->Number : -1);
    }
    if (TISDNLine *line = lineOf(connection))
        line->HandleMessage(connection, message, respond);
}

void TISDNManager::ReportError(quint16 code1, quint16 code2, int connId)
{
    if (!OnError)
        return;
    // The QPointer makes a queued call for a manager destroyed in the meantime do nothing.
    QPointer<TISDNManager> self(this);
    QTimer::singleShot(0, this, [self, code1, code2, connId] {
        if (self && self->OnError)
            self->OnError(self, code1, code2, connId);
    });
}
