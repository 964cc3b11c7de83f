/*
 * Builds a private session bus for tests: a dbus-daemon whose printed address replaces
 * DBUS_SESSION_BUS_ADDRESS in this process, and, for WithKeyring, a gnome-keyring-daemon on that
 * bus, unlocked by a password fed on its standard input. The constructor waits until the keyring
 * owns the Secret Service name and throws through fail() otherwise. The destructor stops both
 * daemons and restores the variable. store() and lookup() go through secret-tool, and
 * pauseKeyring() and resumeKeyring() freeze and thaw the keyring with signals.
 */
#include "support/keyring_session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

#include <stdexcept>

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error("keyring session: " + text.toStdString());
}

const char NoServicesConfig[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
    "<allow own=\"*\"/></policy></busconfig>\n";

} // namespace

// The old address is read before anything changes it; a null value means the variable was unset,
// which the destructor tells apart from an empty one.
KeyringSession::KeyringSession(Kind kind) : m_dir(std::make_unique<QTemporaryDir>()), m_oldAddress(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
{
    if (!m_dir->isValid())
        fail(QStringLiteral("no temporary folder"));
    const QString home = m_dir->filePath(QStringLiteral("home"));
    const QString runtime = m_dir->filePath(QStringLiteral("run"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Services the bus starts on demand inherit its environment, not ours.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.remove(QStringLiteral("DISPLAY"));

    // --print-address=1 writes the bus address to standard output, read below up to its newline;
    // --nofork keeps the daemon as the very child QProcess tracks.
    QStringList busArgs{QStringLiteral("--nofork"), QStringLiteral("--print-address=1")};
    if (kind == WithKeyring) {
        busArgs.prepend(QStringLiteral("--session"));
    } else {
        // Without a keyring the bus runs on its own configuration, which names no service folders,
        // so nothing can be started on demand; its policy allows every send and name.
        const QString config = m_dir->filePath(QStringLiteral("nobus.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly) || f.write(NoServicesConfig) < 0)
            fail(QStringLiteral("cannot write %1").arg(config));
        f.close();
        busArgs.prepend(QStringLiteral("--config-file=") + config);
    }
    m_bus = std::make_unique<QProcess>();
    m_bus->setProcessEnvironment(env);
    m_bus->start(QStringLiteral("dbus-daemon"), busArgs);
    QByteArray address;
    // This 10 s deadline covers both the wait for the address and, further down, the wait for the
    // keyring's name, so the whole start-up is bounded by it.
    QDeadlineTimer deadline(10000);
    while (!address.contains('\n') && !deadline.hasExpired() && m_bus->waitForReadyRead(int(deadline.remainingTime())))
        address += m_bus->readAllStandardOutput();
    address = address.trimmed();
    if (address.isEmpty()) {
        // stop() comes before throwing, since a constructor that throws runs no destructor of its
        // own.
        stop();
        fail(QStringLiteral("dbus-daemon gave no address: ") + QString::fromLocal8Bit(m_bus->readAllStandardError()));
    }
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(address));
    // The child environment carries the address for the keyring and for dbus-send; qputenv sets it
    // for this process, so later keyring calls of the code under test reach this bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    if (kind == WithoutKeyring)
        return;

    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessEnvironment(env);
    m_keyring->setProcessChannelMode(QProcess::MergedChannels);
    m_keyring->start(QStringLiteral("gnome-keyring-daemon"),
                     {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_keyring->waitForStarted())
        fail(QStringLiteral("gnome-keyring-daemon does not start"));
    // The unlock password, then end of input; QProcess writes only when asked to wait for it.
    m_keyring->write("testpw");
    m_keyring->waitForBytesWritten(5000);
    m_keyring->closeWriteChannel();
    // Ready once it owns the Secret Service's name on our bus.
    while (!deadline.hasExpired()) {
        QProcess ask;
        ask.setProcessEnvironment(env);
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                   QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                   QStringLiteral("string:org.freedesktop.secrets")});
        ask.waitForFinished(5000);
        // Each probe may take up to 5 s; a reply containing "boolean true" means the name has an
        // owner, otherwise the loop retries every 20 ms until the shared deadline.
        if (ask.readAllStandardOutput().contains("boolean true"))
            return;
        QThread::msleep(20);
    }
    const QString output = QString::fromLocal8Bit(m_keyring->readAll());
    stop();
    fail(QStringLiteral("the keyring does not appear on the bus: ") + output);
}

KeyringSession::~KeyringSession()
{
    stop();
    if (m_oldAddress.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_oldAddress);
}

void KeyringSession::stop()
{
    // A stopped process acts on SIGTERM only once it continues, so the keyring is resumed first.
    // It is then ended before the bus it runs on. Each gets 3 s after SIGTERM, then SIGKILL.
    resumeKeyring();
    for (QProcess *p : {m_keyring.get(), m_bus.get()}) {
        if (p && p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }
}

void KeyringSession::store(const QString &key, const QString &secret)
{
    QProcess p;
    // With QtKeychain's schema the program's next write replaces this item instead of adding one.
    p.start(QStringLiteral("secret-tool"), {QStringLiteral("store"), QStringLiteral("--label=test"), QStringLiteral("xdg:schema"),
                                            QStringLiteral("org.qt.keychain"), QStringLiteral("server"), QStringLiteral("Boxvisor"),
                                            QStringLiteral("user"), key, QStringLiteral("type"), QStringLiteral("plaintext")});
    // The secret goes in on standard input; closing it tells secret-tool the input is complete. A
    // timeout or non-zero exit throws with the tool's error output.
    p.write(secret.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        fail(QStringLiteral("secret-tool store failed: ") + QString::fromLocal8Bit(p.readAllStandardError()));
}

QString KeyringSession::lookup(const QString &key) const
{
    QProcess p;
    p.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("Boxvisor"),
                                            QStringLiteral("user"), key, QStringLiteral("type"), QStringLiteral("plaintext")});
    p.waitForFinished(10000);
    // Standard output as is: an empty string when no item matches or the tool fails.
    return QString::fromUtf8(p.readAllStandardOutput());
}

void KeyringSession::pauseKeyring()
{
    if (m_keyring)
        ::kill(pid_t(m_keyring->processId()), SIGSTOP);
}

void KeyringSession::resumeKeyring()
{
    if (m_keyring)
        ::kill(pid_t(m_keyring->processId()), SIGCONT);
}
