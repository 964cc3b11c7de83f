/*
 * Runs a private dovecot IMAP server for tests. The constructor makes a short temporary folder and
 * picks a loopback address, builds a maildir owned by nobody and creates certificates with
 * openssl. It then writes the password and config files and starts the server, returning only once
 * its IMAPS port accepts. The folder, the address and the process group id are the state the other
 * methods share: paths are derived from the folder, deliver and the counters work on the maildir
 * while the server runs, and stop, also run by the destructor, ends the whole process group.
 * Failures while setting up or delivering throw std::runtime_error with a "dovecot peer:" message.
 */
#include "support/dovecot.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace {

// Every setup error goes through here, so a test sees the text in its failure.
[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// Runs a tool in dir and fails with its merged output when it does not finish within 30 s or exits
// non-zero.
void run(const QString &program, const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        fail(QStringLiteral("dovecot peer: %1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAll())));
}

// True only when a TCP connect to address:port succeeds right now; the socket is closed either
// way, so each probe is a fresh attempt.
bool accepts(const QString &address, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

// Parallel test programs start from their process id, so that they take different addresses.
QString nextAddress()
{
    static std::atomic<unsigned> counter{0};
    const unsigned n = (unsigned(::getpid()) * 31U + counter.fetch_add(1)) % (250U * 250U);
    return QStringLiteral("127.1.%1.%2").arg(1 + n / 250).arg(2 + n % 250);
}

void chownNobody(const QString &path)
{
    // When there is no user nobody nothing changes, and a failing chown is ignored.
    const passwd *pw = ::getpwnam("nobody");
    if (pw)
        [[maybe_unused]] int rc = ::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid);
}

// A failed open or a short write throws, so no caller goes on with a partial file.
void write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        fail(QStringLiteral("dovecot peer: cannot write %1").arg(path));
}

} // namespace

DovecotPeer::DovecotPeer() : DovecotPeer(Options{}) {}

DovecotPeer::DovecotPeer(const Options &options)
{
    // dovecot's socket paths must stay short, and its auth process must reach the folder.
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/dcXXXXXX"));
    if (!m_dir->isValid())
        fail(QStringLiteral("dovecot peer: no temporary folder"));
    ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755);
    m_address = nextAddress();
    // Subfolders for the certificates, dovecot's runtime and state files, its log and the mail
    // homes.
    for (const char *sub : {"tls", "run", "state", "log", "mail"})
        QDir(m_dir->path()).mkpath(QLatin1String(sub));
    for (const char *sub : {"cur", "new", "tmp"})
        QDir().mkpath(maildir() + QLatin1Char('/') + QLatin1String(sub));
    // Walks from the Maildir up through its parents while they are still inside mail/, giving each
    // to nobody, the uid the userdb uses for mail access, then does the same for the three maildir
    // subfolders.
    for (QString p = maildir(); p.startsWith(m_dir->filePath(QStringLiteral("mail"))); p = QFileInfo(p).path())
        chownNobody(p);
    for (const char *sub : {"cur", "new", "tmp"})
        chownNobody(maildir() + QLatin1Char('/') + QLatin1String(sub));
    // The certificates and the config both use the address chosen above, and start needs both
    // files.
    makeCertificates(options);
    writeConfig();
    start();
}

DovecotPeer::~DovecotPeer()
{
    stop();
}

QString DovecotPeer::maildir() const
{
    // Matches the config's home=%1/mail/%u with mail_location maildir:~/Maildir, so files here are
    // the ones the server serves.
    return m_dir->filePath(QStringLiteral("mail/") + user() + QStringLiteral("/Maildir"));
}

QString DovecotPeer::caFile() const
{
    return m_dir->filePath(QStringLiteral("tls/ca.pem"));
}

QString DovecotPeer::otherCaFile() const
{
    return m_dir->filePath(QStringLiteral("tls/other-ca.pem"));
}

