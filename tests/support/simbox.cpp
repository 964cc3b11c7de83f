/*
 * Runs the box simulator, a Python script from the source tree, on a loopback address of its own
 * with HTTP on port 80 and FTP on port 21, and talks to its control pages over plain sockets.
 * start() picks candidate addresses, checks that both ports can be bound, launches the script with
 * the options turned into flags and waits for its READY line. The chosen address is kept for
 * rawGet(). The query methods fetch a /__simbox/ page through rawGet() and read its JSON, while
 * reset() and setFtpThrottle() send commands by the same route.
 */
#include "support/simbox.h"
#include "support/test_paths.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

namespace {
constexpr int kHttpPort = 80;
constexpr int kFtpPort = 21;
constexpr int kStartTimeoutMs = 20000;

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// Owns one TCP socket descriptor and closes it on destruction; fd() is negative when creation
// failed.
class Socket
{
public:
    Socket() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

sockaddr_in socketAddress(const QString &address, int port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    // Only dotted IPv4 text is accepted; anything else throws.
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr) != 1)
        fail(QStringLiteral("simbox: bad address %1").arg(address));
    return sa;
}

bool portFree(const QString &address, int port)
{
    Socket s;
    if (s.fd() < 0)
        return false;
    const int one = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in sa = socketAddress(address, port);
    return ::bind(s.fd(), reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0;
}

// Different test programs run in parallel: start from the process id so that they try
// different addresses, and step on per instance.
QString nextCandidateAddress()
{
    static std::atomic<unsigned> counter{0};
    constexpr unsigned kHosts = 240U * 253U;
    // Example: pid 1000, first call: 1000*97 = 97000, mod 60720 is 36280, which is 143*253 + 101,
    // giving 127.0.153.103. Third octets span 10-249 and fourth octets 2-254.
    const unsigned n = (static_cast<unsigned>(::getpid()) * 97U + counter.fetch_add(1)) % kHosts;
    return QStringLiteral("127.0.%1.%2").arg(10 + n / 253).arg(2 + n % 253);
}

QString pythonProgram()
{
    // The system interpreter has python3-pyftpdlib; a python3 earlier on PATH may not.
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}
} // namespace

SimBox::SimBox() : SimBox(Options{}) {}

SimBox::SimBox(const Options &options)
{
    start(options);
}

SimBox::~SimBox()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
}

void SimBox::start(const Options &options)
{
    // Each start makes a fresh temporary folder whose box subfolder is the simulator's file root.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        fail(QStringLiteral("simbox: cannot create a temporary folder"));
    m_root = m_dir->filePath(QStringLiteral("box"));
    QDir().mkpath(m_root);
    const QString script = testpaths::sourceDir() + QStringLiteral("/tools/simbox/simbox.py");

    QString lastError;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString address = nextCandidateAddress();
        // A failed port check moves on to the next address without starting anything; binding
        // ports below 1024 needs privileges.
        if (!portFree(address, kHttpPort) || !portFree(address, kFtpPort)) {
            lastError =
                QStringLiteral("ports 80/21 on %1 are taken or cannot be bound (root needed)").arg(address);
            continue;
        }
        QStringList args{script, QStringLiteral("--address"), address, QStringLiteral("--root"), m_root};
        if (options.ftpBytesPerSecond > 0)
            args << QStringLiteral("--ftp-throttle") << QString::number(options.ftpBytesPerSecond);
        if (!options.ftpPassword.isEmpty())
            args << QStringLiteral("--ftp-password") << options.ftpPassword;
        if (!options.auth.isEmpty())
            args << QStringLiteral("--auth") << options.auth;
        if (options.bigScreen)
            args << QStringLiteral("--big-screen");
        if (options.oldAnswers)
            args << QStringLiteral("--old-answers");
        if (options.volume63)
            args << QStringLiteral("--volume-63");

        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->start(pythonProgram(), args);
        if (!m_process->waitForStarted(kStartTimeoutMs))
            fail(
                QStringLiteral("simbox: cannot start %1: %2").arg(pythonProgram(), m_process->errorString()));

        // The simulator prints "READY ..." once both servers listen.
        QByteArray out;
        const QDeadlineTimer deadline(kStartTimeoutMs);
        while (!out.contains("READY") && m_process->state() == QProcess::Running && !deadline.hasExpired()) {
            // The wait ends on READY, on the process exiting, or after 20 s; the max with 1 keeps
            // each wait at least 1 ms long.
            m_process->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
            out += m_process->readAllStandardOutput();
        }
        if (out.contains("READY")) {
            m_address = address;
            return;
        }
        // A simulator still running without READY is not retried: it is killed and start() throws
        // at once.
        if (m_process->state() == QProcess::Running) {
            m_process->kill();
            m_process->waitForFinished(5000);
            fail(QStringLiteral("simbox: no ready notice within %1 ms on %2")
                     .arg(kStartTimeoutMs)
                     .arg(address));
        }
        m_process->waitForFinished(5000);
        lastError = QString::fromLocal8Bit(m_process->readAllStandardError()).trimmed();
        m_process.reset();
        // After an early exit, only a bind clash seen in its error output leads to another
        // address; any other error ends the attempts.
        if (!lastError.contains(QStringLiteral("Address already in use")))
            break;
    }
    fail(QStringLiteral("simbox: could not start: %1").arg(lastError));
}

