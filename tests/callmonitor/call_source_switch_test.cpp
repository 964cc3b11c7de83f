#include "callmonitor/call_source_switch.h"

#include <gtest/gtest.h>

#include "fake_call_source.h"
#include "settings/live_settings.h"

namespace {

// A source that remembers the choice it was made for.
class FakeSource final : public FakeCallSource
{
public:
    explicit FakeSource(CallSourceChoice made) : choice(std::move(made)) {}
    CallSourceChoice choice;
};

struct SwitchFixture
{
    SwitchFixture()
        : sources(settings, [this](const CallSourceChoice &choice) {
              made << choice;
              return std::make_unique<FakeSource>(choice);
          })
    {
        QObject::connect(&sources, &CallSourceSwitch::sourceChanged,
                         [this](CallSource *source) { changes << (source != nullptr); });
    }
    FakeSource *current() const { return static_cast<FakeSource *>(sources.source()); }

    LiveSettings settings;
    QList<CallSourceChoice> made;
    QList<bool> changes;
    CallSourceSwitch sources;
};

using Kind = CallSourceChoice::Kind;

} // namespace

// Each kind takes only what it needs of the settings.
TEST(CallSourceSwitchTest, ChoiceFromSettings)
{
    ConfigSettings s;
    s.RouterAddress = QStringLiteral(" 192.168.178.1 ");
    s.RouterMonitorPort = 21012;
    s.RouterCapiPort = 15031;
    s.RouterCapiController = 0;
    struct Case
    {
        int kind;
        CallSourceChoice expected;
    };
    const Case cases[] = {
        {0, {Kind::Capi, QString(), 0, 1}},
        {1, {Kind::RouterMonitor, QStringLiteral("192.168.178.1"), 21012, 0}},
        {2, {Kind::RouterCapi, QStringLiteral("192.168.178.1"), 15031, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        s.CallSourceKind = c.kind;
        EXPECT_EQ(CallSourceChoice::from(s), c.expected);
    }
}

// The source is made at start and made anew only when what decides it changes; the old one is
// let go of before the new one comes.
TEST(CallSourceSwitchTest, RemakesTheSourceOnlyWhenTheChoiceChanges)
{
    SwitchFixture f;
    f.settings.set(&ConfigSettings::RouterMonitorPort, 2000);
    EXPECT_TRUE(f.made.isEmpty()) << "nothing before start";
    f.sources.start();
    ASSERT_EQ(f.made.size(), 1);
    EXPECT_EQ(f.made[0].kind, Kind::Capi);

    f.settings.set(&ConfigSettings::RouterMonitorPort, 2001); // means nothing to the ISDN card
    f.settings.set(&ConfigSettings::EdtMsn, QStringLiteral("99"));
    EXPECT_EQ(f.made.size(), 1);

    f.settings.set(&ConfigSettings::CallSourceKind, 1);
    ASSERT_EQ(f.made.size(), 2);
    EXPECT_EQ(f.current()->choice.port, 2001);
    f.settings.set(&ConfigSettings::RouterAddress, QStringLiteral("10.0.0.1"));
    ASSERT_EQ(f.made.size(), 3);
    EXPECT_EQ(f.current()->choice.host, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(f.changes, (QList<bool>{true, false, true, false, true}));

    f.sources.stop();
    EXPECT_EQ(f.sources.source(), nullptr);
    EXPECT_EQ(f.changes.last(), false);
}

// A start before the settings are loaded takes the choice it is given; loading the same
// settings afterwards makes nothing anew.
TEST(CallSourceSwitchTest, StartWithAChoiceFromBeforeTheLoad)
{
    SwitchFixture f;
    ConfigSettings stored;
    stored.CallSourceKind = 1;
    stored.RouterAddress = QStringLiteral("10.0.0.1");
    f.sources.start(CallSourceChoice::from(stored));
    ASSERT_EQ(f.made.size(), 1);
    EXPECT_EQ(f.made[0].kind, Kind::RouterMonitor);
    f.settings.load(stored);
    EXPECT_EQ(f.made.size(), 1);
}

TEST(CallSourceSwitchTest, StatusTextFollowsTheSource)
{
    SwitchFixture f;
    f.settings.set(&ConfigSettings::CallSourceKind, 1);
    QStringList texts;
    QObject::connect(&f.sources, &CallSourceSwitch::statusTextChanged,
                     [&texts](const QString &t) { texts << t; });
    f.sources.start();
    f.current()->report(CallSource::State::Ready);
    f.current()->report(CallSource::State::Lost);
    EXPECT_EQ(texts,
              (QStringList{"Calls: Router call monitor - not listening", "Calls: Router call monitor - ready",
                           "Calls: Router call monitor - connection lost"}));
}
