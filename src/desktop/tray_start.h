#pragma once

// A start in the notification area, as the desktop session's autostart entry asks for it. The
// program reads no arguments; the launcher (or the autostart entry of a program run from its
// build folder) leaves a marker file in the start folder instead, which the program takes away.

#include <QString>

inline constexpr char TrayStartMarker[] = ".boxvisor-tray-start";

// True when startDir holds a marker made in the last two minutes. The marker is removed either
// way, so only the start it was left for goes to the notification area; one left behind by a
// start that failed is too old to send a later one there.
bool takeTrayStartMarker(const QString &startDir);
