/*
 * Tests RouterCallSource in two ways. The first feeds parsed call-monitor lines straight into
 * handleEvent and checks which call signals come out. The second points the source at real
 * loopback TCP servers that refuse, accept, close, reset or stay silent, then checks its state,
 * attempt count, back-off and problem texts. A Recorder turns every signal into a word line or
 * list entry, so each test compares plain lists. fastTiming shortens the retry delays so the
 * network tests finish in seconds.
 */
#include "callmonitor/router_call_source.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "support/wait.h"

namespace {

// What the source told the call handler's side, one word line per signal.
struct Recorder
{
    // Disconnects the recording when the recorder goes before the source.
    QObject context;

    // Every connection uses context as its receiver, so destroying the recorder removes the
    // lambdas before they could write into a dead log. An incoming call appears as "in 1
    // 0301234567>801797", with " withheld" appended for restricted presentation. An outgoing call
    // appears as "out <own>><dialled>", own number first.
    explicit Recorder(RouterCallSource &source)
    {
        QObject::connect(&source, &CallSource::incomingCall, &context, [this](const IncomingCall &call) {
            log << QStringLiteral("in %1 %2>%3%4")
                       .arg(call.id)
                       .arg(call.callingNumber, call.calledNumber,
                            call.presentation == IncomingCall::Presentation::Restricted
                                ? QStringLiteral(" withheld")
                                : QString());
        });
        QObject::connect(&source, &CallSource::callConnected, &context,
                         [this](int id) { log << QStringLiteral("connected %1").arg(id); });
        QObject::connect(&source, &CallSource::callEnded, &context,
                         [this](int id) { log << QStringLiteral("ended %1").arg(id); });
        QObject::connect(&source, &RouterCallSource::outgoingCall, &context,
                         [this](const QString &number, const QString &own) {
                             log << QStringLiteral("out %1>%2").arg(own, number);
                         });
        QObject::connect(&source, &RouterCallSource::problem, &context,
                         [this](const QString &text) { problems << text; });
        QObject::connect(&source, &CallSource::stateChanged, &context,
                         [this](CallSource::State s) { states << s; });
    }
    // Call events in arrival order, problem texts as the source emitted them, and every state the
    // source reported, repeats included.
    QStringList log;
    QStringList problems;
    QList<CallSource::State> states;
};

// Each line is handled synchronously, so its signals are recorded by the time feed returns. A line
// that does not parse fails the test, but the ASSERT only returns from feed, not from the calling
// test.
void feed(RouterCallSource &source, const QByteArrayList &lines)
{
    for (const QByteArray &line : lines) {
        const auto event = parseCallMonitorLine(line);
        ASSERT_TRUE(event) << line.constData();
        source.handleEvent(*event);
    }
}

// The retry delay starts at firstRetryMs and doubles up to maxRetryMs: 50, 100, 200, 400, 400 ms,
// as RefusedThenAcceptedWithGrowingBackOff expects. silenceMs is left at 0 here; only
// SilentPeerIsReconnected sets a silence timeout.
RouterCallSource::Timing fastTiming()
{
    RouterCallSource::Timing timing;
    timing.firstRetryMs = 50;
    timing.maxRetryMs = 400;
    timing.connectTimeoutMs = 2000;
    timing.silenceMs = 0;
    timing.stableMs = 10000;
    return timing;
}

// A loopback port nobody listens on.
quint16 closedPort()
{
    // Letting the system pick a port and closing the server at once yields a port that refuses
    // connections now and that a test can listen on later.
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

// The router's connection ids against the calls the handler sees.
TEST(RouterCallSourceTest, TracksCallsByConnectionId)
{
    struct Case
    {
        const char *name;
        QByteArrayList lines;
        QStringList expected;
    };
    // The handler's call ids count from 1 per source and differ from the router's connection ids
    // in the third field. Connection 0 used twice gives calls 1 and 2. A RING on a connection
    // still open ends the earlier call first. Events on a connection the source never saw ring are
    // dropped. A CALL only emits outgoingCall, without the dialled number's trailing "#", and its
    // CONNECT and DISCONNECT stay silent. A CALL on a connection already ringing does not turn it
    // outgoing.
    const Case cases[] = {
        {"Missed",
         {"04.04.18 12:22:10;RING;0;0301234567;801797;SIP0;", "04.04.18 12:22:30;DISCONNECT;0;0;"},
         {"in 1 0301234567>801797", "ended 1"}},
        {"Answered",
         {"04.04.18 12:22:10;RING;0;0301234567;801797;SIP0;", "04.04.18 12:22:15;CONNECT;0;11;0301234567;",
          "04.04.18 12:24:15;DISCONNECT;0;120;"},
         {"in 1 0301234567>801797", "connected 1", "ended 1"}},
        {"Withheld", {"04.04.18 12:22:10;RING;0;;801797;SIP0;"}, {"in 1 >801797 withheld"}},
        {"UnknownIdFromBeforeTheLink",
         {"04.04.18 12:22:15;CONNECT;4;11;0301234567;", "04.04.18 12:24:15;DISCONNECT;4;120;"},
         {}},
        {"IdReusedByALaterCall",
         {"04.04.18 12:22:10;RING;0;0301;801797;SIP0;", "04.04.18 12:22:30;DISCONNECT;0;0;",
          "04.04.18 12:30:10;RING;0;0302;801797;SIP0;", "04.04.18 12:30:12;CONNECT;0;10;0302;"},
         {"in 1 0301>801797", "ended 1", "in 2 0302>801797", "connected 2"}},
        {"RingOnAnIdWhoseEndWasLost",
         {"04.04.18 12:22:10;RING;0;0301;801797;SIP0;", "04.04.18 12:30:10;RING;0;0302;801797;SIP0;"},
         {"in 1 0301>801797", "ended 1", "in 2 0302>801797"}},
        {"TwoAtOnce",
         {"04.04.18 12:22:10;RING;0;0301;801797;SIP0;", "04.04.18 12:22:11;RING;1;0302;801798;SIP1;",
          "04.04.18 12:22:12;CONNECT;1;10;0302;", "04.04.18 12:22:13;CONNECT;0;11;0301;",
          "04.04.18 12:23:00;DISCONNECT;0;47;", "04.04.18 12:24:00;DISCONNECT;1;108;"},
         {"in 1 0301>801797", "in 2 0302>801798", "connected 2", "connected 1", "ended 1", "ended 2"}},
        {"OutgoingIsNoIncomingCall",
         {"16.06.20 15:04:02;CALL;1;13;732123;0175529#;SIP1;", "16.06.20 15:04:09;CONNECT;1;13;0175529;",
          "16.06.20 15:05:02;DISCONNECT;1;53;"},
         {"out 732123>0175529"}},
        {"CallOnARingingIdStaysIncoming",
         {"04.04.18 12:22:10;RING;2;0301;801797;SIP0;", "04.04.18 12:22:11;CALL;2;3;801797;0171;SIP0;",
          "04.04.18 12:22:12;CONNECT;2;3;0171;", "04.04.18 12:23:00;DISCONNECT;2;48;"},
         {"in 1 0301>801797", "connected 1", "ended 1"}},
    };
    // A fresh source per case, so call ids start again at 1 and no open connection carries over
    // into the next case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RouterCallSource source;
        Recorder recorded(source);
        feed(source, c.lines);
        EXPECT_EQ(recorded.log, c.expected);
    }
}

// A call in progress when the source goes away ends with it, so that nothing waits for its end.
TEST(RouterCallSourceTest, CallsInProgressEndWithTheSource)
{
    // Declared outside the block so that it outlives the source and can be checked after the
    // source's destructor ran.
    QStringList log;
    {
        RouterCallSource source;
        Recorder recorded(source);
        feed(source, {"04.04.18 12:22:10;RING;0;0301;801797;SIP0;", "04.04.18 12:22:12;CONNECT;0;10;0301;"});
        // Connected after the feed, so only an end signalled during destruction is counted. It has
        // no context object; log outlives the source, which ends the connection.
        QObject::connect(&source, &CallSource::callEnded, [&log](int id) { log << QString::number(id); });
    }
    EXPECT_EQ(log, QStringList{"1"});
}

TEST(RouterCallSourceTest, NoAddressMeansNotConfigured)
{
    RouterCallSource source;
    // An empty address stops start before any connection attempt, so the port is never used.
    source.start(QString(), 1012);
    EXPECT_EQ(source.state(), CallSource::State::NotConfigured);
    EXPECT_EQ(source.connectAttempts(), 0);
}

// A router that refuses (its call monitor switched off, or restarting): attempts thin out, the
// user is told once, and the link comes up when the port opens.
TEST(RouterCallSourceTest, RefusedThenAcceptedWithGrowingBackOff)
{
    // Nothing listens on this port until the QTcpServer below opens it, so every attempt up to
    // then is refused.
    const quint16 port = closedPort();
    RouterCallSource source;
    source.setTiming(fastTiming());
    Recorder recorded(source);
    source.start(QStringLiteral("127.0.0.1"), port);

    // 50, 100, 200, 400, 400 ms between attempts: about 5 in the first 1.2 s, never one per event.
    QTest::qWait(1200);
    // A range around the five attempts expected, to allow for timer and scheduling jitter.
    EXPECT_GE(source.connectAttempts(), 4);
    EXPECT_LE(source.connectAttempts(), 6);
    EXPECT_EQ(source.nextRetryMs(), 400);
    EXPECT_EQ(source.state(), CallSource::State::Lost);
    // One problem text for several refused attempts: a refusal is told once, not once per attempt.
    ASSERT_EQ(recorded.problems.size(), 1);
    EXPECT_EQ(recorded.problems.front(), RouterCallSource::refusedText(QStringLiteral("127.0.0.1"), port));
    EXPECT_TRUE(recorded.problems.front().contains(QStringLiteral("#96*5*")));

    QTcpServer router;
    // Opening the same port lets the next retry, at most 400 ms later, connect.
    ASSERT_TRUE(router.listen(QHostAddress::LocalHost, port));
    ASSERT_TRUE(waitUntil([&] { return source.state() == CallSource::State::Ready; }, 3000));
    ASSERT_TRUE(waitUntil([&] { return router.hasPendingConnections(); }, 3000));
    QTcpSocket *peer = router.nextPendingConnection();
    // A full line with its \r\n ending, as the router sends it; the source must read and parse it
    // from the socket itself.
    peer->write("04.04.18 12:22:10;RING;0;0301;801797;SIP0;\r\n");
    ASSERT_TRUE(waitUntil([&] { return !recorded.log.isEmpty(); }, 3000));
    EXPECT_EQ(recorded.log, QStringList{"in 1 0301>801797"});

    // A new loss is told again.
    router.close();
    // Closing the server first means reconnect attempts meet a refused port. The broken link must
    // yield a second problem text and end the still-open call 1.
    peer->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return recorded.problems.size() == 2; }, 3000));
    EXPECT_EQ(recorded.log.last(), QStringLiteral("ended 1"));
}

