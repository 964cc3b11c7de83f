/*
 * Starts the Python exchange simulator as a child process, learns its two ports from the line it
 * prints once ready, and on the first start in the process writes a .capi20rc under a private HOME
 * so the CAPI library finds the exchange. A process-wide record keeps that HOME and the first CAPI
 * port, and every later instance is started on the same port so the library's one-time
 * configuration stays valid. Tests then talk to the exchange over one TCP control connection:
 * command sends one line and reads one newline-ended JSON answer, and the other methods build
 * those lines and turn the answers into lists or exceptions.
 */
#include "support/simexchange.h"
#include "support/test_paths.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

namespace {
// Bounds both waitForStarted and the wait for the ready line, each separately.
constexpr int kStartTimeoutMs = 20000;

// Every failure here surfaces as std::runtime_error prefixed "simexchange: "; thrown from the
// constructor, it means no half-started object ever reaches a test.
[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error("simexchange: " + text.toStdString());
}

// The library reads HOME once per process, so the HOME and the port live as long as the process.
struct ProcessWide
{
    // Created lazily by homeDir and never replaced, so HOME keeps pointing at an existing folder.
    std::unique_ptr<QTemporaryDir> home;
    // 0 until the first exchange reports the port it picked; from then on it is passed as --port
    // to every later start.
    quint16 capiPort = 0;
};

ProcessWide &processWide()
{
    // Function-local static: built on first use and kept until the process exits, so the temporary
    // HOME is not removed while the library may still read it.
    static ProcessWide state;
    return state;
}

QString pythonProgram()
{
    // Prefers the absolute interpreter path, otherwise leaves the lookup to PATH.
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}

// Runs the event loop until fd is readable or the deadline passes; true when readable.
bool waitReadable(int fd, const QDeadlineTimer &deadline)
{
    // Without a QCoreApplication a plain select does the wait, e.g. 1500 ms left gives tv_sec 1
    // and tv_usec 500000; a timeout (0) or an error (-1) both give false.
    if (!QCoreApplication::instance()) {
        // No event loop to keep running: a plain wait is enough.
        timeval tv{};
        const qint64 ms = qMax<qint64>(0, deadline.remainingTime());
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (ms % 1000) * 1000;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        return ::select(fd + 1, &set, nullptr, nullptr, &tv) > 0;
    }
    // With an application, a local loop runs until the socket notifier or the single-shot timer
    // quits it, so queued Qt events (such as a CAPI engine's messages) keep being handled
    // meanwhile; an expired deadline gives a zero-length timer.
    QEventLoop loop;
    QSocketNotifier notifier(static_cast<qintptr>(fd), QSocketNotifier::Read);
    QTimer timer;
    timer.setSingleShot(true);
    bool readable = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        readable = true;
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(qMax<qint64>(0, deadline.remainingTime())));
    loop.exec();
    return readable;
}

// Keys missing from the record leave zero or empty values; "raw" arrives hex-encoded, and the
// whole object is kept in fields so decoded parameters stay reachable.
SimExchange::Message toMessage(const QJsonObject &o)
{
    SimExchange::Message m;
    m.seq = o.value(QStringLiteral("seq")).toInteger();
    m.name = o.value(QStringLiteral("name")).toString();
    // Only the kind "control" counts as a control message; any other or missing kind gives false.
    m.control = o.value(QStringLiteral("kind")).toString() == QStringLiteral("control");
    m.command = o.value(QStringLiteral("command")).toInt();
    m.subcommand = o.value(QStringLiteral("subcommand")).toInt();
    m.connection = o.value(QStringLiteral("conn")).toInt();
    m.raw = QByteArray::fromHex(o.value(QStringLiteral("raw")).toString().toLatin1());
    m.monotonicNs = o.value(QStringLiteral("t_ns")).toInteger();
    m.wallNs = o.value(QStringLiteral("wall_ns")).toInteger();
    m.fields = o;
    return m;
}
} // namespace

