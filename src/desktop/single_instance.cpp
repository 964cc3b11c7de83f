#include "desktop/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include "common/logging.h"

namespace {

const QByteArray ShowLine = QByteArrayLiteral("show\n");
const QByteArray HiddenLine = QByteArrayLiteral("hidden\n");
const QByteArray AckLine = QByteArrayLiteral("ok\n");
// The running program may still be in its splash, which handles no events for two seconds, or
// may hold the lock without listening yet; a later start waits this long for its answer.
constexpr int HandOverMs = 10000;
// A request is one short line; anything longer is not one of ours.
constexpr qint64 MaxRequest = 64;

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent) : QObject(parent), m_folder(std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    // The socket file goes first, then the lock: a start in between finds the lock still held.
    if (m_server)
        m_server->close();
}

QString SingleInstance::defaultFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

QString SingleInstance::lockFilePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("Boxvisor.lock"));
}

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("Boxvisor.socket"));
}

bool SingleInstance::claim(Request request)
{
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // The running program holds its lock for hours: only a holder that no longer runs makes the
    // lock stale, never its age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return true;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        // No lock can be had at all (a read-only folder): better one program too many than none.
        qCWarning(lcApp) << "single instance: cannot create" << lockFilePath() << "- starting without it";
        return true;
    }
    if (!handOver(request))
        qCWarning(lcApp)
            << "single instance: the running program did not answer; this start ends all the same";
    return false;
}

void SingleInstance::listen()
{
    // A socket file left by a killed program would make listen() fail; the lock says it is stale.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        qCWarning(lcApp) << "single instance: cannot listen on" << socketPath() << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serve);
}

void SingleInstance::serve()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto handle = [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > MaxRequest)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(MaxRequest);
            if (line == ShowLine && onShowRequest)
                onShowRequest();
            if (line == ShowLine || line == HiddenLine)
                socket->write(AckLine);
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, handle);
        if (socket->bytesAvailable())
            handle();
    }
}

bool SingleInstance::handOver(Request request)
{
    const QDeadlineTimer deadline(HandOverMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(qMax<qint64>(1, deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    socket.write(request == Request::Show ? ShowLine : HiddenLine);
    if (!socket.waitForBytesWritten(qMax<qint64>(1, deadline.remainingTime())))
        return false;
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(qMax<qint64>(1, deadline.remainingTime())))
            return false;
    }
    return socket.readLine() == AckLine;
}
