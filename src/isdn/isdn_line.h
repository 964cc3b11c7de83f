#pragma once

// One ISDN line of the line layer: places one outgoing data call at a time through its
// manager's CAPI application and carries the attached device's data over it. The call is
// set up with the line's B protocols (by default 64 kbit/s HDLC, X.75 SLP, transparent) and
// service (unrestricted digital information); the B3 connection follows as soon as the call is
// up. Every state of a call ends with OnDisconnect, whatever way it ends (refused request,
// busy, network clearing, our own Disconnect, a link to the driver that went away).

#include <functional>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "isdn/isdn_device.h"

class TCapiMessage;
class TConnection;
class TISDNManager;

struct TMSN
{
    QString Number;
};

enum TChargeKind
{
    ckUnits = 0,
    ckCurrency = 1,
};

class TISDNLine final : public QObject, public TDeviceLink
{
public:
    explicit TISDNLine(TISDNManager *manager, QObject *parent = nullptr);
    ~TISDNLine() override;
    Q_DISABLE_COPY_MOVE(TISDNLine)

    QString Name;
    TMSN CalledMSN;
    TMSN OwnMSN;
    quint16 B1Protocol = 0; // 64 kbit/s with HDLC framing
    quint16 B2Protocol = 0; // X.75 SLP
    quint16 B3Protocol = 0; // transparent
    quint16 OwnService = 2; // CIP: unrestricted digital information
    quint32 UseController = 0; // 0 = the first controller
    quint8 CalledNumberType = 0x80; // plan and type unknown
    quint8 OwnNumberType = 0x00;    // plan and type unknown
    quint8 OwnPresentation = 0x80;  // presentation allowed, user-provided not screened

    std::function<void(TISDNLine *Line)> OnOutgoingCall;
    std::function<void(TISDNLine *Line)> OnConnect;
    std::function<void(TISDNLine *Line, int ChargeUnits, int CurrencyAmount, TChargeKind Kind)> OnCharge;
    std::function<void(TISDNLine *Line, quint16 Reason)> OnDisconnect;

    TISDNManager *Manager() const { return m_manager; }
    TCustomISDNDevice *Device() const { return m_device; }
    // A call is placed and has not ended yet.
    bool Active() const { return m_state != Idle; }
    bool B3Active() const { return m_state == B3Up; }

    // Dials CalledMSN. False, and nothing dialled, while a call is still up or when the manager
    // has no CAPI application.
    bool Connect();
    // Clears the call in whatever state it is; nothing without one.
    void Disconnect();

    // The digits a number written as people write it dials: blanks, brackets and dashes go, a
    // leading "+" becomes the international prefix "00".
    static QByteArray DialDigits(const QString &number);

    // TDeviceLink
    bool SendData(const QByteArray &data) override;
    void DisconnectCall() override { Disconnect(); }

private:
    friend class TISDNManager;
    friend class TCustomISDNDevice;

    enum State
    {
        Idle,
        Dialling,  // CONNECT_REQ out, no PLCI yet
        Calling,   // PLCI known, waiting for the called side
        CallUp,    // B channel up, B3 connection being set up
        B3Up,      // data flows
        Clearing,  // our clearing went out
    };

    void AttachDevice(TCustomISDNDevice *device) { m_device = device; }
    TConnection *connection() const;
    // From the manager, on the user-interface thread.
    void HandleMessage(TConnection *connection, TCapiMessage &message, bool &respond);
    void TransferFailed();
    void ManagerGone();
    // Ends the call on our side without waiting for the network (the driver refused a request).
    void ClearLocally(quint16 reason);
    void callEnded(quint16 reason);

    TISDNManager *m_manager;
    TCustomISDNDevice *m_device = nullptr;
    State m_state = Idle;
    int m_connectionNumber = 0;
    bool m_disconnectWanted = false;
    bool m_b3WasUp = false;
    quint16 m_nextHandle = 1;
};