SimExchange::SimExchange() : SimExchange(Options{}) {}

SimExchange::SimExchange(const Options &options)
{
    start(options);
}

// Closes the control socket first, then asks the process to end and waits up to 5 s before killing
// it; after kill() both steps are skipped.
SimExchange::~SimExchange()
{
    if (m_control >= 0)
        ::close(m_control);
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
}

// The first call creates the folder and sets HOME for the whole process; later calls return the
// same path. It must run before the library's first call, since the library reads HOME only once.
QString SimExchange::homeDir()
{
    ProcessWide &state = processWide();
    if (!state.home) {
        state.home = std::make_unique<QTemporaryDir>();
        if (!state.home->isValid())
            fail(QStringLiteral("cannot create a temporary HOME"));
        // encodeName turns the path into the local 8-bit encoding the environment expects.
        qputenv("HOME", QFile::encodeName(state.home->path()));
    }
    return state.home->path();
}

void SimExchange::start(const Options &options)
{
    ProcessWide &state = processWide();
    const QString home = homeDir();
    const QString script =
        testpaths::sourceDir() + QStringLiteral("/tools/simexchange/simexchange.py");
    // The control port is always 0, so each instance gets a fresh one, while the CAPI port is 0
    // only on the first start; --exit-with-stdin ties the script's life to the pipe this object
    // holds.
    QStringList args{script,
                     QStringLiteral("--port"),
                     QString::number(state.capiPort),
                     QStringLiteral("--control-port"),
                     QStringLiteral("0"),
                     QStringLiteral("--outgoing"),
                     options.outgoing,
                     QStringLiteral("--exit-with-stdin")};
    // Only options that differ from the defaults are passed; otherwise the script's own defaults
    // apply.
    if (options.clearIgnoredCalls)
        args << QStringLiteral("--clear-ignored");
    if (options.controllers != 1)
        args << QStringLiteral("--controllers") << QString::number(options.controllers);
    if (options.framing != QStringLiteral("rcapi"))
        args << QStringLiteral("--framing") << options.framing;

    m_process = std::make_unique<QProcess>();
    // stderr goes straight to the test's stderr; stdout stays captured for the ready line.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(pythonProgram(), args);
    if (!m_process->waitForStarted(kStartTimeoutMs))
        fail(QStringLiteral("cannot start %1: %2").arg(pythonProgram(), m_process->errorString()));

    // The exchange prints "simexchange ready capi_port=N control_port=M" once both ports listen.
    QByteArray out;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Collects output until a newline arrives, the process stops or the deadline passes; each wait
    // is at least 1 ms so an almost spent deadline does not turn into an endless wait.
    while (!out.contains('\n') && m_process->state() == QProcess::Running && !deadline.hasExpired()) {
        m_process->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        out += m_process->readAllStandardOutput();
    }
    // The pattern may match anywhere in the collected output, so text printed before it does not
    // matter.
    const QRegularExpressionMatch ready =
        QRegularExpression(QStringLiteral("ready capi_port=(\\d+) control_port=(\\d+)"))
            .match(QString::fromLatin1(out));
    if (!ready.hasMatch())
        fail(QStringLiteral("did not come up on port %1").arg(state.capiPort));
    m_capiPort = static_cast<quint16>(ready.captured(1).toUInt());
    m_controlPort = static_cast<quint16>(ready.captured(2).toUInt());

    if (state.capiPort == 0) {
        state.capiPort = m_capiPort;
        // The library drops the last character of every line: each line ends with a newline.
        QSaveFile rc(home + QStringLiteral("/.capi20rc"));
        if (!rc.open(QIODevice::WriteOnly))
            fail(QStringLiteral("cannot write .capi20rc"));
        rc.write("REMOTE rcapi 127.0.0.1 " + QByteArray::number(m_capiPort) + "\nTRACELEVEL 0\n");
        if (!rc.commit())
            fail(QStringLiteral("cannot write .capi20rc"));
    }
    // Runs last because it needs m_controlPort from the ready line.
    connectControl();
}