void DovecotPeer::makeCertificates(const Options &options)
{
    const QString tls = m_dir->filePath(QStringLiteral("tls"));
    const QString openssl = QStringLiteral("openssl");
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1")};
    // Two self-signed CA certificates valid for two days; only "ca" signs the server certificate
    // below, so a client trusting other-ca.pem cannot verify this server.
    for (const char *name : {"ca", "other-ca"}) {
        run(openssl,
            QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new"), QStringLiteral("-nodes")} +
                ec +
                QStringList{QStringLiteral("-keyout"), QLatin1String(name) + QStringLiteral(".key"), QStringLiteral("-out"),
                            QLatin1String(name) + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
                            QStringLiteral("-subj"), QStringLiteral("/CN=Mail Test CA ") + QLatin1String(name),
                            QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                            QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
            tls);
    }
    // Server key and signing request, with the peer's address as common name.
    run(openssl,
        QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-nodes")} + ec +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                        QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=") + m_address},
        tls);
    // options.certNames, when given, replaces the default subject names: the address as IP plus
    // localhost.
    const QString names =
        options.certNames.isEmpty() ? QStringLiteral("IP:%1,DNS:localhost").arg(m_address) : options.certNames;
    write(tls + QStringLiteral("/ext.cnf"), QStringLiteral("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,"
                                                           "keyEncipherment\nextendedKeyUsage=serverAuth\n"
                                                           "subjectAltName=%1\n")
                                                .arg(names)
                                                .toUtf8());
    // -CAcreateserial makes the serial file on this first signing.
    run(openssl,
        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
         QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
         QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
         QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("ext.cnf")},
        tls);
}

void DovecotPeer::writeConfig()
{
    const QString d = m_dir->path();
    // One passwd-file line for the user, with the password marked {PLAIN} to match the passdb's
    // scheme=PLAIN.
    write(d + QStringLiteral("/passwd"), (user() + QStringLiteral(":{PLAIN}") + password() + QStringLiteral("::::::\n")).toUtf8());
    // %1 is the folder, %2 the address (also part of instance_name, which processes() filters on),
    // %3 and %4 the two ports; plaintext auth is allowed so that logins over the plain IMAP port
    // work too.
    const QString conf = QStringLiteral(R"(instance_name = mailtest-%2
base_dir = %1/run
state_dir = %1/state
log_path = %1/log/dovecot.log
info_log_path = %1/log/dovecot.log
verbose_proctitle = yes
protocols = imap
listen = %2
ssl = yes
ssl_cert = <%1/tls/server.pem
ssl_key = <%1/tls/server.key
disable_plaintext_auth = no
auth_mechanisms = plain login
passdb {
  driver = passwd-file
  args = scheme=PLAIN %1/passwd
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=%1/mail/%u
}
mail_location = maildir:~/Maildir
mail_fsync = never
service imap-login {
  inet_listener imap {
    address = %2
    port = %3
  }
  inet_listener imaps {
    address = %2
    port = %4
    ssl = yes
  }
}
)")
                             .arg(d, m_address)
                             .arg(ImapPort)
                             .arg(ImapsPort);
    write(d + QStringLiteral("/dovecot.conf"), conf.toUtf8());
}

void DovecotPeer::start()
{
    // A running server is left as it is.
    if (isRunning())
        return;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The master and every process it forks form one group, so that stop() can end them all.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    // -F keeps dovecot in the foreground, so the QProcess is its master process.
    m_process->start(QStringLiteral("/usr/sbin/dovecot"),
                     {QStringLiteral("-F"), QStringLiteral("-c"), m_dir->filePath(QStringLiteral("dovecot.conf"))});
    if (!m_process->waitForStarted(10000))
        fail(QStringLiteral("dovecot peer: cannot start /usr/sbin/dovecot (package dovecot-imapd)"));
    // Waits up to 20 s, polling every 10 ms, for the IMAPS port to accept; a master that exits
    // early or the deadline ends the wait with the server log in the message.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!accepts(m_address, ImapsPort)) {
        if (m_process->state() == QProcess::NotRunning || std::chrono::steady_clock::now() > deadline) {
            QFile log(m_dir->filePath(QStringLiteral("log/dovecot.log")));
            log.open(QIODevice::ReadOnly);
            fail(QStringLiteral("dovecot peer: did not start on %1: %2").arg(m_address, QString::fromUtf8(log.readAll())));
        }
        QThread::msleep(10);
    }
    // The master's pid is the group id, since setpgid(0, 0) made it a group leader.
    m_group = m_process->processId();
}

