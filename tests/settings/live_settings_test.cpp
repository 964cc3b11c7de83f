#include "settings/live_settings.h"

#include <gtest/gtest.h>

TEST(LiveSettingsTest, AnnouncesOnlyRealChangesAndKeepsTheGatewayChoice)
{
    LiveSettings settings;
    int changes = 0;
    int loads = 0;
    QObject::connect(&settings, &LiveSettings::changed, [&changes] { ++changes; });
    QObject::connect(&settings, &LiveSettings::loaded, [&loads] { ++loads; });

    settings.set(&ConfigSettings::EdtMsn, QStringLiteral("41")); // the default already
    EXPECT_EQ(changes, 0);
    settings.set(&ConfigSettings::EdtMsn, QStringLiteral("42"));
    EXPECT_EQ(changes, 1);
    settings.update([](ConfigSettings &s) {
        s.edtGateway = 2;
        s.edtGatewayText = QStringLiteral("C");
    });
    EXPECT_EQ(changes, 2) << "several values, one announcement";
    settings.update([](ConfigSettings &s) { s.edtGateway = 2; });
    EXPECT_EQ(changes, 2);

    settings.setGatewayList({QStringLiteral("A;D;1"), QStringLiteral("B;D;2")});
    EXPECT_TRUE(settings.chosenGatewayLine().isEmpty()) << "row 2 of two lines";
    settings.set(&ConfigSettings::edtGateway, 1);
    EXPECT_EQ(settings.chosenGatewayLine(), QStringLiteral("B;D;2"));
    settings.set(&ConfigSettings::edtGateway, -1);
    EXPECT_TRUE(settings.chosenGatewayLine().isEmpty());

    ConfigSettings file;
    file.EdtBoxIP = QStringLiteral("10.0.0.7");
    settings.load(file);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(settings.values(), file);
}

TEST(LiveSettingsTest, KnowsWhetherAnythingChangedSinceLoadingOrSaving)
{
    LiveSettings settings;
    ConfigSettings file;
    file.EdtMsn = QStringLiteral("7");
    settings.load(file);
    EXPECT_FALSE(settings.unsaved());
    settings.set(&ConfigSettings::EdtMsn, QStringLiteral("8"));
    EXPECT_TRUE(settings.unsaved());
    settings.set(&ConfigSettings::EdtMsn, QStringLiteral("7"));
    EXPECT_FALSE(settings.unsaved()) << "back to what was read";
    settings.set(&ConfigSettings::EdtTime, QStringLiteral("20"));
    settings.markSaved();
    EXPECT_FALSE(settings.unsaved());
}
