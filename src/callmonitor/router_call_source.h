#pragma once

// The router's call monitor as a call source: a TCP client that only reads, keeps track of the
// calls by the router's connection ids and reports the incoming ones as the CAPI source does.
// The router never greets and never sends a heartbeat, so a dead link shows only through TCP
// keepalive or a silence longer than the silence timeout; either way the client connects again,
// waiting longer after each failure, one attempt at a time. QtCore and QtNetwork only.

#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include "callmonitor/call_monitor_line.h"
#include "callnotify/call_source.h"

class QTcpSocket;
class QTimer;

class RouterCallSource final : public CallSource
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RouterCallSource)

public:
    struct Timing
    {
        int firstRetryMs = 1000;
        int maxRetryMs = 60000;
        int connectTimeoutMs = 10000;
        // A reconnect after this long without a byte: the router may have dropped the link
        // without a word, and its events are lost until the next connect.
        int silenceMs = 30 * 60 * 1000;
        // A connection that lasted this long resets the back-off to the first delay.
        int stableMs = 10000;
    };

    static constexpr quint16 defaultPort = 1012;

    explicit RouterCallSource(QObject *parent = nullptr);
    ~RouterCallSource() override;

    void setTiming(const Timing &timing) { m_timing = timing; }
    // Connects to the router's call monitor and keeps the link; an empty host: NotConfigured.
    void start(const QString &host, quint16 port = defaultPort);
    // Closes the link and forgets the calls in progress; NotConfigured.
    void stop();

    // One event as the router sent it: the call tracking, without any socket.
    void handleEvent(const CallMonitorEvent &event);

    // The delay before the next connect attempt.
    int nextRetryMs() const { return m_retryMs; }
    // Connect attempts since start().
    int connectAttempts() const { return m_attempts; }

    // The user's words for a router that refuses the call monitor's port.
    static QString refusedText(const QString &host, quint16 port);
    static QString unreachableText(const QString &host, quint16 port, const QString &reason);

    // problem(): why the link is gone, once per loss, and once more if the router then refuses.

private:
    struct TrackedCall
    {
        int id = 0;
        bool incoming = false;
    };

    void connectNow();
    void onConnected();
    void onReadyRead();
    void onFailure(bool refused, const QString &reason);
    void onDisconnected();
    void scheduleRetry(int delayMs);
    void dropSocket();
    void endAllCalls();

    Timing m_timing;
    QString m_host;
    quint16 m_port = defaultPort;
    QTcpSocket *m_socket = nullptr;
    QTimer *m_retryTimer = nullptr;
    QTimer *m_connectTimer = nullptr;
    QTimer *m_silenceTimer = nullptr;
    QElapsedTimer m_connectedSince;
    bool m_connected = false;
    bool m_lossReported = false;
    bool m_refusalReported = false;
    int m_retryMs = 0;
    int m_attempts = 0;
    CallMonitorLineBuffer m_lines;
    QHash<int, TrackedCall> m_calls; // by the router's connection id
    int m_nextId = 1;
};
