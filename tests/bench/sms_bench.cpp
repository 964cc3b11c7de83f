// How fast an SMS goes out: from the send action to the first UCP frame arriving at the
// simulated centre, and a whole two-part UCP send (send action to the line cleared) with a
// centre that answers at once. Through the real CAPI library on loopback; the exchange stamps
// what it reads with CLOCK_MONOTONIC, the same clock as std::chrono::steady_clock here.
//
//   sms_bench [sends] [--timeline]     (default 30; --timeline prints the messages of the send
//                                        that took the median time, as the exchange saw them)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include "settings/live_settings.h"
#include "sms/sms_sender.h"
#include "support/simexchange.h"

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sleeps in the event loop until done() holds (QCoreApplication::processEvents would drop
// WaitForMoreEvents and spin a core, which the CAPI thread and the exchange then lack).
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // wakes the wait now and then to look at the clock
    tick.start(20);
    QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void print(const char *what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return;
    std::printf("  %-52s median %7.3f ms   p90 %7.3f ms   min %7.3f ms   (%zu sends)\n", what, v[v.size() / 2],
                v[std::min(v.size() - 1, v.size() * 9 / 10)], v.front(), v.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int sends = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const bool timeline = argc > 2 && std::strcmp(argv[2], "--timeline") == 0;
    SimExchange exchange;
    exchange.setCentre(QStringLiteral("01722278010"), QStringLiteral("ucp"));
    LiveSettings settings;
    settings.setGatewayList({QStringLiteral("[Vodafone D2]; (D);0172 2278010;160;;UCP")});
    settings.update([](ConfigSettings &s) {
        s.GroupProv = 1;
        s.edtGateway = 0;
        s.EdtMsn = QStringLiteral("41");
        s.edtSmsPhonenumber = QStringLiteral("0171 1234567");
    });
    SmsSender sender(settings);
    qint64 clearedAt = 0;
    sender.ISDNLine1.OnDisconnect = [&clearedAt](TISDNLine *, quint16) { clearedAt = nowNs(); };
    sender.Start();
    if (!exchange.waitFor(QStringLiteral("LISTEN_REQ"), 2)) {
        std::fprintf(stderr, "the SMS managers did not register\n");
        return 1;
    }
    // Two parts: 180 characters with the signature, split at 160.
    const QString text = QString(150, QLatin1Char('x')) + QStringLiteral(" Timer ok");

    std::vector<double> firstFrame, wholeSend;
    // Per send: when it started and the messages both ways, ordered by time.
    std::vector<std::pair<qint64, std::vector<std::pair<qint64, QString>>>> timelines;
    for (int i = 0; i < sends; ++i) {
        exchange.reset();
        clearedAt = 0;
        const qint64 started = nowNs();
        if (!sender.send(text) || !waitUntil([&sender] { return !sender.Busy(); })) {
            std::fprintf(stderr, "send %d did not finish\n", i);
            return 1;
        }
        const QList<SimExchange::Message> data = exchange.received(QStringLiteral("DATA_B3_REQ"));
        if (data.size() != 2) {
            std::fprintf(stderr, "send %d: %lld frames instead of 2\n", i, static_cast<long long>(data.size()));
            return 1;
        }
        firstFrame.push_back(double(data.first().monotonicNs - started) / 1e6);
        wholeSend.push_back(double(clearedAt - started) / 1e6);
        exchange.waitFor(QStringLiteral("DISCONNECT_RESP"), 1);
        if (timeline) {
            std::vector<std::pair<qint64, QString>> messages;
            for (const SimExchange::Message &m : exchange.received())
                messages.emplace_back(m.monotonicNs, QStringLiteral("  -> ") + m.name);
            for (const SimExchange::Message &m : exchange.sent())
                messages.emplace_back(m.monotonicNs, QStringLiteral("<-   ") + m.name);
            messages.emplace_back(clearedAt, QStringLiteral("     (line cleared)"));
            std::sort(messages.begin(), messages.end());
            timelines.emplace_back(started, std::move(messages));
        }
    }
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    const QByteArray load = loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().trimmed() : QByteArray("?");
    std::printf("SMS over ISDN, UCP centre answering at once (loopback, real libcapi20); load %s\n",
                load.constData());
    print("send action -> first UCP frame at the centre", firstFrame);
    print("send action -> two-part send done, line cleared", wholeSend);
    if (timeline && !timelines.empty()) {
        std::vector<size_t> order(wholeSend.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return wholeSend[a] < wholeSend[b]; });
        const auto &[started, messages] = timelines[order[order.size() / 2]];
        std::printf("\nThe median send, as the exchange saw it (-> from the program, <- to it):\n");
        qint64 previous = started;
        for (const auto &[at, name] : messages) {
            std::printf("  %8.3f ms  (+%7.3f)  %s\n", double(at - started) / 1e6, double(at - previous) / 1e6,
                        qPrintable(name));
            previous = at;
        }
    }
    return 0;
}
