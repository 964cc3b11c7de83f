// The ISDN line layer through the real CAPI library and the simulated exchange: the outgoing
// data call as it goes out on the line, data both ways, charge units, and every way a call ends.

#include <gtest/gtest.h>

#include "capi/capi_monitor.h"
#include "isdn/isdn_line.h"
#include "isdn/isdn_manager.h"
#include "support/simexchange.h"
#include "support/wait.h"

namespace {

// Upper bound for each wait on the exchange and CAPI threads.
constexpr int kWaitMs = 5000;

// A device that only records what reaches it.
class RecordingDevice final : public TCustomISDNDevice
{
public:
    // One entry per DoDataReceived call, so blocks that arrive separately stay separate, as
    // checked with "hello" and "world".
    QList<QByteArray> received;
    int connects = 0;
    QList<quint16> disconnects;

protected:
    // Counts the connect, then passes it on to the base class so its own handling still runs.
    void DoConnect() override
    {
        ++connects;
        TCustomISDNDevice::DoConnect();
    }
    void DoDataReceived(const QByteArray &data) override { received.append(data); }
    void DoDisconnect(quint16 reason) override
    {
        disconnects.append(reason);
        TCustomISDNDevice::DoDisconnect(reason);
    }
};

class IsdnLineE2eTest : public ::testing::Test
{
protected:
    // events records the order of the line's callbacks, with the disconnect reason printed in hex
    // (for example "disconnect 3491"). Each test starts only after the manager has registered and
    // its LISTEN_REQ has reached the exchange.
    void SetUp() override
    {
        line.OnOutgoingCall = [this](TISDNLine *) { events << QStringLiteral("outgoing"); };
        line.OnConnect = [this](TISDNLine *) { events << QStringLiteral("connect"); };
        line.OnCharge = [this](TISDNLine *, int units, int, TChargeKind) {
            events << QStringLiteral("charge %1").arg(units);
        };
        line.OnDisconnect = [this](TISDNLine *, quint16 reason) {
            events << QStringLiteral("disconnect %1").arg(reason, 0, 16);
        };
        device.SetLine(&line);
        ASSERT_TRUE(manager.Register());
        ASSERT_TRUE(exchange.waitFor(QStringLiteral("LISTEN_REQ"), 1));
    }

    // True once the line is no longer active, false if that takes longer than kWaitMs.
    bool ended() { return waitUntil([this] { return !line.Active(); }, kWaitMs); }

