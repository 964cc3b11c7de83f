#include "callmonitor/router_call_source.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QTcpSocket>
#include <QTimer>

#include "common/logging.h"

namespace {

// Probes start after 10 s without traffic, every 5 s, 3 unanswered ones end the link: a router
// that restarted is noticed within about half a minute.
void setKeepAlive(QTcpSocket &socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return;
    const int idle = 10;
    const int interval = 5;
    const int count = 3;
    ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

} // namespace

RouterCallSource::RouterCallSource(QObject *parent)
    : CallSource(parent), m_retryTimer(new QTimer(this)), m_connectTimer(new QTimer(this)),
      m_silenceTimer(new QTimer(this))
{
    for (QTimer *timer : {m_retryTimer, m_connectTimer, m_silenceTimer})
        timer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &RouterCallSource::connectNow);
    connect(m_connectTimer, &QTimer::timeout, this,
            [this] { onFailure(false, QStringLiteral("no answer to the connect")); });
    connect(m_silenceTimer, &QTimer::timeout, this, [this] {
        // Not a failure: a fresh connect at once, without waiting and without a message.
        qCInfo(lcCallNotify) << "call monitor silent for" << m_timing.silenceMs << "ms: reconnecting";
        dropSocket();
        connectNow();
    });
}

RouterCallSource::~RouterCallSource()
{
    // The calls in progress end with the source, so that nothing waits for their end.
    endAllCalls();
    dropSocket();
}

QString RouterCallSource::refusedText(const QString &host, quint16 port)
{
    return QStringLiteral(
               "Call monitor: the router %1 refuses connections on port %2. The call monitor is switched "
               "off on the router; dialling #96*5* on a telephone connected to it switches it on.")
        .arg(host)
        .arg(port);
}

QString RouterCallSource::unreachableText(const QString &host, quint16 port, const QString &reason)
{
    return QStringLiteral("Call monitor: no connection to the router %1 port %2 (%3). Trying again.")
        .arg(host)
        .arg(port)
        .arg(reason);
}

void RouterCallSource::start(const QString &host, quint16 port)
{
    stop();
    m_host = host.trimmed();
    m_port = port;
    m_retryMs = m_timing.firstRetryMs;
    m_attempts = 0;
    m_lossReported = false;
    m_refusalReported = false;
    if (m_host.isEmpty() || port == 0)
        return;
    connectNow();
}

void RouterCallSource::stop()
{
    m_retryTimer->stop();
    endAllCalls();
    dropSocket();
    m_host.clear();
    setState(State::NotConfigured);
}

void RouterCallSource::dropSocket()
{
    m_connectTimer->stop();
    m_silenceTimer->stop();
    m_connected = false;
    m_lines.clear();
    if (!m_socket)
        return;
    QTcpSocket *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void RouterCallSource::connectNow()
{
    if (m_host.isEmpty())
        return;
    dropSocket();
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &RouterCallSource::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &RouterCallSource::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &RouterCallSource::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (!m_socket)
            return;
        // A link that was up and then failed ends through disconnected() as well; handle it once.
        if (m_connected && error == QAbstractSocket::RemoteHostClosedError)
            return;
        onFailure(error == QAbstractSocket::ConnectionRefusedError, m_socket->errorString());
    });
    ++m_attempts;
    m_connectTimer->start(m_timing.connectTimeoutMs);
    m_socket->connectToHost(m_host, m_port);
}

void RouterCallSource::onConnected()
{
    m_connectTimer->stop();
    m_connected = true;
    m_connectedSince.start();
    m_lossReported = false;
    m_refusalReported = false;
    setKeepAlive(*m_socket);
    if (m_timing.silenceMs > 0)
        m_silenceTimer->start(m_timing.silenceMs);
    qCInfo(lcCallNotify) << "call monitor connected to" << m_host << m_port;
    setState(State::Ready);
}

