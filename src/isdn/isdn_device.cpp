/*
 * Binds a protocol device to one line, or any TDeviceLink, and turns link events into protocol
 * hooks, gated by a connected flag that LinkConnected sets and LinkDisconnected clears. Outgoing
 * text goes through the link's SendData only while that flag is set. A one-shot timer, a QTimer by
 * default, reports expiry through OnExpired into timerExpired, which passes the tag of the last
 * StartTimer to DoTimeout. SetLine and the destructor keep the line's pointer back to the device
 * in step.
 */
#include "isdn/isdn_device.h"

#include <QTimer>

#include "isdn/isdn_line.h"

TDeviceLink::~TDeviceLink() = default;
TDeviceTimer::~TDeviceTimer() = default;

namespace {

class QtDeviceTimer final : public TDeviceTimer
{
public:
    QtDeviceTimer()
    {
        m_timer.setSingleShot(true);
        // The QTimer is a member, so its connection ends with this object and the lambda cannot
        // run after it is gone.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (OnExpired)
                OnExpired();
        });
    }
    void Start(int ms) override { m_timer.start(ms); }
    void Stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

} // namespace

TCustomISDNDevice::TCustomISDNDevice(QObject *parent) : QObject(parent)
{
    // Installed here so StartTimer and StopTimer always find a timer; SetTimer may replace it.
    SetTimer(std::make_unique<QtDeviceTimer>());
}

TCustomISDNDevice::~TCustomISDNDevice()
{
    // Leaves the line without a pointer to this device, so it makes no further LinkDisconnected
    // call into it.
    if (m_line)
        m_line->AttachDevice(nullptr);
}

void TCustomISDNDevice::SetLine(TISDNLine *line)
{
    if (m_line == line)
        return;
    if (m_line)
        m_line->AttachDevice(nullptr);
    m_line = line;
    // The link follows the line, so SetLine overrides an earlier SetLink; a null line leaves no
    // link, and SendText then returns false.
    m_link = line;
    if (line)
        line->AttachDevice(this);
}

void TCustomISDNDevice::SetTimer(std::unique_ptr<TDeviceTimer> timer)
{
    m_timer = std::move(timer);
    m_timer->OnExpired = [this] { timerExpired(); };
}

bool TCustomISDNDevice::SendText(const QByteArray &text)
{
    if (!m_connected || !m_link)
        return false;
    return m_link->SendData(text);
}

void TCustomISDNDevice::Disconnect()
{
    StopTimer();
    if (m_link)
        m_link->DisconnectCall();
}

void TCustomISDNDevice::StartTimer(int ms, int tag)
{
    // A restart overwrites the tag, so only the latest StartTimer's tag reaches DoTimeout.
    m_timerTag = tag;
    m_timerActive = true;
    m_timer->Start(ms);
}

void TCustomISDNDevice::StopTimer()
{
    m_timerActive = false;
    m_timer->Stop();
}

void TCustomISDNDevice::timerExpired()
{
    if (!m_timerActive)
        return;
    // Cleared before DoTimeout so the hook may start a new timer.
    m_timerActive = false;
    // A timeout that fires after the call ended (or before it began) has nothing to act on.
    if (m_connected)
        DoTimeout(m_timerTag);
}

void TCustomISDNDevice::LinkConnected()
{
    m_connected = true;
    DoConnect();
}

void TCustomISDNDevice::LinkDataReceived(const QByteArray &data)
{
    if (m_connected)
        DoDataReceived(data);
}

void TCustomISDNDevice::LinkDisconnected(quint16 reason)
{
    // Cleared before DoDisconnect, so a hook calling SendText gets false.
    m_connected = false;
    StopTimer();
    DoDisconnect(reason);
}

void TCustomISDNDevice::DoConnect()
{
    if (OnConnect)
        OnConnect(this);
}

void TCustomISDNDevice::DoDisconnect(quint16 reason)
{
    if (OnDisconnect)
        OnDisconnect(this, reason);
}

void TCustomISDNDevice::DoDataReceived(const QByteArray &) {}

void TCustomISDNDevice::DoTimeout(int) {}

void TCustomISDNDevice::Log(const QString &text)
{
    if (OnLog)
        OnLog(this, text);
}
