// How fast an incoming call is answered, as the exchange sees it: the simulated exchange stamps
// CONNECT_IND as it sends it and CONNECT_RESP as it reads it (CLOCK_MONOTONIC). Measured for a
// bare libcapi20 client that answers at once (capi_bare_client) and for the real program,
// started like a user starts it (its event loop on the real display when $DISPLAY is set,
// offscreen otherwise) with its call monitor and both SMS managers registered. Then the
// program's CPU time while it waits for calls.
//
//   call_answer_bench [calls] [idle-seconds]     (defaults 40 5)

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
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

// Places the calls one after the other; returns CONNECT_IND -> CONNECT_RESP in ms.
std::vector<double> answerTimes(SimExchange &exchange, int calls)
{
    exchange.reset();
    std::vector<double> times;
    for (int i = 0; i < calls; ++i) {
        const quint32 plci =
            exchange.placeCall(QStringLiteral("301234"), 0x21, 0x80, QStringLiteral("41"), 16).plcis.value(0);
        if (!exchange.waitFor(QStringLiteral("CONNECT_RESP"), i + 1))
            return {};
        exchange.hangUp(plci, 0x3490);
        if (!exchange.waitFor(QStringLiteral("DISCONNECT_RESP"), i + 1))
            return {};
        QThread::msleep(20); // calls come one by one, not back to back
    }
    const QList<SimExchange::Message> inds = exchange.sent(QStringLiteral("CONNECT_IND"));
    const QList<SimExchange::Message> resps = exchange.received(QStringLiteral("CONNECT_RESP"));
    for (qsizetype i = 0; i < std::min(inds.size(), resps.size()); ++i)
        times.push_back(double(resps[i].monotonicNs - inds[i].monotonicNs) / 1e6);
    return times;
}

void print(const char *what, const std::vector<double> &times)
{
    const Figures f = figures(times);
    std::printf("  %-48s median %7.3f ms   p90 %7.3f ms   min %7.3f ms   (%zu calls)\n", what, f.median, f.p90,
                f.min, times.size());
}

double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    // utime and stime are fields 14 and 15 (1-based), in clock ticks.
    return double(fields.value(13).toLongLong() + fields.value(14).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    SimExchange exchange;

    std::printf("Incoming call answer time seen by the exchange (loopback, real libcapi20)\n");
    {
        QProcess bare;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), SimExchange::homeDir());
        bare.setProcessEnvironment(env);
        bare.start(testpaths::binaryDir() + QStringLiteral("/tests/bench/capi_bare_client"), {});
        if (!bare.waitForStarted() || !exchange.waitFor(QStringLiteral("LISTEN_REQ"), 1)) {
            std::fprintf(stderr, "the bare client did not start\n");
            return 1;
        }
        print("bare libcapi20 client", answerTimes(exchange, calls));
        bare.kill();
        bare.waitForFinished();
    }

    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY");
    ProgramProcess program;
    ProgramProcess::writeFile(program.startDir() + QStringLiteral("/SMSProvider.txt"),
                              "[Vodafone D2]; (D);01722278020;160;;UCP\r\n");
    ProgramProcess::writeFile(program.programDir() + QStringLiteral("/Boxvisor.ini"),
                              "[FrmConfig]\nEdtBoxIP=127.0.0.1:9\nchkActive=0\n");
    exchange.reset();
    if (!program.start(SimExchange::homeDir(), display ? QStringLiteral("xcb") : QStringLiteral("offscreen")) ||
        !program.waitForOutput("start-up done") || !exchange.waitFor(QStringLiteral("LISTEN_REQ"), 3)) {
        std::fprintf(stderr, "the program did not start:\n%s\n", program.output().constData());
        return 1;
    }
    std::printf("  (program on %s; %lld CAPI applications registered)\n",
                display ? qPrintable(QStringLiteral("display ") + qEnvironmentVariable("DISPLAY")) : "offscreen",
                static_cast<long long>(exchange.applications().size()));
    print("the program (call monitor + 2 SMS managers)", answerTimes(exchange, calls));

    const qint64 pid = program.process().processId();
    const double before = cpuSecondsOf(pid);
    QThread::sleep(static_cast<unsigned long>(idleSeconds));
    const double used = cpuSecondsOf(pid) - before;
    std::printf("\nIdle program, %d s without calls: %.0f ms CPU (%.2f %% of one core)\n", idleSeconds, used * 1000,
                used * 100 / idleSeconds);
    return 0;
}
