/*
 * Builds the request paths the zap window sends for the firmware generation chosen in the
 * settings, and reads the box's audio answer back onto the slider's 0..VolumeMaximum scale.
 */
#include "boxtools/box_requests.h"

#include <algorithm>

#include "timers/timer_list.h"

QString channelCaption(const QString &channelEntry)
{
    // Position 15 is the 16th character, so everything before it is dropped.
    return channelEntry.mid(15);
}

QByteArray zapTarget(const QString &channelEntry, BoxFirmware firmware)
{
    const QByteArray reference = servicerefs::boxReference(channelEntry).toUtf8();
    if (firmware == BoxFirmware::Firmware2004)
        return "/cgi-bin/zapTo?path=" + reference;
    return "/?path=" + reference;
}

QByteArray volumeTarget(int position, BoxFirmware firmware)
{
    int value = std::clamp(position, 0, VolumeMaximum);
    // Older builds multiplied the 0..10 value by 6.3 on the box; newer ones take 0..63 directly.
    if (firmware == BoxFirmware::Firmware2004)
        value = (value * 63 + VolumeMaximum / 2) / VolumeMaximum;
    return "/setVolume?volume=" + QByteArray::number(value);
}

std::optional<int> volumeFromAudioAnswer(const QByteArray &answer)
{
    std::optional<int> attenuation;
    bool muted = false;
    for (const QByteArray &raw : answer.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon).trimmed();
        bool ok = false;
        const int value = line.mid(colon + 1).trimmed().toInt(&ok);
        if (!ok)
            continue;
        // A later "volume" line overwrites an earlier one; lines without a colon or without a
        // whole number after it are skipped.
        if (key == "volume")
            attenuation = std::clamp(value, 0, 63);
        else if (key == "mute")
            muted = value != 0;
    }
    if (!attenuation)
        return std::nullopt;
    // Mute wins whatever order the lines came in.
    if (muted)
        return 0;
    // Turns attenuation into loudness, rounded to nearest: 0 gives 661 / 63 = 10, 32 gives 341 /
    // 63 = 5, 63 gives 0.
    return ((63 - *attenuation) * VolumeMaximum + 31) / 63;
}

QByteArray guidePageTarget(bool detail)
{
    // Without detail the target is empty, which stands for the box's main page.
    return detail ? QByteArray("/cgi-bin/getcurrentepg") : QByteArray();
}
