// A call from the router's call monitor through the real program to the simulated box, against
// the same caller on the ISDN line: simulated exchange -> CAPI library -> CAPI source -> call
// handler -> simulated box. The box must see the same request from both.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "box/curl_box_client.h"
#include "callnotify/call_handler.h"
#include "callnotify/phone_book.h"
#include "capi/capi_call_source.h"
#include "common/activity_log.h"
#include "receiver/enigma1_receiver.h"
#include "settings/live_settings.h"
#include "support/program_process.h"
#include "support/qt_printers.h"
#include "support/simbox.h"
#include "support/simexchange.h"
#include "support/simrouter.h"
#include "support/wait.h"

namespace {

// The box request a CAPI call from this caller gives.
QByteArray capiRequest(SimExchange &exchange, const QString &calling, quint8 presentation)
{
    SimBox box;
    std::unique_ptr<BoxClient> client = makeCurlBoxClient([&box] { return box.address(); });
    Enigma1Receiver receiver(*client, nullptr, QString());
    ActivityLog log;
    PhoneBook phoneBook;
    LiveSettings settings;
    settings.set(&ConfigSettings::EdtTime, QStringLiteral("10"));
    CallHandler handler(settings, phoneBook, receiver, log);
    CapiCallSource source;
    handler.setSource(&source);
    exchange.reset();
    EXPECT_TRUE(source.start(1, 0));
    EXPECT_TRUE(exchange.waitFor(QStringLiteral("LISTEN_REQ"), 1));
    const SimExchange::PlacedCall placed =
        exchange.placeCall(calling, 0x21, presentation, QStringLiteral("41"), 16);
    EXPECT_TRUE(exchange.waitFor(QStringLiteral("CONNECT_RESP"), 1));
    EXPECT_TRUE(waitUntil([&box] { return !box.requests().isEmpty(); }, 10000));
    const QList<QByteArray> requests = box.requests();
    return requests.isEmpty() ? QByteArray() : requests.first();
}

} // namespace

TEST(RouterCallProgramE2e, RingGivesTheBoxTheSameRequestAsACapiCall)
{
    SimExchange exchange; // first: it points this process's CAPI library at itself
    SimRouter router;
    SimBox box;
    ProgramProcess program;
    QTemporaryDir home; // no .capi20rc: the program's own CAPI finds nothing
    ASSERT_TRUE(program.isValid() && home.isValid());
    // Without a gateway list the start-up would stop at a message box.
    ASSERT_TRUE(ProgramProcess::writeFile(program.startDir() + QStringLiteral("/SMSProvider.txt"),
                                          "[Vodafone D2]; (D);01722278020;160;;UCP\r\n"));
    ASSERT_TRUE(ProgramProcess::writeFile(program.programDir() + QStringLiteral("/Boxvisor.ini"),
                                          "[FrmConfig]\nEdtBoxIP=" + box.address().toUtf8() +
                                              "\nEdtTime=10\n[CallSource]\nKind=1\nRouterAddress=127.0.0.1\n"
                                              "MonitorPort=" +
                                              QByteArray::number(router.monitorPort()) + "\n"));
    ASSERT_TRUE(program.start(home.path()));
    ASSERT_TRUE(router.waitForClients(1, 30000)) << program.output().toStdString();
    // The box address comes with the settings at the end of the start-up.
    ASSERT_TRUE(program.waitForOutput("start-up done")) << program.output().toStdString();

    struct Case
    {
        const char *name;
        QByteArray ring;    // the router's caller field ("-": empty)
        QString capiDigits; // the same caller on the ISDN line (national number)
        quint8 presentation;
    };
    const Case cases[] = {
        {"Number", "0301234", QStringLiteral("301234"), 0x80},
        {"Withheld", "-", QString(), 0xA0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        box.reset();
        // The line arrives in two sends: the program must join it.
        router.command("ring " + c.ring + " 41 3 mode=split");
        ASSERT_TRUE(waitUntil([&box] { return !box.requests().isEmpty(); }, 15000))
            << program.output().toStdString();
        const QList<QByteArray> fromRouter = box.requests();
        ASSERT_EQ(fromRouter.size(), 1);
        EXPECT_EQ(fromRouter.first(), capiRequest(exchange, c.capiDigits, c.presentation));
        router.command("disconnect 3");
    }
    EXPECT_TRUE(program.output().contains("call source: \"Calls: Router call monitor - ready\""))
        << program.output().toStdString();
}

// A router restart: its call monitor refuses for a while. The program says why once, connects
// again when the port opens, and announces the next call.
TEST(RouterCallProgramE2e, ComesBackAfterTheRouterRefusedForAWhile)
{
    SimRouter router;
    SimBox box;
    ProgramProcess program;
    QTemporaryDir home;
    ASSERT_TRUE(program.isValid() && home.isValid());
    ASSERT_TRUE(ProgramProcess::writeFile(program.startDir() + QStringLiteral("/SMSProvider.txt"),
                                          "[Vodafone D2]; (D);01722278020;160;;UCP\r\n"));
    ASSERT_TRUE(
        ProgramProcess::writeFile(program.programDir() + QStringLiteral("/Boxvisor.ini"),
                                  "[FrmConfig]\nEdtBoxIP=" + box.address().toUtf8() +
                                      "\n[CallSource]\nKind=1\nRouterAddress=127.0.0.1\nMonitorPort=" +
                                      QByteArray::number(router.monitorPort()) + "\n"));
    ASSERT_TRUE(program.start(home.path()));
    ASSERT_TRUE(router.waitForClients(1, 30000)) << program.output().toStdString();
    ASSERT_TRUE(program.waitForOutput("start-up done")) << program.output().toStdString();

    router.command("refuse 4000");
    ASSERT_TRUE(program.waitForOutput("connection lost")) << program.output().toStdString();
    // Back-off 1, 2, 4 s: the port is open again before the third attempt at the latest.
    ASSERT_TRUE(router.waitForClients(1, 20000)) << program.output().toStdString();
    EXPECT_EQ(router.command("status").value(QStringLiteral("accepted")).toInt(), 2)
        << "one connect that held";
    EXPECT_EQ(program.output().count("#96*5*"), 1) << program.output().toStdString();

    router.command("script missed 0301234 41");
    EXPECT_TRUE(waitUntil([&box] { return !box.requests().isEmpty(); }, 15000))
        << program.output().toStdString();
}