void DovecotPeer::stop()
{
    if (!m_process)
        return;
    // Ending only the master is not a stopped server: dovecot lets sessions that were busy in
    // the last seconds run on after their master has gone (sometimes until they log out), with
    // their connections open. A service manager stops the whole group; so does this.
    if (m_group > 0)
        ::kill(-pid_t(m_group), SIGTERM);
    // Then the master itself, allowed 15 s before it is killed.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(15000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
    // Waits up to 10 s for the group to empty (kill with signal 0 fails once no member is left),
    // then sends SIGKILL to whatever remains and forgets the group.
    if (m_group > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::kill(-pid_t(m_group), 0) == 0 && std::chrono::steady_clock::now() < deadline)
            QThread::msleep(10);
        ::kill(-pid_t(m_group), SIGKILL);
        m_group = 0;
    }
}

bool DovecotPeer::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void DovecotPeer::deliver(const QByteArray &message)
{
    // A maildir-style unique name from the time in seconds, this peer's delivery counter and the
    // pid.
    const QString name = QStringLiteral("%1.M%2P%3.boxvisor-test")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(++m_delivered)
                             .arg(::getpid());
    // Written into tmp/ and then renamed into new/, so the server only ever finds complete
    // messages in new/.
    const QString tmp = maildir() + QStringLiteral("/tmp/") + name;
    write(tmp, message);
    chownNobody(tmp);
    if (!QFile::rename(tmp, maildir() + QStringLiteral("/new/") + name))
        fail(QStringLiteral("dovecot peer: cannot deliver into %1").arg(maildir()));
}

int DovecotPeer::messageCount() const
{
    // Counts every message, whether still in new/ or already moved to cur/ by the server.
    return int(QDir(maildir() + QStringLiteral("/new")).entryList(QDir::Files).size() +
               QDir(maildir() + QStringLiteral("/cur")).entryList(QDir::Files).size());
}

int DovecotPeer::seenCount() const
{
    int seen = 0;
    for (const QString &name : QDir(maildir() + QStringLiteral("/cur")).entryList(QDir::Files)) {
        // A message counts as seen when the flags after its ":2," info part contain S; names
        // without that part are not counted.
        const qsizetype info = name.indexOf(QLatin1String(":2,"));
        if (info >= 0 && name.mid(info + 3).contains(QLatin1Char('S')))
            ++seen;
    }
    return seen;
}

QString DovecotPeer::logText() const
{
    QFile log(m_dir->filePath(QStringLiteral("log/dovecot.log")));
    // An absent or unreadable log reads as empty text.
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll());
}

QString DovecotPeer::processes() const
{
    QProcess ps;
    ps.setProcessChannelMode(QProcess::MergedChannels);
    // Lists every process, then keeps the lines whose title holds "mailtest-<address>/", the
    // instance name from the config; a ps that does not finish within 10 s gives empty text.
    ps.start(QStringLiteral("ps"), {QStringLiteral("-eo"), QStringLiteral("pid,ppid,stat,etime,args")});
    if (!ps.waitForFinished(10000))
        return {};
    QStringList mine;
    const QString tag = QStringLiteral("mailtest-") + m_address + QLatin1Char('/');
    for (const QString &line : QString::fromLocal8Bit(ps.readAll()).split(QLatin1Char('\n')))
        if (line.contains(tag))
            mine.append(line);
    return mine.join(QLatin1Char('\n'));
}
