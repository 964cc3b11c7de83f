/*
 * Drives TCapi against the fake CAPI driver from capi_test_fixture.h: each test delivers raw
 * messages with fake->deliver, lets the engine process them with settle, then checks what it sent
 * back through fake->sent and sentSummary and what the handler log recorded. The parameterised
 * tests run once with the driver's descriptor and once with a receiving thread, so every
 * expectation in them holds for both ways of receiving. Standalone tests cover TConnections and
 * TB3DataQueue, registration and release, and a release whose driver wait never returns.
 */
#include "capi/capi_engine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include "capi_test_fixture.h"

using namespace capitest;

namespace {

// Collects handler calls in events. respondValue is what each recorded call writes back, deciding
// whether the engine answers that indication itself.
class CapiEngineTest : public CapiFakeDriverTest
{
protected:
    // Records every OnMessage call as "cmd conn-number" and checks it runs on this thread.
    void record(TCapi &engine)
    {
        engine.OnMessage = [this](TConnection *c, TCapiMessage &m, bool &respond) {
            // This must hold on both receiving paths: even when a receiving thread fetched the
            // message, the handler has to run on the application's main thread.
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            events
                << QStringLiteral("%1 %2").arg(m.Command(), 4, 16, QLatin1Char('0')).arg(c ? c->Number : 0);
            respond = respondValue;
        };
    }
    QStringList events;
    bool respondValue = true;
};

// The engine's contract holds on both ways of receiving: the event loop reading the driver's
// descriptor, and a receiving thread for a driver without one.
class CapiEnginePathTest : public CapiEngineTest, public ::testing::WithParamInterface<bool>
{
protected:
    // giveDescriptor is set here, before any test body constructs a TCapi, so the engine already
    // sees the chosen receiving way when it registers.
    void SetUp() override
    {
        CapiEngineTest::SetUp();
        fake->giveDescriptor = GetParam();
    }
};

INSTANTIATE_TEST_SUITE_P(Receiving, CapiEnginePathTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // Names the two instances after the receiving way, so a failure shows
                             // which path broke.
                             return info.param ? "Descriptor" : "ReceivingThread";
                         });

// Threads of this process that wait in the driver.
int receivingThreads()
{
    int count = 0;
    // Linux lists each thread of the process under /proc/self/task, and its comm file holds the
    // thread's name. Only threads named capi-receive are counted. Callers compare against a count
    // taken earlier, so unrelated threads do not affect the result.
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "capi-receive")
            ++count;
    }
    return count;
}

} // namespace

TEST(CapiConnections, NumbersAndLookUps)
{
    TConnections list;
    TConnection *a = list.Add();
    TConnection *b = list.Add();
    EXPECT_EQ(a->Number, 1);
    EXPECT_EQ(b->Number, 2);
    // SetPLCI also fills ControllerNumber from the PLCI's low byte, so 0x0201 gives controller 1.
    a->SetPLCI(0x0201);
    a->NCCI = 0x10201;
    a->Owner = &list;
    EXPECT_EQ(a->ControllerNumber, 1u);
    EXPECT_EQ(list.FindByPLCI(0x0201), a);
    EXPECT_EQ(list.FindByNCCI(0x10201), a);
    EXPECT_EQ(list.FindByNumber(2), b);
    EXPECT_EQ(list.FindByOwner(&list), a);
    // A PLCI that no connection holds gives nullptr, not a near match.
    EXPECT_EQ(list.FindByPLCI(0x0301), nullptr);

    // Raising the highest number to 0x7FFFFFFE makes the next Add wrap its number back to 1.
    b->Number = 0x7FFFFFFE;
    EXPECT_EQ(list.Add()->Number, 1) << "numbers wrap after 0x7FFFFFFE";

    TConnection *ref = a;
    // Remove takes the pointer by reference and clears it, leaving two of the three connections in
    // the list.
    list.Remove(ref);
    EXPECT_EQ(ref, nullptr);
    EXPECT_EQ(list.Count(), 2);
    TConnection *stale = a;
    // Contains called with a pointer to a removed connection returns false and also sets that
    // pointer to nullptr. A pointer to a live connection is left unchanged.
    EXPECT_FALSE(list.Contains(stale));
    EXPECT_EQ(stale, nullptr);
    TConnection *live = b;
    EXPECT_TRUE(list.Contains(live));
    EXPECT_EQ(live, b);
}

