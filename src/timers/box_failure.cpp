/*
 * Maps an exception from a box operation to a BoxFailure by its dynamic type, then to the German
 * sentence shown for it. The checks run in a fixed order, and the first matching type decides.
 */
#include "timers/box_failure.h"

#include <QFileInfo>

#include "common/error.h"

BoxFailure classifyBoxFailure(const std::exception &error)
{
    if (dynamic_cast<const LoginRefusedError *>(&error))
        return BoxFailure::LoginRefused;
    if (dynamic_cast<const RemoteFileMissingError *>(&error))
        return BoxFailure::MissingOnBox;
    if (dynamic_cast<const TransferError *>(&error))
        return BoxFailure::Unreachable;
    if (dynamic_cast<const FileError *>(&error))
        return BoxFailure::LocalFile;
    return BoxFailure::Other;
}

QString boxFailureMessage(const std::exception &error)
{
    switch (classifyBoxFailure(error)) {
    case BoxFailure::LoginRefused:
        return QStringLiteral("Box lehnt die Anmeldung ab ....\n"
                              "Benutzer und Passwort unter \"...\" neben Box IP eintragen !");
    case BoxFailure::MissingOnBox:
        // The cast matches the earlier dynamic_cast that chose MissingOnBox. Only the file name is
        // shown; for example, "/var/tuxbox/config/enigma/timer.epl" becomes "timer.epl".
        return QStringLiteral("Die Datei -> %1 <- ist auf der Box nicht vorhanden ....")
            .arg(QFileInfo(static_cast<const RemoteFileMissingError &>(error).path()).fileName());
    case BoxFailure::Unreachable:
        return QStringLiteral("keine Verbindung zur Box ....");
    case BoxFailure::LocalFile:
        return QStringLiteral("Datei konnte nicht gespeichert werden ....\n") +
               static_cast<const FileError &>(error).message();
    case BoxFailure::Other:
        break;
    }
    // For Other, a BoxvisorError's message is used, otherwise what() decoded as UTF-8.
    if (const auto *ours = dynamic_cast<const BoxvisorError *>(&error))
        return ours->message();
    return QString::fromUtf8(error.what());
}