// A link that breaks and then meets a refusing router (a restart): the loss is told, and the
// refusal once, however many attempts it refuses.
TEST(RouterCallSourceTest, BreakThenRefusalIsToldOnceEach)
{
    QTcpServer router;
    ASSERT_TRUE(router.listen(QHostAddress::LocalHost));
    const quint16 port = router.serverPort();
    RouterCallSource source;
    source.setTiming(fastTiming());
    Recorder recorded(source);
    source.start(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(waitUntil([&] { return router.hasPendingConnections(); }, 3000));
    QTcpSocket *peer = router.nextPendingConnection();
    ASSERT_TRUE(waitUntil([&] { return source.state() == CallSource::State::Ready; }, 3000));
    // The server stops listening before the peer goes, so every reconnect after the break is
    // refused.
    router.close();
    peer->disconnectFromHost();
    // The first attempt was the connect that held, so four attempts mean at least three refusals
    // after the break.
    ASSERT_TRUE(waitUntil([&] { return source.connectAttempts() >= 4; }, 5000));
    // Exactly two texts: the break first, then a single refusal for all the refused attempts.
    ASSERT_EQ(recorded.problems.size(), 2) << recorded.problems.join(u'\n').toStdString();
    EXPECT_TRUE(recorded.problems[0].contains(QStringLiteral("no connection")));
    EXPECT_EQ(recorded.problems[1], RouterCallSource::refusedText(QStringLiteral("127.0.0.1"), port));
}

// FIN and RST from the router: the source notices, reports Lost and connects again.
TEST(RouterCallSourceTest, ReconnectsAfterCloseAndReset)
{
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "RST" : "FIN");
        QTcpServer router;
        ASSERT_TRUE(router.listen(QHostAddress::LocalHost));
        RouterCallSource source;
        source.setTiming(fastTiming());
        Recorder recorded(source);
        source.start(QStringLiteral("127.0.0.1"), router.serverPort());
        ASSERT_TRUE(waitUntil([&] { return router.hasPendingConnections(); }, 3000));
        QTcpSocket *first = router.nextPendingConnection();
        ASSERT_TRUE(waitUntil([&] { return source.state() == CallSource::State::Ready; }, 3000));
        if (reset) {
            // SO_LINGER switched on with a zero time makes closing the socket send RST instead of
            // FIN; abort then closes it at once.
            const linger hard{1, 0};
            ::setsockopt(static_cast<int>(first->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                         sizeof hard);
            first->abort();
        } else {
            first->disconnectFromHost();
        }
        ASSERT_TRUE(waitUntil([&] { return source.state() == CallSource::State::Lost; }, 3000));
        // One problem text per loss, for FIN and RST alike.
        EXPECT_EQ(recorded.problems.size(), 1);
        ASSERT_TRUE(waitUntil([&] { return router.hasPendingConnections(); }, 3000));
        ASSERT_TRUE(waitUntil([&] { return source.state() == CallSource::State::Ready; }, 3000));
        // Two attempts: the first connect and one reconnect, so the first retry after the loss
        // succeeded.
        EXPECT_EQ(source.connectAttempts(), 2);
    }
}

