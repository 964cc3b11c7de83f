/*
 * Drives CapiCallSource through the fake CAPI driver from CapiFakeDriverTest. Tests feed it
 * encoded indications, let the event loop settle and check what the source emitted. The fixture
 * connects the four CallSource signals to lists, so each test compares the incoming calls,
 * connected ids, ended ids and state changes in the order they came. The source is destroyed in
 * TearDown before the base fixture's own teardown runs.
 */
#include "capi/capi_call_source.h"

#include <gtest/gtest.h>

#include "capi_test_fixture.h"

using namespace capitest;

namespace {

class CapiCallSourceTest : public CapiFakeDriverTest
{
protected:
    void SetUp() override
    {
        CapiFakeDriverTest::SetUp();
        // The source is built after the base SetUp, so the fake driver is already in place.
        source = std::make_unique<CapiCallSource>();
        QObject::connect(source.get(), &CallSource::incomingCall,
                         [this](const IncomingCall &call) { calls << call; });
        QObject::connect(source.get(), &CallSource::callConnected, [this](int id) { connected << id; });
        QObject::connect(source.get(), &CallSource::callEnded, [this](int id) { ended << id; });
        QObject::connect(source.get(), &CallSource::stateChanged,
                         [this](CallSource::State state) { states << state; });
    }
    void TearDown() override
    {
        // The source goes first, while the fake driver set up by the base fixture still exists.
        source.reset();
        CapiFakeDriverTest::TearDown();
    }

    std::unique_ptr<CapiCallSource> source;
    // Each list records its signal in arrival order, so comparing whole lists also checks
    // ordering.
    QList<IncomingCall> calls;
    QList<int> connected;
    QList<int> ended;
    QList<CallSource::State> states;
};

using Type = IncomingCall::NumberType;
using Shown = IncomingCall::Presentation;

} // namespace

// What the line says of the caller reaches the handler's side as plain values.
TEST_F(CapiCallSourceTest, ReportsTheCallerWithTypeAndPresentation)
{
    struct Case
    {
        const char *name;
        QByteArray indication;
        QString calling;
        Type type;
        Shown shown;
    };
    // Each case pairs a type octet, plus a further octet for withheld numbers, with what the
    // handler gets. National 301234 becomes 0301234, international 4930 becomes 04930 and
    // network-specific 99 becomes 099 of type Other. Subscriber digits pass unchanged, and a
    // missing number element reads as not available.
    const Case cases[] = {
        {"National", connectInd(0x101, 16, "41", 0x21, "301234"), "0301234", Type::National, Shown::Allowed},
        {"International", connectInd(0x101, 16, "41", 0x11, "4930"), "04930", Type::International,
         Shown::Allowed},
        {"Subscriber", connectInd(0x101, 16, "41", 0x41, "1234"), "1234", Type::Subscriber, Shown::Allowed},
        {"NetworkSpecific", connectInd(0x101, 16, "41", 0x31, "99"), "099", Type::Other, Shown::Allowed},
        {"Withheld", connectInd(0x101, 16, "41", 0x01, "", 0x65, 0xA0), "", Type::Unknown, Shown::Restricted},
        {"NotAvailable", connectInd(0x101, 16, "41", 0x01, "", 0x65, 0xC0), "", Type::Unknown,
         Shown::NotAvailable},
        {"NoNumberElement", connectIndWithoutCaller(0x101, "41"), "", Type::Unknown, Shown::NotAvailable},
    };
    ASSERT_TRUE(source->start());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The source stays started across cases, so the recorded lists are cleared per case.
        calls.clear();
        ended.clear();
        fake->deliver(c.indication);
        // Ending each call under the same PLCI lets the next case reuse 0x101.
        fake->deliver(disconnectInd(0x101, 0x3490));
        // Lets the queued deliveries reach the source before the lists are read.
        settle();
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].callingNumber, c.calling);
        EXPECT_EQ(calls[0].callingType, c.type);
        EXPECT_EQ(calls[0].presentation, c.shown);
        EXPECT_EQ(calls[0].calledNumber, QStringLiteral("41"));
        EXPECT_EQ(ended, QList<int>{calls[0].id}) << "the end comes under the call's own id";
    }
}

