// The autostart entry (what it starts and how, its on/off state, writing and removing it) and
// the tray-start marker the entry leaves for the program.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "common/error.h"
#include "desktop/autostart_entry.h"
#include "desktop/tray_start.h"

namespace {

// Makes any missing parent folders, then writes the bytes. It returns true only when the whole
// array was written and, if executable is asked for, the owner-execute bit was added.
bool writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    // The result is not checked: a folder that cannot be made shows up as the open below failing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    // When executable is false the permission step is skipped and the write alone decides the
    // result.
    return !executable || f.setPermissions(f.permissions() | QFile::ExeOwner);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as an empty array, which the polling loop below takes as
    // "not written yet".
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// desktop-file-validate's verdict, or nothing when it is not installed.
std::optional<QString> validatorComplaint(const QString &path)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        return std::nullopt;
    QProcess p;
    p.start(validator, {path});
    p.waitForFinished();
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    // Exit code 0 gives an empty string, so callers compare the complaint to QString() and gtest
    // prints the validator's output when it is not empty.
    return p.exitCode() == 0 ? QString() : out;
}

// installedLauncher takes the program's folder <prefix>/lib/boxvisor and answers
// <prefix>/bin/boxvisor only when that file exists and is executable. The prefix holds a space, so
// the Exec value is expected in double quotes.
TEST(AutostartEntryTest, InstalledProgramStartsThroughItsLauncher)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("a prefix/usr"));
    // The program file only has to exist and be executable for the launcher lookup.
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/lib/boxvisor/boxvisor"),
                          "\x7f"
                          "ELF",
                          true));
    EXPECT_EQ(installedLauncher(prefix + QStringLiteral("/lib/boxvisor")), QString())
        << "no launcher beside it: a program copied somewhere, not an installed one";
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/bin/boxvisor"), "#!/bin/sh\n"));
    EXPECT_EQ(installedLauncher(prefix + QStringLiteral("/lib/boxvisor")), QString()) << "not executable";
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/bin/boxvisor"), "#!/bin/sh\n", true));
    EXPECT_EQ(installedLauncher(prefix + QStringLiteral("/lib/boxvisor")),
              prefix + QStringLiteral("/bin/boxvisor"));
    // A folder other than lib/boxvisor gives no launcher, even though an executable bin/boxvisor
    // now exists.
    EXPECT_EQ(installedLauncher(prefix + QStringLiteral("/lib/other")), QString());

    // autostartEntryText gets the program path and finds the launcher itself; the entry must start
    // the launcher, quoted, with --autostart.
    const QString text = QString::fromUtf8(
        autostartEntryText(prefix + QStringLiteral("/lib/boxvisor/boxvisor"), QStringLiteral("/somewhere")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("\nExec=\"") + prefix + QStringLiteral("/bin/boxvisor\" --autostart\n")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Path="))) << "the launcher chooses the start folder";

    const QString entry = dir.filePath(QStringLiteral("entry.desktop"));
    ASSERT_TRUE(writeFile(entry, text.toUtf8()));
    // The format is only checked where desktop-file-validate is installed; elsewhere this step
    // passes without checking.
    if (const auto complaint = validatorComplaint(entry)) {
        EXPECT_EQ(*complaint, QString());
    }
}

// The entry of a program run from its build or demo folder, started as the session would start
// it (gio launch reads Exec and Path as desktop sessions do), from folders whose names need
// every kind of quoting.
TEST(AutostartEntryTest, BuildFolderEntryStartsTheProgramInItsStartFolderWithTheMarker)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed; the entry is not started";
    QTemporaryDir dir;
    // A single quote, double quotes, a variable, backticks, a field code, a backslash and a
    // percent sign. Each must reach the program unchanged through the Exec and Path lines.
    const QString odd = QStringLiteral("/it's \"odd\" $HOME `x` %f \\ 100%");
    const QString program = dir.path() + odd + QStringLiteral("/boxvisor");
    const QString startDir = dir.path() + odd + QStringLiteral("/start");
    const QString report = dir.filePath(QStringLiteral("report"));
    ASSERT_TRUE(QDir().mkpath(startDir));
    // The script writes its working folder and the folder's listing to a .part file and renames it
    // when done, so the test never reads a half-written report.
    ASSERT_TRUE(writeFile(program,
                          "#!/bin/sh\n{ pwd; ls -A; } > '" + report.toUtf8() + ".part' && mv '" +
                              report.toUtf8() + ".part' '" + report.toUtf8() + "'\n",
                          true));

    const QString entry = dir.filePath(QStringLiteral("org.boxvisor.Boxvisor.desktop"));
    ASSERT_TRUE(writeFile(entry, autostartEntryText(program, startDir)));
    if (const auto complaint = validatorComplaint(entry)) {
        EXPECT_EQ(*complaint, QString());
    }

    QProcess launch;
    launch.start(gio, {QStringLiteral("launch"), entry});
    ASSERT_TRUE(launch.waitForFinished(20000));
    // gio launch can return before the program has run, so the report is polled every 20 ms for up
    // to 20 s.
    const QDeadlineTimer deadline(20000);
    while (readFile(report).isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
    const QByteArray ran = readFile(report);
    ASSERT_FALSE(ran.isEmpty()) << launch.readAllStandardError().constData();
    // The working folder must be the start folder. The listing must hold exactly one entry, the
    // tray-start marker the entry's command leaves there before the program runs.
    const QByteArray expected = startDir.toUtf8() + "\n" + QByteArray(TrayStartMarker) + "\n";
    EXPECT_EQ(ran.toStdString(), expected.toStdString());
}

TEST(AutostartEntryTest, EnabledStateFollowsTheSessionsSwitches)
{
    struct Case
    {
        const char *text;
        bool enabled;
    };
    // Hidden=true and X-GNOME-Autostart-enabled=false switch the entry off, spaces around = are
    // allowed, and a Hidden key in a group other than [Desktop Entry] is ignored.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=x\n", true},
        {"[Desktop Entry]\nExec=x\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=x\nHidden = true\n", false},
        {"[Desktop Entry]\nExec=x\nHidden=false\n", true},
        {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=x\n[Desktop Action y]\nHidden=true\n", true},
    };
    QTemporaryDir dir;
    const QString entry = dir.filePath(QStringLiteral("e.desktop"));
    EXPECT_FALSE(autostartEnabled(entry)) << "no entry";
    for (const Case &c : cases) {
        ASSERT_TRUE(writeFile(entry, c.text));
        EXPECT_EQ(autostartEnabled(entry), c.enabled) << c.text;
    }
}

// writeAutostartEntry makes the missing config/autostart folders itself. Removing an entry that is
// already gone must not throw.
TEST(AutostartEntryTest, WritingMakesTheFolderAndRemovingLeavesNothing)
{
    QTemporaryDir dir;
    const QString entry = dir.filePath(QStringLiteral("config/autostart/org.boxvisor.Boxvisor.desktop"));
    const QByteArray text =
        autostartEntryText(QStringLiteral("/opt/b/boxvisor"), QStringLiteral("/home/u/start"));
    writeAutostartEntry(entry, text);
    EXPECT_EQ(readFile(entry), text);
    EXPECT_TRUE(autostartEnabled(entry));
    removeAutostartEntry(entry);
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_NO_THROW(removeAutostartEntry(entry));

    // A file where the folder should be: the error names the entry.
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("blocked")), "x"));
    // The path runs through the regular file blocked, so the folders cannot be made and
    // writeAutostartEntry has to throw a FileError.
    const QString blocked = dir.filePath(QStringLiteral("blocked/autostart/e.desktop"));
    try {
        writeAutostartEntry(blocked, text);
        FAIL() << "no error";
    } catch (const FileError &e) {
        EXPECT_TRUE(e.message().contains(blocked)) << e.message().toStdString();
    }
}

TEST(TrayStartTest, OnlyAFreshMarkerCountsAndEveryMarkerIsTaken)
{
    struct Case
    {
        const char *name;
        bool present;
        qint64 ageSeconds;
        bool trayStart;
    };
    // Markers made now or 60 s ago count. One an hour old, or dated an hour ahead, does not. In
    // every case takeTrayStartMarker deletes the file.
    const Case cases[] = {
        {"no marker", false, 0, false},          {"just left", true, 0, true},
        {"a minute ago", true, 60, true},        {"left by a start that failed", true, 3600, false},
        {"from the future", true, -3600, false},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QLatin1String(TrayStartMarker));
        if (c.present) {
            ASSERT_TRUE(writeFile(marker, ""));
            QFile f(marker);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            // The file is opened read-write so setFileTime can change its modification time to now
            // minus the case's age; a negative age dates it in the future.
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-c.ageSeconds),
                                      QFileDevice::FileModificationTime));
        }
        EXPECT_EQ(takeTrayStartMarker(dir.path()), c.trayStart) << c.name;
        EXPECT_FALSE(QFileInfo::exists(marker)) << c.name;
    }
}

} // namespace
