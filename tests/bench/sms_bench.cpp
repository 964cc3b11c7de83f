// How fast an SMS goes out: from the send action to the first UCP frame arriving at the
// simulated centre, and a whole two-part UCP send (send action to the line cleared) with a
// centre that answers at once. Through the real CAPI library on loopback; the exchange stamps
// what it reads with CLOCK_MONOTONIC, the same clock as std::chrono::steady_clock here.
//
//   sms_bench [sends]     (default 30)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include "sms/sms_sender.h"
#include "support/simexchange.h"

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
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
    SimExchange exchange;
    exchange.setCentre(QStringLiteral("01722278010"), QStringLiteral("ucp"));
    SmsSettings settings;
    settings.GatewayLine = QStringLiteral("[Vodafone D2]; (D);0172 2278010;160;;UCP");
    settings.edtMsn = QStringLiteral("41");
    settings.edtSmsPhonenumber = QStringLiteral("0171 1234567");
    SmsSender sender([&settings] { return settings; });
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
    }
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    const QByteArray load = loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().trimmed() : QByteArray("?");
    std::printf("SMS over ISDN, UCP centre answering at once (loopback, real libcapi20); load %s\n",
                load.constData());
    print("send action -> first UCP frame at the centre", firstFrame);
    print("send action -> two-part send done, line cleared", wholeSend);
    return 0;
}
