#include "callmonitor/call_mute.h"

#include <gtest/gtest.h>

#include <memory>

#include "fake_call_source.h"

namespace {

// The box's volume as the mute sees and sets it; the "own" number 41 is the one announced.
struct MuteFixture
{
    explicit MuteFixture(std::optional<int> startLevel = 7) : level(startLevel)
    {
        CallMute::Box box;
        box.enabled = [this] { return enabled; };
        box.announced = [](const IncomingCall &call) { return call.calledNumber == QStringLiteral("41"); };
        box.currentLevel = [this] { return level; };
        box.setLevel = [this](int value) {
            level = value;
            sent << value;
        };
        mute = std::make_unique<CallMute>(box);
        mute->setSource(&source);
    }

    // "r1" rings id 1 on the announced number, "x1" on another, "c1" answers, "e1" ends.
    void play(const QStringList &steps)
    {
        for (const QString &step : steps) {
            const int id = step.mid(1).toInt();
            switch (step[0].toLatin1()) {
            case 'r':
                source.ring(id, QStringLiteral("0301234"), QStringLiteral("41"));
                break;
            case 'x':
                source.ring(id, QStringLiteral("0301234"), QStringLiteral("99"));
                break;
            case 'c':
                source.answer(id);
                break;
            case 'e':
                source.end(id);
                break;
            }
        }
    }

    FakeCallSource source;
    bool enabled = true;
    std::optional<int> level;
    QList<int> sent;
    std::unique_ptr<CallMute> mute;
};

} // namespace

TEST(CallMuteTest, MutesWhileAnnouncedCallsAreAnswered)
{
    struct Case
    {
        const char *name;
        QStringList steps;
        QList<int> sent;
    };
    const Case cases[] = {
        {"Answered", {"r1", "c1", "e1"}, {0, 7}},
        {"Missed", {"r1", "e1"}, {}},
        {"NotAnnounced", {"x1", "c1", "e1"}, {}},
        {"AnswerOfAnUnknownCall", {"c5", "e5"}, {}},
        {"TwoAtOnceRestoreAfterTheLast", {"r1", "r2", "c1", "c2", "e1"}, {0}},
        {"TwoAtOnceBothEnded", {"r1", "r2", "c2", "c1", "e2", "e1"}, {0, 7}},
        {"OneAfterTheOther", {"r1", "c1", "e1", "r2", "c2", "e2"}, {0, 7, 0, 7}},
        {"AnsweredTwice", {"r1", "c1", "c1", "e1"}, {0, 7}},
        {"AnnouncedBesideAnIgnoredOne", {"r1", "x2", "c1", "c2", "e1"}, {0, 7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MuteFixture f;
        f.play(c.steps);
        EXPECT_EQ(f.sent, c.sent);
    }
}

// The level in force at the answer is the one restored, not one from start-up.
TEST(CallMuteTest, RestoresTheLevelOfTheMomentOfTheAnswer)
{
    MuteFixture f(7);
    f.level = 3;
    f.play({"r1", "c1", "e1"});
    EXPECT_EQ(f.sent, (QList<int>{0, 3}));
}

TEST(CallMuteTest, NothingWhenOffOrTheLevelIsUnknown)
{
    MuteFixture off;
    off.enabled = false;
    off.play({"r1", "c1", "e1"});
    EXPECT_TRUE(off.sent.isEmpty());

    MuteFixture unknown(std::nullopt);
    unknown.play({"r1", "c1", "e1"});
    EXPECT_TRUE(unknown.sent.isEmpty());
}

// The program ending, or the source changing, while the TV is muted restores it first.
TEST(CallMuteTest, EndOrSourceChangeMidCallRestores)
{
    MuteFixture ending;
    ending.play({"r1", "c1"});
    EXPECT_TRUE(ending.mute->muted());
    ending.mute.reset();
    EXPECT_EQ(ending.sent, (QList<int>{0, 7}));

    MuteFixture switching;
    switching.play({"r1", "c1"});
    FakeCallSource other;
    switching.mute->setSource(&other);
    EXPECT_EQ(switching.sent, (QList<int>{0, 7}));
    switching.source.end(1); // the old source no longer counts
    EXPECT_EQ(switching.sent, (QList<int>{0, 7}));
}
