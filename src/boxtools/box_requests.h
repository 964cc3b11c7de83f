#pragma once

// The zap and volume requests of the zap window for each generation of the box's firmware.
// Boxes built up to mid-2004 zap on "/?path=" and take the volume as 0 to 10; later builds
// answer "/?path=" with their frameset page without zapping, zap on "/cgi-bin/zapTo?path="
// and take the volume as 0 to 63.

#include <optional>

#include <QByteArray>
#include <QString>

enum class BoxFirmware
{
    Firmware2003 = 0, // the requests the program always sent
    Firmware2004 = 1, // "2004 and later"
};

// The generation a BoxFirmware setting names: 1 is "2004 and later", anything else the requests
// the program always sent.
inline BoxFirmware boxFirmwareOf(int setting)
{
    return setting == 1 ? BoxFirmware::Firmware2004 : BoxFirmware::Firmware2003;
}

// The slider's range.
inline constexpr int VolumeMaximum = 10;

// The entry from its 16th character on: namespace, ": " and the channel name.
QString channelCaption(const QString &channelEntry);

// The zap request for a channel entry, with the entry's reference (servicerefs::boxReference),
// so that the box finds channels of every satellite and of cable.
QByteArray zapTarget(const QString &channelEntry, BoxFirmware firmware);
// The volume request for a slider position 0..10, on the firmware's own scale.
QByteArray volumeTarget(int position, BoxFirmware firmware);
// Builds from mid-2004 on tell their volume: this request answers "volume: <attenuation>" (0 the
// loudest, 63 the quietest) and "mute: 0|1" lines.
inline constexpr char AudioTarget[] = "/cgi-bin/audio";
// The slider position (0..VolumeMaximum) of such an answer, 0 when muted; nothing when it names
// no volume.
std::optional<int> volumeFromAudioAnswer(const QByteArray &answer);

// The page the zap window shows: the box's main page or its programme guide.
QByteArray guidePageTarget(bool detail);