// An open but silent link is replaced after the silence timeout, quietly and at once.
TEST(RouterCallSourceTest, SilentPeerIsReconnected)
{
    QTcpServer router;
    ASSERT_TRUE(router.listen(QHostAddress::LocalHost));
    RouterCallSource::Timing timing = fastTiming();
    // 300 ms without data counts as a dead link; fastTiming leaves this at 0.
    timing.silenceMs = 300;
    RouterCallSource source;
    source.setTiming(timing);
    Recorder recorded(source);
    source.start(QStringLiteral("127.0.0.1"), router.serverPort());
    QList<QTcpSocket *> peers;
    // Collects every accepted connection. A second one means the source replaced the silent first
    // link on its own.
    ASSERT_TRUE(waitUntil(
        [&] {
            while (router.hasPendingConnections())
                peers << router.nextPendingConnection();
            return peers.size() >= 2;
        },
        3000));
    // The replacement is quiet: no problem text and no Lost state along the way.
    EXPECT_TRUE(recorded.problems.isEmpty());
    EXPECT_FALSE(recorded.states.contains(CallSource::State::Lost));
    // The silence timer is a deadline, not a pace: data keeps the link.
    const int attempts = source.connectAttempts();
    // An empty line every 100 ms for 600 ms, twice the 300 ms silence timeout. Each arrival must
    // restart the deadline, so the attempt count stays the same.
    for (int i = 0; i < 6; ++i) {
        peers.last()->write("\r\n");
        QTest::qWait(100);
    }
    EXPECT_EQ(source.connectAttempts(), attempts);
}
