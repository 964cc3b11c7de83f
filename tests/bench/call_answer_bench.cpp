// How fast an incoming call is answered, as the exchange sees it: the simulated exchange stamps
// CONNECT_IND as it sends it and CONNECT_RESP as it reads it (CLOCK_MONOTONIC). Measured for a
// bare libcapi20 client that answers at once (capi_bare_client) and for the real program,
// started like a user starts it (its event loop on the real display when $DISPLAY is set,
// offscreen otherwise) with its call monitor and both SMS managers registered. Both run at the
// same time on two controllers of the exchange and the calls alternate between them, so both
// see the same machine load. Then the program's CPU time while it waits for calls.
//
//   call_answer_bench [calls-each] [idle-seconds] [busy-cores]     (defaults 40 5 0)
//
// busy-cores: that many processes spin on a CPU while the calls are placed (a machine with one
// core kept busy by something else), so that both clients compete for what is left.

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "support/program_process.h"
#include "support/simexchange.h"
#include "support/test_paths.h"

namespace {

struct Figures
{
    double median = 0, p90 = 0, min = 0;
};

Figures figures(std::vector<double> v)
{
    Figures f;
    if (v.empty())
        return f;
    std::sort(v.begin(), v.end());
    f.median = v[v.size() / 2];
    f.p90 = v[std::min(v.size() - 1, v.size() * 9 / 10)];
    f.min = v.front();
    return f;
}

constexpr int PROGRAM_CONTROLLER = 1;
constexpr int BARE_CONTROLLER = 2;
// Added to the controller for the times the answer took to reach the exchange's socket.
constexpr int ON_THE_WIRE = 100;

// Places calls one after the other, alternately to the program's controller and to the bare
// client's (in the order A B B A, so neither always follows the other), each answered and hung
// up before the next. Returns CONNECT_IND -> CONNECT_RESP in ms per controller: as the exchange
// read the answer, and (ON_THE_WIRE + controller) as it arrived at the exchange's socket, which
// leaves out how long the exchange itself took to get a CPU back.
std::map<int, std::vector<double>> answerTimes(SimExchange &exchange, int rounds)
{
    exchange.reset();
    int answered = 0;
    for (int i = 0; i < rounds; ++i) {
        const bool programFirst = i % 2 == 0;
        for (const int controller : {programFirst ? PROGRAM_CONTROLLER : BARE_CONTROLLER,
                                     programFirst ? BARE_CONTROLLER : PROGRAM_CONTROLLER}) {
            const quint32 plci =
                exchange.placeCall(QStringLiteral("301234"), 0x21, 0x80, QStringLiteral("41"), 16, controller)
                    .plcis.value(0);
            ++answered;
            if (plci == 0 || !exchange.waitFor(QStringLiteral("CONNECT_RESP"), answered))
                return {};
            exchange.hangUp(plci, 0x3490);
            if (!exchange.waitFor(QStringLiteral("DISCONNECT_RESP"), answered))
                return {};
            QThread::msleep(20); // calls come one by one, not back to back
        }
    }
    // One call at a time: the n-th answer belongs to the n-th offer (PLCIs come round again).
    const QList<SimExchange::Message> inds = exchange.sent(QStringLiteral("CONNECT_IND"));
    const QList<SimExchange::Message> resps = exchange.received(QStringLiteral("CONNECT_RESP"));
    std::map<int, std::vector<double>> times;
    for (qsizetype i = 0; i < std::min(inds.size(), resps.size()); ++i) {
        const qint64 plci = inds[i].fields.value(QStringLiteral("plci")).toInteger();
        if (resps[i].fields.value(QStringLiteral("plci")).toInteger() != plci)
            return {};
        const int controller = int(plci & 0x7F);
        times[controller].push_back(double(resps[i].monotonicNs - inds[i].monotonicNs) / 1e6);
        // The kernel's arrival time of the answer at the exchange's socket, where it gave one.
        if (const qint64 wire = resps[i].fields.value(QStringLiteral("wire_ns")).toInteger(); wire > 0)
            times[ON_THE_WIRE + controller].push_back(double(wire - inds[i].monotonicNs) / 1e6);
    }
    return times;
}

void print(const char *what, const std::vector<double> &times)
{
    const Figures f = figures(times);
    std::printf("  %-48s median %7.3f ms   p90 %7.3f ms   min %7.3f ms   (%zu calls)\n", what, f.median, f.p90,
                f.min, times.size());
}

// utime + stime of a /proc stat file, in seconds.
double cpuSecondsIn(const QString &statPath)
{
    QFile stat(statPath);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The name in brackets may hold blanks: count the fields after its closing bracket.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line (1-based), in clock ticks.
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
           double(sysconf(_SC_CLK_TCK));
}

double cpuSecondsOf(qint64 pid)
{
    return cpuSecondsIn(QStringLiteral("/proc/%1/stat").arg(pid));
}

// Time on a CPU (ns) and times scheduled, from a thread's schedstat: exact, unlike the clock
// ticks of stat.
struct ThreadRun
{
    double cpuMs = 0;
    qint64 runs = 0;
};

// Per thread name, summed over the threads of that name.
std::map<QString, ThreadRun> runsByThread(qint64 pid)
{
    std::map<QString, ThreadRun> byName;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        QFile schedstat(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = schedstat.readAll().trimmed().split(' ');
        ThreadRun &run = byName[QString::fromUtf8(comm.readAll().trimmed())];
        run.cpuMs += double(fields.value(0).toLongLong()) / 1e6;
        run.runs += fields.value(2).toLongLong();
    }
    return byName;
}

// Processes that each keep one CPU busy until they are stopped.
class BusyCores
{
public:
    explicit BusyCores(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long n = 0;
                for (;;)
                    n = n + 1;
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~BusyCores()
    {
        for (const pid_t pid : m_pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyCores(const BusyCores &) = delete;
    BusyCores &operator=(const BusyCores &) = delete;

private:
    std::vector<pid_t> m_pids;
};

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int busyCores = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
    SimExchange::Options options;
    options.controllers = 2; // the program listens on the first, the bare client on the second
    SimExchange exchange(options);

    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY");
    ProgramProcess program;
    ProgramProcess::writeFile(program.startDir() + QStringLiteral("/SMSProvider.txt"),
                              "[Vodafone D2]; (D);01722278020;160;;UCP\r\n");
    ProgramProcess::writeFile(program.programDir() + QStringLiteral("/Boxvisor.ini"),
                              "[FrmConfig]\nEdtBoxIP=127.0.0.1:9\nChkAktive=0\n");
    if (!program.start(SimExchange::homeDir(), display ? QStringLiteral("xcb") : QStringLiteral("offscreen")) ||
        !program.waitForOutput("start-up done") || !exchange.waitFor(QStringLiteral("LISTEN_REQ"), 3)) {
        std::fprintf(stderr, "the program did not start:\n%s\n", program.output().constData());
        return 1;
    }
    QProcess bare;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), SimExchange::homeDir());
    bare.setProcessEnvironment(env);
    bare.start(testpaths::binaryDir() + QStringLiteral("/tests/bench/capi_bare_client"),
               {QString::number(BARE_CONTROLLER)});
    if (!bare.waitForStarted() || !exchange.waitFor(QStringLiteral("LISTEN_REQ"), 4)) {
        std::fprintf(stderr, "the bare client did not start\n");
        return 1;
    }

