#pragma once

// The desktop session's autostart entry for the program (XDG autostart): a desktop entry in the
// user's autostart folder, started by the session at log-in. The entry starts the program in
// the notification area (desktop/tray_start.h).

#include <QByteArray>
#include <QString>

// <user config folder>/autostart/org.boxvisor.Boxvisor.desktop
QString autostartEntryPath();

// The launcher of an installed program: bin/boxvisor of the prefix whose lib/boxvisor/ holds the
// program. Empty when the program runs from a build or demo folder.
QString installedLauncher(const QString &programDir);

// The entry's text. An installed program starts through its launcher with "--autostart"; any
// other is started in startDir by a shell that first leaves the tray-start marker there.
QByteArray autostartEntryText(const QString &programPath, const QString &startDir);

// Present and not switched off by the session's settings (Hidden, X-GNOME-Autostart-enabled).
bool autostartEnabled(const QString &entryPath);

// Both throw FileError naming the entry when it cannot be written or removed. Removing an entry
// that is not there succeeds.
void writeAutostartEntry(const QString &entryPath, const QByteArray &text);
void removeAutostartEntry(const QString &entryPath);