TEST(CapiConnections, DataQueue)
{
    TB3DataQueue q;
    q.Append(1, "one");
    q.Append(2, "two");
    q.Append(2, "again");
    q.Items(0).Sent = true;
    EXPECT_EQ(q.SentCount(), 1);
    // Of the two blocks with handle 2, only the first is removed: the item left at index 1 is the
    // later "again". An unknown handle such as 9 changes nothing.
    q.RemoveByHandle(2);
    ASSERT_EQ(q.Count(), 2);
    EXPECT_EQ(q.Items(1).Data, QByteArray("again"));
    q.RemoveByHandle(9);
    EXPECT_EQ(q.Count(), 2);
    q.Clear();
    EXPECT_EQ(q.Count(), 0);
}

// With the driver's descriptor the event loop reads the messages and no thread waits in the
// driver; without one a receiving thread does, and release wakes it with a last LISTEN_REQ.
TEST_F(CapiEngineTest, RegistersAndReleasesWithOrWithoutADescriptor)
{
    // Each case names the receiving way and lists the exact messages expected to be sent only at
    // release.
    struct Case
    {
        const char *name;
        bool descriptor;
        QList<QByteArray> sentAtRelease;
    };
    const Case cases[] = {
        {"Descriptor", true, {}},
        {"NoDescriptor", false, {hex("1a00070005800000 01000000 7f000000 02000000 00000000 00 00")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake and a repeated SetUp give each case its own counters, so sent() and
        // releases() see only that case.
        fake = std::make_shared<FakeCapiDriver>();
        SetUp();
        fake->giveDescriptor = c.descriptor;
        // Counted before the engine exists, so only a receiving thread started by this engine can
        // raise the count.
        const int threadsBefore = receivingThreads();
        {
            TCapi engine(1, 2, 128);
            EXPECT_TRUE(engine.Registered());
            EXPECT_EQ(engine.Error(), 0u);
            EXPECT_EQ(engine.ErrorText(), QString());
            EXPECT_EQ(engine.ApplID(), 7u);
            // The fake records the register call's arguments: 2048, then the constructor's three
            // values in order.
            EXPECT_EQ(fake->registerArgs, (std::vector<unsigned>{2048, 1, 2, 128}));
            // ReadsOnEventLoop follows the descriptor: it is true only when the driver gave one.
            EXPECT_EQ(engine.ReadsOnEventLoop(), c.descriptor);
            // The thread names itself once it runs.
            EXPECT_TRUE(QTest::qWaitFor([&] { return receivingThreads() - threadsBefore == (c.descriptor ? 0 : 1); },
                                        2000));
        }
        // The engine was destroyed when the block closed, so these are the release's messages:
        // none with a descriptor, the one wake-up message without. Either way there is exactly one
        // release.
        EXPECT_EQ(fake->sent(), c.sentAtRelease);
        EXPECT_EQ(fake->releases(), 1);
    }
}

TEST_F(CapiEngineTest, RegistrationFailures)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        quint32 error;
        QString text;
    };
    // Each failure is arranged on a fresh fake. A missing library comes from an opener that
    // returns no driver. A driver reporting 0x1009 as not installed surfaces as 0x9003. A refused
    // registration passes its code 0x1001 through together with its text.
    const Case cases[] = {
        {"LibraryMissing", [] { SetCapiDriverOpener([] { return std::shared_ptr<CapiDriverApi>(); }); },
         0x9002, QStringLiteral("File \"CAPI2032.DLL\" not found.")},
        {"DriverNotInstalled", [this] { fake->installedResult = 0x1009; }, 0x9003,
         QStringLiteral("CAPI 2.0 (32 Bit) not installed.")},
        {"RegisterRefused", [this] { fake->registerResult = 0x1001; }, 0x1001,
         QStringLiteral("too many applications ($1001)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake = std::make_shared<FakeCapiDriver>();
        SetUp();
        c.arrange();
        {
            TCapi engine(1, 2, 128);
            EXPECT_FALSE(engine.Registered());
            EXPECT_EQ(engine.Error(), c.error);
            EXPECT_EQ(engine.ErrorText(), c.text);
        }
        EXPECT_EQ(fake->releases(), 0) << "no release without a registration";
        // Nothing is sent either, not even the wake-up message that a release without a descriptor
        // sends.
        EXPECT_EQ(fake->sentCount(), 0);
    }
}

TEST_P(CapiEnginePathTest, AnswersEachIndicationOfAnIncomingCall)
{
    TCapi engine(1, 2, 128);
    record(engine);
    int resets = 0;
    engine.OnReset = [&](TCapi *sender) {
        EXPECT_EQ(sender, &engine);
        ++resets;
    };

    // The engine creates a connection for this CONNECT_IND but sends no answer of its own, so the
    // summary below starts with the CONNECT_ACTIVE response.
    fake->deliver(connectInd(0x101, 16, "4711", 0x21, "301234"));
    settle();
    ASSERT_EQ(engine.Connections().Count(), 1);
    TConnection *c = engine.Connections().Items(0);
    EXPECT_EQ(c->State, csCallPending);
    // Direction is 2 for this incoming call. The same value appears later as DisconnectInitiator,
    // when the far side clears the B3 connection.
    EXPECT_EQ(c->Direction, 2);
    EXPECT_EQ(c->PLCI, 0x101u);

    fake->deliver(connectActiveInd(0x101));
    fake->deliver(connectB3Ind(0x10101));
    fake->deliver(connectB3ActiveInd(0x10101));
    settle();
    EXPECT_EQ(c->State, csB3Active);
    EXPECT_EQ(c->NCCI, 0x10101u);
    fake->deliver(dataB3Ind(0x10101, 0x1234));
    // These four indications are built by hand with message numbers 0x1c01 to 0x1c04, so the
    // numbers check below can tell them apart from the helpers' own numbering.
    fake->deliver(message(0x0882, 0x1c01, le32(0x101) + le16(0x28) + hex("00")));
    fake->deliver(message(0x8082, 0x1c02, le32(0x101) + le16(3) + hex("00")));
    fake->deliver(message(0x8782, 0x1c03, le32(0x10101) + hex("00")));
    fake->deliver(message(0x8882, 0x1c04, le32(0x10101) + hex("00")));
    fake->deliver(disconnectB3Ind(0x10101));
    settle();
    EXPECT_EQ(c->State, csB3Disconnected);
    EXPECT_EQ(c->DisconnectInitiator, 2);
    fake->deliver(disconnectInd(0x101, 0x3490));
    settle();
    // DISCONNECT_IND removes the connection from the list. OnReset arrives later, so the test
    // waits for it.
    EXPECT_EQ(engine.Connections().Count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return resets > 0; }, 5000));

    // Each indication after the CONNECT_IND got exactly one response, in arrival order. The part
    // before the colon is the command, the part after it the PLCI or NCCI.
    EXPECT_EQ(sentSummary(), (QStringList{"0383:101", "8283:10101", "8383:10101", "8683:10101", "0883:101",
                                          "8083:101", "8783:10101", "8883:10101", "8483:10101", "0483:101"}));
    // Each response carries the message number of the indication it answers.
    QStringList numbers;
    // Byte 5 is the subcommand, and 0x83 marks a response. The word at offset 6 is the message
    // number. Responses to MARKER_PLCI are left out because they do not answer a delivered
    // indication.
    for (const QByteArray &m : fake->sent())
        if (m.at(5) == char(0x83) && dwordAt(m, 8) != MARKER_PLCI)
            numbers << QStringLiteral("%1#%2")
                           .arg(commandOf(m), 4, 16, QLatin1Char('0'))
                           .arg(wordAt(m, 6), 0, 16);
    // The helper-built indications are numbered in sequence from 0x66 for the first answered one,
    // interleaved with the hand-set 0x1c01 to 0x1c04.
    EXPECT_EQ(numbers, (QStringList{"0383#66", "8283#67", "8383#68", "8683#69", "0883#1c01", "8083#1c02",
                                    "8783#1c03", "8883#1c04", "8483#6a", "0483#6b"}));
    // Offset 12 follows the 8-byte header and the PLCI or NCCI, so it holds each response's first
    // parameter: the data handle, the facility selector, or 0 to accept the B3 connection.
    EXPECT_EQ(fake->sent(0x8683).at(0).mid(12, 2), le16(0x1234)) << "DATA_B3_RESP carries the handle";
    EXPECT_EQ(fake->sent(0x8083).at(0).mid(12, 2), le16(3)) << "FACILITY_RESP carries the selector";
    EXPECT_EQ(fake->sent(0x8283).at(0).mid(12, 2), le16(0)) << "CONNECT_B3_RESP accepts";
    // The handler saw all eleven indications, CONNECT_IND included. The FACILITY_IND for PLCI
    // 0x101 reached it without a connection, which is shown as number 0.
    EXPECT_EQ(events, (QStringList{"0282 1", "0382 1", "8282 1", "8382 1", "8682 1", "0882 1", "8082 0",
                                   "8782 1", "8882 1", "8482 1", "0482 1"}));
    // Runs pending events once more to show that no second OnReset was queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(fake->emptyGets(), 0) << "a message is fetched only after the wait said one is there";
}