QString SimBox::address() const
{
    return m_address;
}

QString SimBox::rootDir() const
{
    return m_root;
}

QString SimBox::filePath(const QString &boxPath) const
{
    return QDir::cleanPath(m_root + QLatin1Char('/') + boxPath);
}

QByteArray SimBox::rawGet(const QByteArray &target) const
{
    Socket s;
    if (s.fd() < 0)
        fail(QStringLiteral("simbox: no socket"));
    // Send and receive time out after 10 s, so a hung simulator makes the call throw instead of
    // blocking the test.
    timeval tv{10, 0};
    ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(s.fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const sockaddr_in sa = socketAddress(m_address, kHttpPort);
    if (::connect(s.fd(), reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0)
        fail(QStringLiteral("simbox: cannot connect to %1").arg(m_address));
    // HTTP/1.0 without keep-alive asks the server to close the connection after answering, and the
    // loop below reads until that close.
    const QByteArray request = "GET " + target + " HTTP/1.0\r\n\r\n";
    if (::send(s.fd(), request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) !=
        request.size())
        fail(QStringLiteral("simbox: cannot send to %1").arg(m_address));
    QByteArray answer;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(s.fd(), buffer, sizeof buffer, 0);
        if (n < 0)
            fail(QStringLiteral("simbox: no answer from %1").arg(m_address));
        if (n == 0)
            break;
        answer.append(buffer, n);
    }
    // The status code is not looked at; for any HTTP/1.x answer the body after the first blank
    // line is returned.
    const qsizetype split = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.") || split < 0)
        fail(QStringLiteral("simbox: bad answer to %1").arg(QString::fromLatin1(target)));
    return answer.mid(split + 4);
}

namespace {
QList<QByteArray> requestField(const QByteArray &json, const QString &field)
{
    QList<QByteArray> result;
    // A reply that is not a JSON array gives an empty list; an item lacking the field gives empty
    // bytes.
    const QJsonArray list = QJsonDocument::fromJson(json).array();
    for (const auto &item : list)
        result.append(item.toObject().value(field).toString().toLatin1()); // code points 0-255 = bytes
    return result;
}
} // namespace

QList<QByteArray> SimBox::requests() const
{
    return requestField(rawGet("/__simbox/requests"), QStringLiteral("target"));
}

QList<QByteArray> SimBox::requestLines() const
{
    return requestField(rawGet("/__simbox/requests"), QStringLiteral("line"));
}

QStringList SimBox::ftpCommands() const
{
    QStringList result;
    const QJsonArray list = QJsonDocument::fromJson(rawGet("/__simbox/ftp-commands")).array();
    for (const auto &item : list)
        result.append(item.toString());
    return result;
}

QJsonObject SimBox::state() const
{
    return QJsonDocument::fromJson(rawGet("/__simbox/state")).object();
}

void SimBox::reset()
{
    // The answer body is discarded; only a failed exchange throws.
    rawGet("/__simbox/reset");
}

void SimBox::setFtpThrottle(int bytesPerSecond)
{
    rawGet("/__simbox/throttle?bytes_per_second=" + QByteArray::number(bytesPerSecond));
}
