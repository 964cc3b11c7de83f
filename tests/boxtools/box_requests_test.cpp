/*
 * Pins down the requests built for the two box firmwares. It covers zap targets built from channel
 * list entries, volume targets on the 0..10 and 0..63 scales, and reading the current volume back
 * from the audio page's answer.
 */
#include "boxtools/box_requests.h"

#include <optional>

#include <gtest/gtest.h>

TEST(BoxRequests, ZapTargetPerFirmware)
{
    const QString entry = QStringLiteral("6DCA:044D:0001:00C00000: Das Erste");
    // The four hex fields of the entry are lower-cased, lose their leading zeros and sit between a
    // fixed 1:0:1: prefix and a :0:0:0: suffix. Only the path in front differs between the
    // firmwares.
    EXPECT_EQ(zapTarget(entry, BoxFirmware::Firmware2003), QByteArray("/?path=1:0:1:6dca:44d:1:c00000:0:0:0:"));
    EXPECT_EQ(zapTarget(entry, BoxFirmware::Firmware2004),
              QByteArray("/cgi-bin/zapTo?path=1:0:1:6dca:44d:1:c00000:0:0:0:"));
    // The entry's own namespace, as the box writes it.
    EXPECT_EQ(zapTarget(QStringLiteral("0001:0002:0003:01A20000: Other"), BoxFirmware::Firmware2003),
              QByteArray("/?path=1:0:1:1:2:3:1a20000:0:0:0:"));
    // The caption drops the first three fields and keeps the rest of the entry.
    EXPECT_EQ(channelCaption(entry), QStringLiteral("00C00000: Das Erste"));
}

TEST(BoxRequests, VolumeOnEachScale)
{
    // Position p maps to p*63/10 rounded; for example, 3 gives 18.9, which rounds to 19.
    const int scale63[] = {0, 6, 13, 19, 25, 32, 38, 44, 50, 57, 63};
    for (int position = 0; position <= VolumeMaximum; ++position) {
        SCOPED_TRACE(position);
        EXPECT_EQ(volumeTarget(position, BoxFirmware::Firmware2003), "/setVolume?volume=" + QByteArray::number(position));
        EXPECT_EQ(volumeTarget(position, BoxFirmware::Firmware2004),
                  "/setVolume?volume=" + QByteArray::number(scale63[position]));
    }
    // Positions outside 0..VolumeMaximum are clamped: 11 gives 63 and -1 gives 0.
    EXPECT_EQ(volumeTarget(11, BoxFirmware::Firmware2004), QByteArray("/setVolume?volume=63"));
    EXPECT_EQ(volumeTarget(-1, BoxFirmware::Firmware2003), QByteArray("/setVolume?volume=0"));
}

// The audio page's answer: an attenuation 0 (loudest) .. 63, and the mute state.
TEST(BoxRequests, VolumeFromTheAudioAnswer)
{
    // Attenuation runs the other way from position. For example, 19 leaves 63-19=44, and 44/6.3
    // rounds to 7. A set mute flag gives 0 whatever the level, and a missing or non-numeric volume
    // line gives no value.
    const struct
    {
        const char *name;
        QByteArray answer;
        std::optional<int> position;
    } cases[] = {
        {"Loudest", "volume: 0\nmute: 0\n", 10},
        {"Quietest", "volume: 63\nmute: 0\n", 0},
        {"Middle", "volume: 19\nmute: 0\n", 7},
        {"MutedWhateverTheLevel", "volume: 0\nmute: 1\n", 0},
        {"WithOtherLinesAndCrLf", "Volume set.\r\nvolume: 32\r\nmute: 0\r\n", 5},
        {"OutOfRangeIsClamped", "volume: 99\n", 0},
        {"NoVolumeLine", "mute: 0\n", std::nullopt},
        {"NotANumber", "volume: laut\n", std::nullopt},
        {"Empty", "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(volumeFromAudioAnswer(c.answer), c.position);
    }
}