TEST_P(CapiEnginePathTest, IndicationsForUnknownConnectionsAreDropped)
{
    TCapi engine(1, 2, 128);
    record(engine);
    int resets = 0;
    engine.OnReset = [&](TCapi *) { ++resets; };
    // None of these PLCIs or NCCIs belongs to a connection, because no CONNECT_IND came first.
    fake->deliver(connectActiveInd(0x301));
    fake->deliver(connectB3Ind(0x10301));
    fake->deliver(connectB3ActiveInd(0x10301));
    fake->deliver(disconnectB3Ind(0x10301));
    fake->deliver(dataB3Ind(0x10301, 1));
    fake->deliver(disconnectInd(0x301, 0x3490));
    settle();
    EXPECT_EQ(sentSummary(), QStringList{"0483:301"}) << "only the DISCONNECT_IND is answered";
    // Dropped indications never reach OnMessage. Since no connection ends, no OnReset follows
    // either.
    EXPECT_TRUE(events.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(resets, 0);
}

// The length field of a received message comes from the line. One that claims more than the
// driver's receive buffer holds must not make the engine read past that buffer.
TEST_P(CapiEnginePathTest, LengthFieldBeyondTheDriverBufferIsNotBelieved)
{
    TCapi engine(1, 2, 128);
    QString calling;
    engine.OnMessage = [&](TConnection *, TCapiMessage &m, bool &) {
        if (m.Command() == capiConnectInd)
            calling = static_cast<TConnectInd &>(m).CallingPartyNumber.Digits;
    };
    // The first two bytes are the little-endian length field, and setting both to 0xFF claims
    // 65535 bytes. The calling number must still decode from the real bytes, and the following
    // DISCONNECT_IND must still be processed.
    QByteArray boasting = connectInd(0x101, 16, "4711", 0x21, "301234");
    boasting[0] = char(0xFF);
    boasting[1] = char(0xFF);
    fake->deliver(boasting);
    fake->deliver(disconnectInd(0x101, 0x3490));
    settle();
    EXPECT_EQ(calling, QStringLiteral("301234"));
    EXPECT_EQ(engine.Connections().Count(), 0);
    EXPECT_EQ(sentSummary(), QStringList{"0483:101"});
}

TEST_P(CapiEnginePathTest, RespondFalseKeepsTheEngineFromAnswering)
{
    TCapi engine(1, 2, 128);
    record(engine);
    fake->deliver(connectInd(0x101, 16, "4711", 0x21, "301234"));
    fake->deliver(connectActiveInd(0x101));
    settle();
    // From here on every handler call tells the engine not to answer. The expected list keeps the
    // CONNECT_ACTIVE response from before and the 0x8383 one, while no 0x8283 or 0x8683 is sent.
    respondValue = false;
    fake->deliver(connectB3Ind(0x10101));
    fake->deliver(connectB3ActiveInd(0x10101));
    fake->deliver(dataB3Ind(0x10101, 9));
    settle();
    EXPECT_EQ(sentSummary(), (QStringList{"0383:101", "8383:10101"}));
}

TEST_P(CapiEnginePathTest, DisconnectClearsB3FirstThenTheCall)
{
    TCapi engine(1, 2, 128);
    record(engine);
    fake->deliver(connectInd(0x101, 16, "4711", 0x21, "301234"));
    fake->deliver(connectActiveInd(0x101));
    fake->deliver(connectB3Ind(0x10101));
    fake->deliver(connectB3ActiveInd(0x10101));
    settle();
    TConnection *c = engine.Connections().Items(0);
    ASSERT_EQ(c->State, csB3Active);
    // Disconnect on a B3-active connection starts by clearing the B3 connection and sets the
    // initiator to 1, the local side.
    EXPECT_TRUE(engine.Disconnect(c));
    EXPECT_EQ(c->DisconnectInitiator, 1);
    // A hand-built 0x8481 confirmation with info 0 moves the connection to csB3Disconnecting. The
    // DISCONNECT_B3_IND that follows completes the clearing.
    fake->deliver(message(0x8481, 0, le32(0x10101) + le16(0)));
    settle();
    EXPECT_EQ(c->State, csB3Disconnecting);
    fake->deliver(disconnectB3Ind(0x10101));
    settle();
    // mid(3) skips the three responses from call setup. What remains is the DISCONNECT_B3_REQ, the
    // response to its indication, and only then the DISCONNECT_REQ for the PLCI.
    EXPECT_EQ(sentSummary().mid(3), (QStringList{"8480:10101", "8483:10101", "0480:101"}));

    // A null connection makes Disconnect return false.
    TConnection *gone = nullptr;
    EXPECT_FALSE(engine.Disconnect(gone));
}

TEST_P(CapiEnginePathTest, ConfirmationErrorIsVisibleInTheHandler)
{
    TCapi engine(1, 2, 128);
    quint32 seen = 0;
    engine.OnMessage = [&](TConnection *, TCapiMessage &, bool &) { seen = engine.Error(); };
    // The info word 0x2002 follows the PLCI in this 0x0181 confirmation, and the handler reads
    // Error while that confirmation is being handled.
    fake->deliver(message(0x0181, 0, le32(0x101) + le16(0x2002)));
    settle();
    EXPECT_EQ(seen, 0x2002u);
    EXPECT_EQ(engine.Error(), 0u) << "the marker's own response cleared it";
}

TEST_P(CapiEnginePathTest, AFailedPutIsReportedThroughError)
{
    TCapi engine(1, 2, 128);
    fake->setPutResult(0x1103);
    // A put the driver refuses returns false and leaves the driver's code in Error. The next
    // successful put sets Error back to 0.
    EXPECT_FALSE(engine.PutMessage(TAlertReq(0x101)));
    EXPECT_EQ(engine.Error(), 0x1103u);
    fake->setPutResult(0);
    EXPECT_TRUE(engine.PutMessage(TAlertReq(0x101)));
    EXPECT_EQ(engine.Error(), 0u);
}

TEST_P(CapiEnginePathTest, AThrowingHandlerDoesNotStopTheEngine)
{
    TCapi engine(1, 2, 128);
    // The exception leaves the handler on every message. The engine must still carry on with its
    // own processing.
    engine.OnMessage = [](TConnection *, TCapiMessage &, bool &) {
        throw std::runtime_error("handler failed");
    };
    fake->deliver(connectInd(0x101, 16, "4711", 0x21, "301234"));
    fake->deliver(disconnectInd(0x101, 0x3490));
    settle();
    EXPECT_EQ(engine.Connections().Count(), 0) << "the call's end still removes its connection";
    EXPECT_EQ(sentSummary(), QStringList{"0483:101"});
}

TEST_P(CapiEnginePathTest, ResetNoticeComesAfterTheHandOverAndMayDestroyTheEngine)
{
    // Held in a unique_ptr so that OnReset can destroy the engine from inside its own notice.
    auto engine = std::make_unique<TCapi>(1, 2, 128);
    bool inHandler = false;
    bool resetInsideHandler = false;
    engine->OnMessage = [&](TConnection *, TCapiMessage &, bool &) {
        inHandler = true;
        QCoreApplication::processEvents(); // even a handler that spins the loop must not see it
        inHandler = false;
    };
    int resets = 0;
    engine->OnReset = [&](TCapi *) {
        resetInsideHandler = resetInsideHandler || inHandler;
        ++resets;
        engine.reset(); // the owner starts over here
    };
    fake->deliver(connectInd(0x101, 16, "4711", 0x21, "301234"));
    fake->deliver(disconnectInd(0x101, 0x3490));
    // Waits until OnReset has destroyed the engine. A reset delivered while the handler was
    // running would have set resetInsideHandler.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine; }, 5000));
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(resetInsideHandler);
    // Destroying the engine inside OnReset still releases the registration exactly once.
    EXPECT_EQ(fake->releases(), 1);
}

TEST_P(CapiEnginePathTest, SendsQueuedBlocksWithinTheWindow)
{
    TCapi engine(1, 2, 128);
    record(engine);
    // The connection is set up by hand in csB3Active with three queued blocks, so no indications
    // are needed before sending.
    TConnection *c = engine.Connections().Add();
    c->SetPLCI(0x101);
    c->NCCI = 0x10101;
    c->State = csB3Active;
    c->Queue.Append(1, "first");
    c->Queue.Append(2, "second");
    c->Queue.Append(3, "third");
    QList<bool> ends;
    engine.OnTransferEnd = [&](TConnection *, bool success) { ends << success; };

    // ContinueTransfer sends as many blocks as the window allows. With 2 as the constructor's
    // second argument, two of the three blocks go out at once.
    EXPECT_TRUE(engine.ContinueTransfer(c));
    EXPECT_EQ(fake->sent(0x8680).size(), 2) << "two blocks in flight";
    EXPECT_TRUE(c->Sending);
    // The 0x8681 confirmation for handle 1, with info 0, frees one place in the window, and the
    // third block is sent.
    fake->deliver(message(0x8681, 0, le32(0x10101) + le16(1) + le16(0)));
    settle();
    EXPECT_EQ(fake->sent(0x8680).size(), 3);
    fake->deliver(message(0x8681, 0, le32(0x10101) + le16(2) + le16(0)));
    fake->deliver(message(0x8681, 0, le32(0x10101) + le16(3) + le16(0)));
    settle();
    // After the last two confirmations the queue is empty, sending has stopped, and OnTransferEnd
    // has reported success.
    EXPECT_EQ(c->Queue.Count(), 0);
    EXPECT_FALSE(c->Sending);
    ASSERT_FALSE(ends.isEmpty());
    EXPECT_TRUE(ends.first());

    const QByteArray req = fake->sent(0x8680).at(0);
    // The offsets follow the DATA_B3_REQ layout: an 8-byte header, the NCCI at 8, the data pointer
    // at 12, the length at 16 ("first" has 5 bytes) and the handle at 18.
    EXPECT_EQ(wordAt(req, 16), 5) << "data length";
    EXPECT_EQ(wordAt(req, 18), 1) << "data handle";
    // On 64-bit builds the request grows to 30 bytes through the 64-bit data pointer field at its
    // end.
    if (sizeof(void *) > 4) {
        EXPECT_EQ(req.size(), 30);
    }
}

// A lost link makes the driver say "ready" at once while it has nothing to give (a remote
// driver's closed socket stays readable for ever). Reception must back off instead of spinning -
// a spinning loop would fetch hundreds of thousands of times while the test waits - report the
// loss once, and take messages again when the link is back.
TEST_P(CapiEnginePathTest, BacksOffWhenTheLinkIsLostAndReportsIt)
{
    auto engine = std::make_unique<TCapi>(1, 2, 128);
    int lost = 0;
    engine->OnLinkLost = [&](TCapi *sender) {
        EXPECT_EQ(sender, engine.get());
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        ++lost;
    };
    // With a lost link the fake's wait keeps reporting a message while none can be fetched.
    fake->setLostLink(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lost > 0; }, 10000));
    QTest::qWait(300);
    // Fewer than a hundred fetches in total, even counting 300 ms more after the report, shows
    // that reception backs off.
    EXPECT_LT(fake->gets(), 100);
    EXPECT_EQ(lost, 1) << "one report per loss";
    // Once the link is back, settle must get through again, which shows messages are being taken
    // once more.
    fake->setLostLink(false);
    settle();
    engine.reset();
    EXPECT_EQ(fake->releases(), 1);
}

// A driver whose wait returns neither on its own nor on the wake-up LISTEN_CONF: release must
// still end, by releasing the application after the bound.
TEST_F(CapiEngineTest, ReleaseEndsEvenWhenTheWaitDoesNotReturn)
{
    // The fake neither answers the wake-up LISTEN_REQ nor lets its wait end on a timeout, so
    // release cannot count on the receiving thread coming back.
    fake->giveDescriptor = false; // only a receiving thread waits in the driver
    fake->answerListen = false;
    fake->waitIgnoresTimeout = true;
    auto engine = std::make_unique<TCapi>(1, 2, 128);
    ASSERT_TRUE(engine->Registered());
    // The wait is counted and entered under one lock: once counted, the thread is inside it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake->waits() >= 1; }, 5000));
    // Destroying the engine must still return and release exactly once.
    engine.reset();
    EXPECT_EQ(fake->releases(), 1);
}
