// From the line to the box: the time from the moment a call leaves its line (a RING line written
// by a router's call monitor; the simulated exchange sending CONNECT_IND) until the call handler
// has had the box's answer to its message request (the simulated box over HTTP). Both sources
// feed handlers in this process, against the same box, with the calls alternating, so that both
// see the same machine load. CLOCK_MONOTONIC on both sides (the exchange stamps its sends).
//
//   router_call_bench [calls-each]     (default 40)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include "box/curl_box_client.h"
#include "callmonitor/router_call_source.h"
#include "callnotify/call_handler.h"
#include "callnotify/phone_book.h"
#include "capi/capi_call_source.h"
#include "common/activity_log.h"
#include "receiver/enigma1_receiver.h"
#include "settings/live_settings.h"
#include "support/simbox.h"
#include "support/simexchange.h"
#include "support/wait.h"

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Handled
{
    CallHandler handler;
    qint64 doneNs = 0;
};

void report(const char *name, std::vector<double> ms)
{
    if (ms.empty()) {
        std::printf("%-28s no calls handled\n", name);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-28s median %7.2f ms   p90 %7.2f ms   min %7.2f ms   (%zu calls)\n", name,
                ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.front(), ms.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(1, atoi(argv[1])) : 40;

    SimExchange exchange; // first: it points this process's CAPI library at itself
    SimBox box;
    std::unique_ptr<BoxClient> client = makeCurlBoxClient([&box] { return box.address(); });
    Enigma1Receiver receiver(*client, nullptr, QString());
    ActivityLog log;
    PhoneBook phoneBook;
    LiveSettings settings;
    CallHandler capiHandler(settings, phoneBook, receiver, log);
    CallHandler routerHandler(settings, phoneBook, receiver, log);

    CapiCallSource capi;
    capiHandler.setSource(&capi);
    qint64 capiDone = 0;
    // Connected after the handler: it runs once the handler has returned from the box request.
    QObject::connect(&capi, &CallSource::incomingCall, [&capiDone] { capiDone = nowNs(); });
    if (!capi.start(1, 0) || !exchange.waitFor(QStringLiteral("LISTEN_REQ"), 1)) {
        std::fprintf(stderr, "the CAPI source did not start\n");
        return 1;
    }

    QTcpServer router;
    router.listen(QHostAddress::LocalHost);
    RouterCallSource monitor;
    routerHandler.setSource(&monitor);
    qint64 routerDone = 0;
    QObject::connect(&monitor, &CallSource::incomingCall, [&routerDone] { routerDone = nowNs(); });
    monitor.start(QStringLiteral("127.0.0.1"), router.serverPort());
    if (!waitUntil([&] { return router.hasPendingConnections(); }, 10000)) {
        std::fprintf(stderr, "the call monitor did not connect\n");
        return 1;
    }
    QTcpSocket *peer = router.nextPendingConnection();
    peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    std::vector<double> capiMs, routerMs;
    for (int i = 0; i < calls; ++i) {
        capiDone = 0;
        const SimExchange::PlacedCall placed =
            exchange.placeCall(QStringLiteral("301234"), 0x21, 0x80, QStringLiteral("41"), 16);
        if (waitUntil([&] { return capiDone != 0; }, 10000) && !placed.plcis.isEmpty()) {
            const QList<SimExchange::Message> sent = exchange.sent(QStringLiteral("CONNECT_IND"));
            if (!sent.isEmpty())
                capiMs.push_back(static_cast<double>(capiDone - sent.last().monotonicNs) / 1e6);
            exchange.hangUp(placed.plcis.first());
        }

        routerDone = 0;
        const QByteArray ring =
            "13.12.26 10:00:00;RING;" + QByteArray::number(i % 4) + ";0301234;41;SIP0;\r\n";
        const qint64 written = nowNs();
        peer->write(ring);
        peer->flush();
        if (waitUntil([&] { return routerDone != 0; }, 10000))
            routerMs.push_back(static_cast<double>(routerDone - written) / 1e6);
        peer->write("13.12.26 10:00:01;DISCONNECT;" + QByteArray::number(i % 4) + ";0;\r\n");
        QTest::qWait(20);
    }
    std::printf("line to box answer, %d calls each, alternating:\n", calls);
    report("router call monitor (RING)", routerMs);
    report("CAPI (CONNECT_IND)", capiMs);
    return 0;
}
