#pragma once

// The box's timer list as a file: fetched into the local copy that the timer window and the mail
// commands read, and sent back from it, after which the box reloads its list. Both run over
// today's box client (FTP for the file, HTTP for the reload) and throw TransferError.

#include <QString>

#include "box/box_client.h"

inline constexpr char BoxTimerPath[] = "/var/tuxbox/config/enigma/timer.epl";
inline constexpr char ReloadTimerListTarget[] = "/cgi-bin/reloadTimerList";

// Copies the box's timer.epl to localFile.
void fetchBoxTimers(BoxClient &box, const QString &localFile, const TransferProgress &progress = {});
// Copies localFile to the box's timer.epl and has the box reload its timers.
void sendBoxTimers(BoxClient &box, const QString &localFile, const TransferProgress &progress = {});
