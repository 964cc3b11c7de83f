/*
 * Consumes the tray-start marker: it is removed whenever it exists, and the result is true only if
 * its modification time lies within 120 seconds before or after now.
 */
#include "desktop/tray_start.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr qint64 MarkerLifeSeconds = 120;
}

bool takeTrayStartMarker(const QString &startDir)
{
    const QString path = QDir(startDir).filePath(QLatin1String(TrayStartMarker));
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const qint64 age = info.lastModified().secsTo(QDateTime::currentDateTime());
    QFile::remove(path);
    return age >= -MarkerLifeSeconds && age <= MarkerLifeSeconds;
}