void SimExchange::connectControl()
{
    // SOCK_CLOEXEC keeps the descriptor out of processes started later, including later exchanges.
    m_control = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_control < 0)
        fail(QStringLiteral("no socket"));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(m_controlPort);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_control, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0)
        fail(QStringLiteral("cannot connect to the control port %1").arg(m_controlPort));
    // TCP_NODELAY sends each short command line at once instead of holding it back for more data;
    // the return value is ignored.
    const int one = 1;
    ::setsockopt(m_control, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

QJsonObject SimExchange::command(const QByteArray &line, int timeoutMs)
{
    if (m_control < 0)
        fail(QStringLiteral("not connected"));
    const QByteArray request = line + '\n';
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a partial send counts as
    // a failure too.
    if (::send(m_control, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) !=
        request.size())
        fail(QStringLiteral("cannot send '%1'").arg(QString::fromLatin1(line)));
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Only the first complete line is taken; any bytes after it stay in m_pending for the next
        // command.
        const qsizetype end = m_pending.indexOf('\n');
        if (end >= 0) {
            const QByteArray answer = m_pending.left(end);
            m_pending.remove(0, end + 1);
            // An answer that is not a JSON object gives an empty object, so callers reading "ok"
            // see false.
            return QJsonDocument::fromJson(answer).object();
        }
        if (!waitReadable(m_control, deadline))
            fail(QStringLiteral("no answer to '%1'").arg(QString::fromLatin1(line)));
        char buffer[65536];
        const ssize_t n = ::recv(m_control, buffer, sizeof buffer, 0);
        // 0 means the exchange closed the connection, e.g. after kill or a crash; both that and an
        // error throw.
        if (n <= 0)
            fail(QStringLiteral("control connection closed during '%1'").arg(QString::fromLatin1(line)));
        m_pending.append(buffer, n);
    }
}

SimExchange::PlacedCall SimExchange::placeCall(const QString &calling, quint8 typeOctet,
                                               quint8 presentationOctet, const QString &called, quint16 cip,
                                               int controller)
{
    // An empty calling number is sent as "-" and an empty called number as "none"; the octets go
    // out in hex, so "301234", 0x21, 0x80, "41", 16 on controller 1 gives "call 301234 0x21 0x80
    // 41 16 1".
    const QString callingWord = calling.isEmpty() ? QStringLiteral("-") : calling;
    const QString calledWord = called.isEmpty() ? QStringLiteral("none") : called;
    const QJsonObject answer = command(QStringLiteral("call %1 0x%2 0x%3 %4 %5 %6")
                                           .arg(callingWord)
                                           .arg(typeOctet, 0, 16)
                                           .arg(presentationOctet, 0, 16)
                                           .arg(calledWord)
                                           .arg(cip)
                                           .arg(controller)
                                           .toLatin1());
    if (!answer.value(QStringLiteral("ok")).toBool())
        fail(QStringLiteral("call failed: %1").arg(answer.value(QStringLiteral("error")).toString()));
    PlacedCall call;
    call.call = answer.value(QStringLiteral("call")).toInt();
    // Collects one PLCI per entry of "plcis", in the exchange's order.
    for (const QJsonValue &plci : answer.value(QStringLiteral("plcis")).toArray())
        call.plcis.append(static_cast<quint32>(plci.toInteger()));
    return call;
}

QList<quint32> SimExchange::hangUp(quint32 plci, quint16 reason)
{
    const QJsonObject answer =
        command("hangup " + QByteArray::number(plci) + ' ' + QByteArray::number(reason));
    if (!answer.value(QStringLiteral("ok")).toBool())
        fail(QStringLiteral("hangup failed: %1").arg(answer.value(QStringLiteral("error")).toString()));
    QList<quint32> plcis;
    // Returns the PLCIs the exchange reports as disconnected by this hangup.
    for (const QJsonValue &value : answer.value(QStringLiteral("disconnected")).toArray())
        plcis.append(static_cast<quint32>(value.toInteger()));
    return plcis;
}