TEST_F(CapiCallSourceTest, CallsKeepTheirIdsFromOfferToEnd)
{
    source->monitor().SetNoDisturbMode(true); // accepted: the call becomes active before it ends
    ASSERT_TRUE(source->start());
    fake->deliver(connectInd(0x101, 16, "41", 0x21, "301234"));
    // The second call arrives while the first is still open, so the two are told apart by PLCI.
    fake->deliver(connectInd(0x201, 16, "42", 0x21, "404040", 0x66));
    fake->deliver(connectActiveInd(0x201));
    fake->deliver(disconnectInd(0x101, 0x3490));
    fake->deliver(disconnectInd(0x201, 0x3490));
    settle();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_NE(calls[0].id, calls[1].id);
    // Only the accepted call under PLCI 0x201 gets ConnectActive, so only its id is reported
    // connected.
    EXPECT_EQ(connected, QList<int>{calls[1].id});
    EXPECT_EQ(ended, (QList<int>{calls[0].id, calls[1].id}));
}

// Ready once it listens; NotConfigured without a driver; Lost when the link goes, and Ready again
// once a call comes through.
TEST_F(CapiCallSourceTest, StatesFollowTheDriver)
{
    EXPECT_EQ(source->state(), CallSource::State::NotConfigured);
    // A refused registration makes start fail, and no stateChanged is emitted because the state
    // stays NotConfigured.
    fake->installedResult = 0x1009;
    EXPECT_FALSE(source->start());
    EXPECT_EQ(source->state(), CallSource::State::NotConfigured);
    EXPECT_TRUE(states.isEmpty());

    // A fresh fake and a second base SetUp install a working driver for the rest of the test.
    fake = std::make_shared<FakeCapiDriver>();
    CapiFakeDriverTest::SetUp();
    ASSERT_TRUE(source->start());
    EXPECT_EQ(source->state(), CallSource::State::Ready);

    fake->setLostLink(true);
    // The lost link is noticed asynchronously, so the test waits up to ten seconds for the Lost
    // state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->state() == CallSource::State::Lost; }, 10000));
    fake->setLostLink(false);
    fake->deliver(connectInd(0x101, 16, "41", 0x21, "301234"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.isEmpty(); }, 5000));
    EXPECT_EQ(source->state(), CallSource::State::Ready);
    // One Ready from start, Lost from the link, and Ready again when the call arrived.
    EXPECT_EQ(states, (QList<CallSource::State>{CallSource::State::Ready, CallSource::State::Lost,
                                                CallSource::State::Ready}));
}

// A router's own extensions ("**" numbers) are left out when asked, with their end; others pass.
TEST_F(CapiCallSourceTest, InternalCallersAreSkippedWhenAsked)
{
    // The second pass calls start again on the source left from the first pass.
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        calls.clear();
        ended.clear();
        source->setSkipInternalCallers(skip);
        ASSERT_TRUE(source->start());
        // The internal caller uses type octet 0x01 and keeps its "**" form when it is not skipped.
        fake->deliver(connectInd(0x101, 16, "41", 0x01, "**610"));
        fake->deliver(connectInd(0x201, 16, "41", 0x21, "301234", 0x66));
        fake->deliver(disconnectInd(0x101, 0x3490));
        fake->deliver(disconnectInd(0x201, 0x3490));
        settle();
        QStringList numbers;
        for (const IncomingCall &call : std::as_const(calls))
            numbers << call.callingNumber;
        EXPECT_EQ(numbers, skip ? QStringList{"0301234"} : (QStringList{"**610", "0301234"}));
        // A skipped call also emits no end, so ends match the reported calls one to one.
        EXPECT_EQ(ended.size(), numbers.size());
    }
}
