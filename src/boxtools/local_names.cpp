/*
 * Turns names from the box's listing into local paths, refusing any name that could leave the
 * chosen folder, and gives the ".part" name a download is written under.
 */
#include "boxtools/local_names.h"

#include "common/error.h"

QString localFilePath(const QString &folder, const QString &name)
{
    bool unsafe = name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..");
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            unsafe = true;
    }
    if (unsafe)
        throw FileError(
            QStringLiteral("Der Dateiname \"%1\" aus der Liste der Box ist kein einfacher Dateiname; "
                           "er wird nicht gespeichert.")
                .arg(name));
    // A folder given with its trailing slash gets no second one: "/tmp/" and "/tmp" both give
    // "/tmp/a.ts".
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString partialFilePath(const QString &finalPath)
{
    return finalPath + QStringLiteral(".part");
}