void SimExchange::sendData(quint32 ncci, const QByteArray &data)
{
    // The payload goes as hex, so any bytes, including newlines, fit on the one command line.
    const QJsonObject answer = command("data " + QByteArray::number(ncci) + ' ' + data.toHex());
    if (!answer.value(QStringLiteral("ok")).toBool())
        fail(QStringLiteral("data failed: %1").arg(answer.value(QStringLiteral("error")).toString()));
}

void SimExchange::setCentre(const QString &number, const QString &kind, const QStringList &options)
{
    QByteArray line = "centre " + number.toUtf8() + ' ' + kind.toUtf8();
    // Each option is appended after a single space, in the order given.
    for (const QString &option : options)
        line += ' ' + option.toUtf8();
    const QJsonObject answer = command(line);
    if (!answer.value(QStringLiteral("ok")).toBool())
        fail(QStringLiteral("centre failed: %1").arg(answer.value(QStringLiteral("error")).toString()));
}

QList<QJsonObject> SimExchange::submissions()
{
    QList<QJsonObject> list;
    // The answer has no "ok" check: a missing "submissions" key simply gives an empty list.
    for (const QJsonValue &value : command("submissions").value(QStringLiteral("submissions")).toArray())
        list.append(value.toObject());
    return list;
}

void SimExchange::sendCharge(quint32 plci, quint32 units)
{
    const QJsonObject answer = command("charge " + QByteArray::number(plci) + ' ' + QByteArray::number(units));
    if (!answer.value(QStringLiteral("ok")).toBool())
        fail(QStringLiteral("charge failed: %1").arg(answer.value(QStringLiteral("error")).toString()));
}

// which is the command word that selects the list; an empty name keeps every message, and the
// exchange's order is kept.
QList<SimExchange::Message> SimExchange::messages(const QByteArray &which, const QString &name)
{
    const QJsonObject answer = command(which);
    QList<Message> list;
    for (const QJsonValue &value : answer.value(QStringLiteral("messages")).toArray()) {
        Message m = toMessage(value.toObject());
        if (name.isEmpty() || m.name == name)
            list.append(std::move(m));
    }
    return list;
}

QList<SimExchange::Message> SimExchange::received(const QString &name)
{
    return messages("messages", name);
}

QList<SimExchange::Message> SimExchange::sent(const QString &name)
{
    return messages("sent", name);
}

QList<SimExchange::Message> SimExchange::unmatchedResponses()
{
    return messages("unmatched", {});
}

QList<SimExchange::Message> SimExchange::unansweredIndications()
{
    return messages("unanswered", {});
}

bool SimExchange::waitFor(const QString &name, int count, int timeoutMs)
{
    // The exchange does the waiting itself; the socket wait gets 5000 ms more, e.g. 5000 becomes
    // 10000, so the exchange's own false answer arrives before command would throw.
    const QJsonObject answer = command(
        QStringLiteral("wait %1 %2 %3").arg(name).arg(count).arg(timeoutMs).toLatin1(), timeoutMs + 5000);
    return answer.value(QStringLiteral("ok")).toBool();
}

QList<QJsonObject> SimExchange::applications()
{
    QList<QJsonObject> list;
    for (const QJsonValue &value : command("apps").value(QStringLiteral("applications")).toArray())
        list.append(value.toObject());
    return list;
}

void SimExchange::reset()
{
    // The answer is not checked.
    command("reset");
}

void SimExchange::kill()
{
    if (m_control >= 0) {
        ::close(m_control);
        // Setting -1 makes later commands throw "not connected" and keeps the destructor from
        // closing the descriptor again.
        m_control = -1;
    }
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Kills without first asking the process to end.
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool SimExchange::isRunning() const
{
    // Only Running counts: a process still in Starting gives false.
    return m_process && m_process->state() == QProcess::Running;
}