    SimExchange exchange; // first: it points the library at itself
    TISDNManager manager;
    // line is built from &manager, which works because manager is declared, and so constructed,
    // before it; destruction runs in reverse, line first.
    TISDNLine line{&manager};
    RecordingDevice device;
    QStringList events;
};

TEST_F(IsdnLineE2eTest, ListensForChargesButNoCalls)
{
    const QList<SimExchange::Message> listens = exchange.received(QStringLiteral("LISTEN_REQ"));
    ASSERT_EQ(listens.size(), 1);
    // The single LISTEN_REQ's info mask and zero CIP mask are pinned. max_size_b3 of 2048 is the
    // block size the data test expects.
    EXPECT_EQ(listens[0].fields.value(QStringLiteral("info_mask")).toInt(), 0x40);
    EXPECT_EQ(listens[0].fields.value(QStringLiteral("cip_mask")).toInt(), 0);
    const QList<SimExchange::Message> registers = exchange.received(QStringLiteral("REGISTER"));
    ASSERT_EQ(registers.size(), 1);
    EXPECT_EQ(registers[0].fields.value(QStringLiteral("max_size_b3")).toInt(), 2048);
}

TEST_F(IsdnLineE2eTest, DataCallWithDigitsAsDialledAndDataBothWays)
{
    // The centre number is registered with the exchange in the form the line must dial. The "+64
    // (26) 4001283" set below has to arrive as "0064264001283", with "00" in place of the plus
    // sign and the punctuation dropped.
    exchange.setCentre(QStringLiteral("0064264001283"), QStringLiteral("plain"), {QStringLiteral("charge=3")});
    line.CalledMSN.Number = QStringLiteral("+64 (26) 4001283");
    line.OwnMSN.Number = QStringLiteral("41");
    ASSERT_TRUE(line.Connect());
    ASSERT_TRUE(waitUntil([this] { return device.Connected(); }, kWaitMs));

    const QList<SimExchange::Message> requests = exchange.received(QStringLiteral("CONNECT_REQ"));
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject f = requests[0].fields;
    EXPECT_EQ(f.value(QStringLiteral("controller")).toInt(), 1);
    EXPECT_EQ(f.value(QStringLiteral("cip")).toInt(), 2);
    // Both numbers are compared as hex of their raw bytes: the digits follow their leading bytes
    // unchanged.
    EXPECT_EQ(f.value(QStringLiteral("called_number")).toString(), QByteArray("\x80" "0064264001283").toHex());
    EXPECT_EQ(f.value(QStringLiteral("calling_number")).toString(), QByteArray("\x00\x80" "41", 4).toHex());
    EXPECT_EQ(f.value(QStringLiteral("b_protocol")).toString(), QStringLiteral("000000000000000000"));

    // 5000 bytes go in blocks of at most 2048.
    QByteArray big(5000, 'x');
    ASSERT_TRUE(device.SendText(big));
    ASSERT_TRUE(exchange.waitFor(QStringLiteral("DATA_B3_REQ"), 3));
    QByteArray joined;
    QList<int> sizes;
    for (const SimExchange::Message &m : exchange.received(QStringLiteral("DATA_B3_REQ"))) {
        const QByteArray data = QByteArray::fromHex(m.fields.value(QStringLiteral("data")).toString().toLatin1());
        sizes << int(data.size());
        joined += data;
    }
    // 2048 + 2048 + 904 = 5000, so only the last block is short and no byte is lost or repeated.
    EXPECT_EQ(sizes, (QList<int>{2048, 2048, 904}));
    EXPECT_EQ(joined, big);

    // The incoming data is addressed to the NCCI the test derives from the PLCI the line used for
    // CONNECT_B3_REQ.
    const quint32 ncci = exchange.received(QStringLiteral("CONNECT_B3_REQ")).value(0).fields.value(QStringLiteral("plci")).toInteger() | 0x10000;
    exchange.sendData(ncci, "hello");
    exchange.sendData(ncci, "world");
    ASSERT_TRUE(waitUntil([this] { return device.received.size() == 2; }, kWaitMs));
    EXPECT_EQ(device.received, (QList<QByteArray>{"hello", "world"}));
    // Each of the two blocks is acknowledged with its own DATA_B3_RESP.
    ASSERT_TRUE(exchange.waitFor(QStringLiteral("DATA_B3_RESP"), 2));

    line.Disconnect();
    ASSERT_TRUE(ended());
    EXPECT_EQ(events, (QStringList{QStringLiteral("outgoing"), QStringLiteral("connect"), QStringLiteral("charge 3"),
                                   QStringLiteral("disconnect 0")}));
    // Cleared B3 first, then the call, each step answered.
    EXPECT_EQ(exchange.received(QStringLiteral("DISCONNECT_B3_REQ")).size(), 1);
    EXPECT_EQ(exchange.received(QStringLiteral("DISCONNECT_REQ")).size(), 1);
    ASSERT_TRUE(exchange.waitFor(QStringLiteral("DISCONNECT_RESP"), 1));
    // Every indication of the call (data blocks and charges among them) was answered, each with
    // the message number of its indication, or the exchange would have refused the response.
    EXPECT_TRUE(exchange.unmatchedResponses().isEmpty());
    EXPECT_TRUE(exchange.unansweredIndications().isEmpty());
    EXPECT_EQ(device.connects, 1);
    EXPECT_EQ(device.disconnects.size(), 1);
    // After the call ends, the engine holds no connection, so the line can dial again.
    EXPECT_EQ(manager.Engine()->Connections().Count(), 0);
}

TEST_F(IsdnLineE2eTest, BusyNumberEndsTheCallWithItsReason)
{
    exchange.setCentre(QStringLiteral("0172"), QStringLiteral("plain"), {QStringLiteral("busy=1")});
    line.CalledMSN.Number = QStringLiteral("0172");
    ASSERT_TRUE(line.Connect());
    ASSERT_TRUE(ended());
    // With no "connect" event the device never connects. The exchange's busy reason reaches
    // OnDisconnect unchanged.
    EXPECT_EQ(events, (QStringList{QStringLiteral("outgoing"), QStringLiteral("disconnect 3491")}));
    EXPECT_EQ(device.connects, 0);
    EXPECT_EQ(manager.Engine()->Connections().Count(), 0);
    // The line takes the next call.
    exchange.setCentre(QStringLiteral("0172"), QStringLiteral("plain"));
    ASSERT_TRUE(line.Connect());
    ASSERT_TRUE(waitUntil([this] { return device.Connected(); }, kWaitMs));
    line.Disconnect();
    ASSERT_TRUE(ended());
}

TEST_F(IsdnLineE2eTest, NetworkClearsTheCallMidWay)
{
    // The exchange is set to clear this call from its side once data has flowed. The line must
    // still answer with DISCONNECT_RESP and leave no connection behind.
    exchange.setCentre(QStringLiteral("0173"), QStringLiteral("plain"), {QStringLiteral("clear_after=1")});
    line.CalledMSN.Number = QStringLiteral("0173");
    ASSERT_TRUE(line.Connect());
    ASSERT_TRUE(waitUntil([this] { return device.Connected(); }, kWaitMs));
    device.SendText("one");
    ASSERT_TRUE(ended());
    EXPECT_EQ(events.last(), QStringLiteral("disconnect 3490"));
    EXPECT_FALSE(device.Connected());
    ASSERT_TRUE(exchange.waitFor(QStringLiteral("DISCONNECT_RESP"), 1));
    EXPECT_EQ(manager.Engine()->Connections().Count(), 0);
}

TEST_F(IsdnLineE2eTest, DisconnectWhileDiallingClearsOnceThePlciIsKnown)
{
    exchange.setCentre(QStringLiteral("0174"), QStringLiteral("plain"));
    line.CalledMSN.Number = QStringLiteral("0174");
    ASSERT_TRUE(line.Connect());
    // The line cannot clear the call before it knows the PLCI, so it waits for CONNECT_CONF and
    // then sends exactly one DISCONNECT_REQ and no CONNECT_B3_REQ.
    line.Disconnect(); // before CONNECT_CONF has come back
    ASSERT_TRUE(ended());
    EXPECT_EQ(device.connects, 0);
    EXPECT_TRUE(exchange.received(QStringLiteral("CONNECT_B3_REQ")).isEmpty());
    EXPECT_EQ(exchange.received(QStringLiteral("DISCONNECT_REQ")).size(), 1);
}

TEST_F(IsdnLineE2eTest, SecondConnectWhileACallIsUpDialsNothing)
{
    exchange.setCentre(QStringLiteral("0175"), QStringLiteral("plain"));
    line.CalledMSN.Number = QStringLiteral("0175");
    ASSERT_TRUE(line.Connect());
    // Connect refuses both while dialling and once connected, so only one CONNECT_REQ reaches the
    // exchange.
    EXPECT_FALSE(line.Connect());
    ASSERT_TRUE(waitUntil([this] { return device.Connected(); }, kWaitMs));
    EXPECT_FALSE(line.Connect());
    EXPECT_EQ(exchange.received(QStringLiteral("CONNECT_REQ")).size(), 1);
    line.Disconnect();
    ASSERT_TRUE(ended());
}

// The call monitor keeps answering incoming calls while a data call is up.
TEST_F(IsdnLineE2eTest, IncomingCallDuringADataCallReachesTheMonitor)
{
    TCapiMonitor monitor;
    QStringList calls;
    monitor.OnIncomingCall = [&calls](const QString &calling, const QString &called, quint16, const QString &) {
        calls << calling + QLatin1Char('>') + called;
    };
    ASSERT_TRUE(monitor.StartMonitor(1, 0));
    // The second LISTEN_REQ, the monitor's own, has to arrive before a call is placed.
    ASSERT_TRUE(exchange.waitFor(QStringLiteral("LISTEN_REQ"), 2));
    exchange.setCentre(QStringLiteral("0176"), QStringLiteral("plain"));
    line.CalledMSN.Number = QStringLiteral("0176");
    ASSERT_TRUE(line.Connect());
    ASSERT_TRUE(waitUntil([this] { return device.Connected(); }, kWaitMs));

    // placeCall returns the PLCIs the call was offered to. One PLCI means only the monitor got it,
    // and the data call goes on undisturbed.
    const SimExchange::PlacedCall call = exchange.placeCall(QStringLiteral("301234"), 0x21, 0x80, QStringLiteral("41"), 16);
    EXPECT_EQ(call.plcis.size(), 1) << "offered to the monitor only";
    ASSERT_TRUE(waitUntil([&calls] { return !calls.isEmpty(); }, kWaitMs));
    EXPECT_EQ(calls, QStringList{QStringLiteral("0301234>41")});
    EXPECT_TRUE(device.Connected());
    line.Disconnect();
    ASSERT_TRUE(ended());
}

} // namespace
