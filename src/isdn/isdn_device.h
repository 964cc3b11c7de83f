#pragma once

// The device base of the ISDN line layer: a protocol (UCP, TAP) that rides on the B3 data
// connection of one outgoing call. The line (isdn_line.h) places and clears the call and hands
// the device its hooks: DoConnect when the data connection is up, DoDataReceived once per
// received block, DoDisconnect when the call has ended. The device talks back through
// SendText (split into blocks the driver can take) and Disconnect.
//
// Everything runs on the thread that created the device, the user-interface thread: the line
// hands its events over there, and the device's one-shot timer is a QTimer on that thread,
// not a timer thread of its own, so the protocol state needs no locks.

#include <functional>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>

class TISDNLine;

// What a device needs of the call it rides on. TISDNLine implements it; device tests put a
// fake in its place.
class TDeviceLink
{
public:
    virtual ~TDeviceLink();
    // Sends data on the B3 connection; false when no B3 connection is up.
    virtual bool SendData(const QByteArray &data) = 0;
    // Clears the call; the end is reported later through the device's LinkDisconnected.
    virtual void DisconnectCall() = 0;
};

// The device's one-shot timer. The default is a QTimer on the device's thread; tests replace
// it to drive a protocol's timeouts by hand.
class TDeviceTimer
{
public:
    virtual ~TDeviceTimer();
    virtual void Start(int ms) = 0;
    virtual void Stop() = 0;
    std::function<void()> OnExpired;
};

class TCustomISDNDevice : public QObject
{
public:
    explicit TCustomISDNDevice(QObject *parent = nullptr);
    ~TCustomISDNDevice() override;
    Q_DISABLE_COPY_MOVE(TCustomISDNDevice)

    // Component name, used in log lines ("UCPDevice1").
    QString Name;

    TISDNLine *Line() const { return m_line; }
    // Attaches the device to a line (and detaches it from the previous one).
    void SetLine(TISDNLine *line);
    // Rides on another link instead of a line (tests).
    void SetLink(TDeviceLink *link) { m_link = link; }
    void SetTimer(std::unique_ptr<TDeviceTimer> timer);

    // The B3 data connection is up.
    bool Connected() const { return m_connected; }

    std::function<void(TCustomISDNDevice *Device)> OnConnect;
    std::function<void(TCustomISDNDevice *Device, quint16 Reason)> OnDisconnect;
    // Notices of the layer itself (a timeout that cleared the call, a refused frame), one line each.
    std::function<void(TCustomISDNDevice *Device, const QString &Text)> OnLog;

    // Sends the bytes on the data connection; false when it is not up.
    bool SendText(const QByteArray &text);
    // Clears the call of the line.
    void Disconnect();
    // One-shot timer: after ms, DoTimeout(tag) runs (only while connected). A new start replaces
    // the running one.
    void StartTimer(int ms, int tag);
    void StopTimer();
    int TimerTag() const { return m_timerTag; }
    bool TimerActive() const { return m_timerActive; }

    // The link's side: called by the line (or a test standing in for it).
    void LinkConnected();
    void LinkDataReceived(const QByteArray &data);
    void LinkDisconnected(quint16 reason);

protected:
    // Hooks. The base parts raise OnConnect and OnDisconnect; a device calls them first
    // (DoDisconnect passes the reason the device wants reported).
    virtual void DoConnect();
    virtual void DoDisconnect(quint16 reason);
    virtual void DoDataReceived(const QByteArray &data);
    virtual void DoTimeout(int tag);

    void Log(const QString &text);

private:
    void timerExpired();

    TISDNLine *m_line = nullptr;
    TDeviceLink *m_link = nullptr;
    std::unique_ptr<TDeviceTimer> m_timer;
    int m_timerTag = 0;
    bool m_timerActive = false;
    bool m_connected = false;
};