    std::printf("Incoming call answer time seen by the exchange (loopback, real libcapi20); load average %s; "
                "%d core(s) kept busy\n",
                qPrintable(loadAverage()), busyCores);
    std::printf(
        "  (program on %s, %lld CAPI applications registered in all; calls alternate between the two)\n",
        display ? qPrintable(QStringLiteral("display ") + qEnvironmentVariable("DISPLAY")) : "offscreen",
        static_cast<long long>(exchange.applications().size()));
    std::map<int, std::vector<double>> times;
    {
        const BusyCores busy(busyCores);
        times = answerTimes(exchange, calls);
    }
    if (times[PROGRAM_CONTROLLER].empty() || times[BARE_CONTROLLER].empty()) {
        std::fprintf(stderr, "calls were not answered\n");
        return 1;
    }
    print("bare libcapi20 client", times[BARE_CONTROLLER]);
    print("the program (call monitor + 2 SMS managers)", times[PROGRAM_CONTROLLER]);
    std::printf("  median difference %.3f ms\n",
                figures(times[PROGRAM_CONTROLLER]).median - figures(times[BARE_CONTROLLER]).median);
    if (!times[ON_THE_WIRE + PROGRAM_CONTROLLER].empty() && !times[ON_THE_WIRE + BARE_CONTROLLER].empty()) {
        std::printf("Until the answer arrived at the exchange's socket (kernel time stamp):\n");
        print("bare libcapi20 client", times[ON_THE_WIRE + BARE_CONTROLLER]);
        print("the program (call monitor + 2 SMS managers)", times[ON_THE_WIRE + PROGRAM_CONTROLLER]);
        std::printf("  median difference %.3f ms\n",
                    figures(times[ON_THE_WIRE + PROGRAM_CONTROLLER]).median -
                        figures(times[ON_THE_WIRE + BARE_CONTROLLER]).median);
    }
    bare.kill();
    bare.waitForFinished();

    const qint64 pid = program.process().processId();
    const double before = cpuSecondsOf(pid);
    const std::map<QString, ThreadRun> threadsBefore = runsByThread(pid);
    QThread::sleep(static_cast<unsigned long>(idleSeconds));
    const double used = cpuSecondsOf(pid) - before;
    std::printf("\nIdle program, %d s without calls: %.0f ms CPU (%.2f %% of one core; clock ticks)\n",
                idleSeconds, used * 1000, used * 100 / idleSeconds);
    // The CAPI receiving threads (call monitor and both SMS managers) apart from the rest.
    for (const auto &[name, run] : runsByThread(pid)) {
        const auto was = threadsBefore.find(name);
        const ThreadRun from = was == threadsBefore.end() ? ThreadRun() : was->second;
        std::printf("  threads \"%s\": %.2f ms on a CPU, woken %.1f times a second\n", qPrintable(name),
                    run.cpuMs - from.cpuMs, double(run.runs - from.runs) / idleSeconds);
    }
    std::printf("Load average at the end: %s (%d cores)\n", qPrintable(loadAverage()),
                QThread::idealThreadCount());
    return 0;
}
