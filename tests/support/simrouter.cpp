/*
 * Starts the Python router simulator on ports the system picks, learns them from a JSON ready file
 * written into a private temporary folder, and sends each control command over a fresh TCP
 * connection. The constructor returns once the ready file names both ports; the destructor closes
 * the script's stdin so it exits, and kills it if it has not ended after 5 s. waitForClients polls
 * "status" until enough clients show up.
 */
#include "support/simrouter.h"

#include <stdexcept>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "support/test_paths.h"
#include "support/wait.h"

namespace {
constexpr int kStartTimeoutMs = 20000;

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}
} // namespace

SimRouter::SimRouter() : m_dir(std::make_unique<QTemporaryDir>()), m_process(std::make_unique<QProcess>())
{
    if (!m_dir->isValid())
        fail(QStringLiteral("simrouter: cannot create a temporary folder"));
    const QString ready = m_dir->filePath(QStringLiteral("ready.json"));
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
                               ? QStringLiteral("/usr/bin/python3")
                               : QStringLiteral("python3");
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(python, {testpaths::sourceDir() + QStringLiteral("/tools/simrouter/simrouter.py"),
                              QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--control-port"),
                              QStringLiteral("0"), QStringLiteral("--ready-file"), ready,
                              QStringLiteral("--exit-with-stdin")});
    if (!m_process->waitForStarted(kStartTimeoutMs))
        fail(QStringLiteral("simrouter: cannot start %1").arg(python));
    // The wait also ends when the process stops, so the second exists check tells a ready file
    // from an early exit.
    if (!waitUntil([&] { return QFile::exists(ready) || m_process->state() != QProcess::Running; },
                   kStartTimeoutMs) ||
        !QFile::exists(ready))
        fail(QStringLiteral("simrouter: no ready file"));
    QFile file(ready);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("simrouter: cannot read the ready file"));
    const QJsonObject info = QJsonDocument::fromJson(file.readAll()).object();
    m_monitorPort = static_cast<quint16>(info.value(QStringLiteral("monitor_port")).toInt());
    m_controlPort = static_cast<quint16>(info.value(QStringLiteral("control_port")).toInt());
    // A missing or non-numeric port reads as 0 and is refused here.
    if (m_monitorPort == 0 || m_controlPort == 0)
        fail(QStringLiteral("simrouter: no ports in the ready file"));
}

SimRouter::~SimRouter()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->closeWriteChannel(); // --exit-with-stdin
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QJsonObject SimRouter::command(const QByteArray &line, int timeoutMs)
{
    // A new connection per call: the line is written only once connected, and the socket closes
    // when it goes out of scope.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_controlPort);
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(line + '\n'); });
    if (!waitUntil([&] { return answer.contains('\n'); }, timeoutMs))
        fail(QStringLiteral("simrouter: no answer to %1").arg(QString::fromUtf8(line)));
    // Only the first line counts; anything after the first newline is dropped.
    return QJsonDocument::fromJson(answer.left(answer.indexOf('\n'))).object();
}

// Asks for "status" every 50 ms while processing events in between; one command can run past the
// deadline, since each has its own timeout.
bool SimRouter::waitForClients(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (command("status").value(QStringLiteral("clients")).toInt() >= count)
            return true;
        QTest::qWait(50);
    }
    return false;
}
