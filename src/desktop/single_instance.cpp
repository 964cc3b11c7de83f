#include "desktop/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/logging.h"

// The socket is a plain Unix-domain socket watched by the event loop: QLocalServer would bring
// the whole network library (and Kerberos, libproxy and the resolver behind it) into every start
// for two short lines.

namespace {

const QByteArray ShowLine = QByteArrayLiteral("show\n");
const QByteArray HiddenLine = QByteArrayLiteral("hidden\n");
const QByteArray AckLine = QByteArrayLiteral("ok\n");
// The running program may still be in its splash, which handles no events for two seconds, or
// may hold the lock without listening yet; a later start waits this long for its answer.
constexpr int HandOverMs = 10000;
// A request is one short line; anything longer is not one of ours.
constexpr qsizetype MaxRequest = 64;

// Fills addr for path; false when the path does not fit a socket address.
bool socketAddress(const QString &path, sockaddr_un &addr)
{
    const QByteArray name = QFile::encodeName(path);
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    return true;
}

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, HandOverMs));
}

// A send that never raises SIGPIPE when the other side has gone.
bool sendAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

// One later start's connection, served from the event loop until its line has come.
class SingleInstance::Client : public QObject
{
public:
    Client(int fd, SingleInstance &owner) : QObject(&owner), m_fd(fd), m_owner(owner)
    {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &Client::readable);
    }
    ~Client() override
    {
        delete m_notifier; // before its descriptor is closed
        ::close(m_fd);
    }

private:
    void readable()
    {
        char buffer[MaxRequest + 1];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0)
            return finish();
        m_line.append(buffer, n);
        const qsizetype end = m_line.indexOf('\n');
        if (end < 0) {
            if (m_line.size() > MaxRequest)
                finish();
            return;
        }
        const QByteArray line = m_line.left(end + 1);
        if (line == ShowLine && m_owner.onShowRequest)
            m_owner.onShowRequest();
        if (line == ShowLine || line == HiddenLine)
            sendAll(m_fd, AckLine);
        finish();
    }

    void finish()
    {
        m_notifier->setEnabled(false);
        deleteLater();
    }

    int m_fd;
    SingleInstance &m_owner;
    QSocketNotifier *m_notifier;
    QByteArray m_line;
};

SingleInstance::SingleInstance(QString folder, QObject *parent) : QObject(parent), m_folder(std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    // The socket file goes first, then the lock: a start in between finds the lock still held.
    if (m_serverFd >= 0) {
        delete m_serverNotifier;
        ::close(m_serverFd);
        QFile::remove(socketPath());
    }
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
    const QString path = socketPath();
    sockaddr_un addr;
    if (!socketAddress(path, addr)) {
        qCWarning(lcApp) << "single instance: cannot listen on" << path << "- the path is too long";
        return;
    }
    // A socket file left by a killed program would make bind() fail; the lock says it is stale.
    QFile::remove(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 ||
        ::chmod(addr.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
        qCWarning(lcApp) << "single instance: cannot listen on" << path << std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_serverFd = fd;
    m_serverNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_serverNotifier, &QSocketNotifier::activated, this, &SingleInstance::serve);
}

void SingleInstance::serve()
{
    for (;;) {
        const int fd = ::accept4(m_serverFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: every waiting start has been taken
        }
        new Client(fd, *this);
    }
}

bool SingleInstance::handOver(Request request)
{
    sockaddr_un addr;
    if (!socketAddress(socketPath(), addr))
        return false;
    const QDeadlineTimer deadline(HandOverMs);
    int fd = -1;
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0)
            break;
        ::close(fd);
        // Not listening yet (or no more): try again until the deadline.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    if (!sendAll(fd, request == Request::Show ? ShowLine : HiddenLine))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= MaxRequest) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[MaxRequest];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        answer.append(buffer, n);
    }
    return answer.left(answer.indexOf('\n') + 1) == AckLine;
}
