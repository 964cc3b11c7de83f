#pragma once

// One CAPI 2.0 application: registration with the driver, the reception of its messages on the
// thread that created the engine (the user-interface thread), the connection table, and the
// standard responses CAPI 2.0 requires. The owner decides how calls are answered through
// OnMessage. Where the driver gives the application's descriptor, that thread's event loop
// watches it and reads every waiting message when it becomes readable: one wake-up per message,
// as in a plain CAPI client. A driver without one gets a receiving thread that waits in the
// driver and hands each message over synchronously. Either way everything except that waiting
// runs on the creating thread, so the connection table needs no lock.
//
// An engine must not be destroyed from inside its own OnMessage; OnReset may destroy it.

#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "capi/capi_connections.h"
#include "capi/capi_message.h"

class CapiDriverApi;
class TCapiCallBack;
class CapiNotifier;
class QSocketNotifier;
class QTimer;

class TCapi
{
public:
    // Registers at once; the constructor never fails, read Error() afterwards.
    TCapi(quint32 maxLogicalConnection, quint32 maxBDataBlocks, quint32 maxBDataLen);
    ~TCapi();
    TCapi(const TCapi &) = delete;
    TCapi &operator=(const TCapi &) = delete;

    quint32 ApplID() const { return m_applId; }
    bool Registered() const { return m_registered; }
    // 0, a CAPI Info value, or 0x9000 + the driver binding state.
    quint32 Error() const { return m_error; }
    QString ErrorText() const;
    TConnections &Connections() { return m_connections; }
    quint32 MaxLogicalConnection() const { return m_maxLogicalConnection; }
    quint32 MaxBDataBlocks() const { return m_maxBDataBlocks; }
    quint32 MaxBDataLen() const { return m_maxBDataLen; }

    std::function<void(TConnection *connection, TCapiMessage &message, bool &Respond)> OnMessage;
    std::function<void(TConnection *connection, bool &stop, bool &success)> OnQueueEmpty;
    std::function<void(TConnection *connection, bool success)> OnTransferEnd;
    std::function<void(TCapi *sender)> OnReset;
    // The driver keeps saying a message waits and gives none (the link to a remote driver is
    // gone). Reported once per loss, on the creating thread; reception goes on at a slow pace.
    std::function<void(TCapi *sender)> OnLinkLost;

    // True when the event loop reads the messages (the driver gave a descriptor), false when a
    // receiving thread does.
    bool ReadsOnEventLoop() const { return m_readable != nullptr; }

    // Sends and releases the message; false (and Error set) when the driver refused it.
    bool PutMessage(TCapiMessage &&message);
    bool Disconnect(TConnection *connection);
    int SendQueued(TConnection *connection, int n);
    bool ContinueTransfer(TConnection *connection);

private:
    friend class CapiNotifier;
    friend class TCapiCallBack;

    void Register();
    void Release();
    void DispatchReceived(const quint8 *received);
    void ReceiveReady();
    void ReadFailed();
    void RequestReset();
    void HandleIndication(TCapiMessage &message);
    void HandleConfirmation(TCapiMessage &message);
    void event(TConnection *connection, TCapiMessage &message, bool &respond);

    quint32 m_applId = 0;
    bool m_registered = false;
    quint32 m_error = 0;
    quint32 m_maxLogicalConnection;
    quint32 m_maxBDataBlocks;
    quint32 m_maxBDataLen;
    TConnections m_connections;
    std::shared_ptr<CapiDriverApi> m_driver;
    std::unique_ptr<TCapiCallBack> m_thread;
    CapiNotifier *m_notifyWindow = nullptr;
    QSocketNotifier *m_readable = nullptr; // children of m_notifyWindow
    QTimer *m_readBackOff = nullptr;
    int m_readFailures = 0;
    bool m_resetPending = false;
    std::vector<quint8> m_sendBuffer;
    qsizetype m_receiveBufferSize = 0; // bytes readable at a received message
};