void RouterCallSource::onReadyRead()
{
    if (!m_socket)
        return;
    if (m_timing.silenceMs > 0)
        m_silenceTimer->start(m_timing.silenceMs);
    const QByteArrayList lines = m_lines.feed(m_socket->readAll());
    for (const QByteArray &line : lines) {
        if (const std::optional<CallMonitorEvent> event = parseCallMonitorLine(line))
            handleEvent(*event);
        else
            qCInfo(lcCallNotify) << "call monitor line not understood:" << line;
    }
}

void RouterCallSource::onDisconnected()
{
    onFailure(false, QStringLiteral("the router closed the connection"));
}

void RouterCallSource::onFailure(bool refused, const QString &reason)
{
    if (!m_socket)
        return;
    const bool wasConnected = m_connected;
    if (wasConnected && m_connectedSince.elapsed() >= m_timing.stableMs)
        m_retryMs = m_timing.firstRetryMs;
    dropSocket();
    // Events of the calls in progress are lost with the link: none of them may wait for an end.
    endAllCalls();
    qCInfo(lcCallNotify) << "call monitor link lost:" << reason << "- next attempt in" << m_retryMs << "ms";
    // Once per loss each: that the link is gone, and that the router refuses (switched off, or
    // restarting), which comes only on a later attempt when the link broke first.
    if (refused && !m_refusalReported) {
        m_refusalReported = true;
        m_lossReported = true;
        emit problem(refusedText(m_host, m_port));
    } else if (!refused && !m_lossReported) {
        m_lossReported = true;
        emit problem(unreachableText(m_host, m_port, reason));
    }
    setState(State::Lost);
    scheduleRetry(m_retryMs);
    m_retryMs = qMin(qMax(m_retryMs, 1) * 2, m_timing.maxRetryMs);
}

void RouterCallSource::scheduleRetry(int delayMs)
{
    m_retryTimer->start(delayMs);
}

void RouterCallSource::endAllCalls()
{
    const QHash<int, TrackedCall> calls = std::exchange(m_calls, {});
    for (const TrackedCall &call : calls)
        if (call.incoming)
            emit callEnded(call.id);
}

void RouterCallSource::handleEvent(const CallMonitorEvent &event)
{
    using Kind = CallMonitorEvent::Kind;
    const auto known = m_calls.constFind(event.connectionId);
    switch (event.kind) {
    case Kind::Ring: {
        // The id is free again once its DISCONNECT came; one still held lost its end.
        if (known != m_calls.cend() && known->incoming)
            emit callEnded(known->id);
        const TrackedCall call{m_nextId++, true};
        m_calls.insert(event.connectionId, call);
        IncomingCall incoming;
        incoming.id = call.id;
        incoming.callingNumber = event.number;
        incoming.calledNumber = event.ownNumber;
        if (event.number.isEmpty()) {
            incoming.presentation = IncomingCall::Presentation::Restricted;
        } else if (event.number.startsWith(QLatin1String("00"))) {
            incoming.callingType = IncomingCall::NumberType::International;
        } else if (event.number.startsWith(QLatin1Char('0'))) {
            incoming.callingType = IncomingCall::NumberType::National;
        }
        emit incomingCall(incoming);
        break;
    }
    case Kind::Call:
        // A CALL on a ringing id is the router passing the incoming call on: still that call.
        if (known != m_calls.cend() && known->incoming)
            break;
        m_calls.insert(event.connectionId, TrackedCall{m_nextId++, false});
        emit outgoingCall(event.number, event.ownNumber);
        break;
    case Kind::Connect:
        // An id never announced belongs to a call from before this connection: nothing to do.
        if (known != m_calls.cend() && known->incoming)
            emit callConnected(known->id);
        break;
    case Kind::Disconnect:
        if (known == m_calls.cend())
            break;
        {
            const TrackedCall call = *known;
            m_calls.erase(known);
            if (call.incoming)
                emit callEnded(call.id);
        }
        break;
    }
}
