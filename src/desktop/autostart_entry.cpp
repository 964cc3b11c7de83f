/*
 * Builds, writes, reads back and removes the XDG autostart desktop entry. autostartEntryText picks
 * the Exec line. When installedLauncher finds the prefix layout lib/boxvisor beside an executable
 * bin/boxvisor, the entry runs that launcher. Otherwise a sh -c script creates the tray-start
 * marker in the working folder before exec'ing the program. Each Exec value goes through
 * execArgument first and entryString second, so quoting for the command line comes before escaping
 * for the string value. autostartEnabled scans only the [Desktop Entry] group, looking for the two
 * keys that switch the entry off.
 */
#include "desktop/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "common/error.h"
#include "desktop/tray_start.h"

namespace {

// A value of type string in a desktop entry: backslash escapes for the characters that would
// end or break the line.
QString entryString(QString text)
{
    // The backslash is doubled first; done after the other replacements, it would also double the
    // backslashes they add.
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\t', QStringLiteral("\\t"));
    text.replace(u'\r', QStringLiteral("\\r"));
    return text;
}

// One argument of an Exec key, always quoted: inside the double quotes ", `, $ and \ take a
// backslash, and % (a field code otherwise) is doubled. entryString() escapes the result again
// as a string value, as the format wants.
QString execArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
        // For example, the argument 50% comes out as "50%%", quotes included.
        if (c == u'%')
            quoted += u'%';
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A word for sh: single quotes, each ' inside closed, escaped and reopened.
QString shellWord(QString word)
{
    // For example, it's becomes 'it'\''s'.
    word.replace(u'\'', QStringLiteral("'\\''"));
    return QLatin1Char('\'') + word + QLatin1Char('\'');
}

} // namespace

QString autostartEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/org.boxvisor.Boxvisor.desktop");
}

QString installedLauncher(const QString &programDir)
{
    const QDir dir(programDir);
    // For example, the folder /usr/lib/boxvisor passes both name checks and yields
    // /usr/bin/boxvisor, but only if that file exists and is executable.
    if (dir.dirName() != QLatin1String("boxvisor"))
        return {};
    QDir lib = dir;
    if (!lib.cdUp() || lib.dirName() != QLatin1String("lib"))
        return {};
    QDir prefix = lib;
    if (!prefix.cdUp())
        return {};
    const QFileInfo launcher(prefix.filePath(QStringLiteral("bin/boxvisor")));
    return launcher.isFile() && launcher.isExecutable() ? launcher.absoluteFilePath() : QString();
}

QByteArray autostartEntryText(const QString &programPath, const QString &startDir)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Boxvisor\n"
                                  "Comment=Starts Boxvisor in the notification area\n"
                                  "Icon=org.boxvisor.Boxvisor\n");
    const QString launcher = installedLauncher(QFileInfo(programPath).absolutePath());
    if (!launcher.isEmpty()) {
        text += QStringLiteral("Exec=") +
                entryString(execArgument(launcher) + QStringLiteral(" --autostart")) + QLatin1Char('\n');
    } else {
        // The marker is created relative to the Path key written below, the start folder that
        // takeTrayStartMarker later looks in. shellWord quotes the program path for sh, and
        // execArgument then quotes the whole script as the single argument of sh -c.
        const QString script = QStringLiteral(": > ") + QLatin1String(TrayStartMarker) +
                               QStringLiteral(" && exec ") + shellWord(programPath);
        text += QStringLiteral("Exec=") + entryString(QStringLiteral("sh -c ") + execArgument(script)) +
                QLatin1Char('\n');
        text += QStringLiteral("Path=") + entryString(startDir) + QLatin1Char('\n');
    }
    text += QStringLiteral("Terminal=false\n"
                           "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool autostartEnabled(const QString &entryPath)
{
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inMainGroup = false;
    // A file that opens but sets neither switch-off key counts as enabled, even if it has no main
    // group at all.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return false;
    }
    return true;
}

void writeAutostartEntry(const QString &entryPath, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(entryPath).absolutePath());
    QSaveFile file(entryPath);
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any old entry untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw FileError(QStringLiteral("Der Autostart-Eintrag %1 kann nicht geschrieben werden: %2")
                            .arg(QDir::toNativeSeparators(entryPath), file.errorString()));
}

void removeAutostartEntry(const QString &entryPath)
{
    QFile file(entryPath);
    if (file.exists() && !file.remove())
        throw FileError(QStringLiteral("Der Autostart-Eintrag %1 kann nicht entfernt werden: %2")
                            .arg(QDir::toNativeSeparators(entryPath), file.errorString()));
}
