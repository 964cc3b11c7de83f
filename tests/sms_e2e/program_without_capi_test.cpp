// The program where no CAPI controller can be used: both SMS managers say in the activity log
// what is missing, and the program keeps running.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/program_process.h"

// The real library is there (a missing one is the SMS window test's case): with no configuration
// it finds nothing to use, and with a configuration nothing answers it. The log line says which.
TEST(SmsWithoutCapi, TwoLogLinesAndTheProgramKeepsRunning)
{
    if (QFile::exists(QStringLiteral("/etc/capi20.conf")))
        GTEST_SKIP() << "/etc/capi20.conf exists on this machine";

    struct Row
    {
        const char *name;
        QByteArray capi20rc; // empty: no file
    };
    // Port 9 (discard) on loopback: nothing listens there.
    const Row rows[] = {{"no configuration", QByteArray()},
                        {"configured CAPI server not answering", "REMOTE rcapi 127.0.0.1 9\nTRACELEVEL 0\n"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ProgramProcess program;
        QTemporaryDir home;
        ASSERT_TRUE(program.isValid() && home.isValid());
        const QString capi20rc = home.filePath(QStringLiteral(".capi20rc"));
        if (!row.capi20rc.isEmpty()) {
            ASSERT_TRUE(ProgramProcess::writeFile(capi20rc, row.capi20rc));
        }
        ASSERT_TRUE(ProgramProcess::writeFile(program.startDir() + QStringLiteral("/SMSProvider.txt"),
                                              "[Vodafone D2]; (D);01722278020;160;;UCP\r\n"));
        ASSERT_TRUE(ProgramProcess::writeFile(program.programDir() + QStringLiteral("/Boxvisor.ini"),
                                              "[FrmConfig]\nEdtBoxIP=127.0.0.1:9\nchkSmsFeedback=1\n"));
        ASSERT_TRUE(program.start(home.path()));
        ASSERT_TRUE(program.waitForOutput("start-up done")) << program.output().toStdString();

        const QString line =
            row.capi20rc.isEmpty()
                ? QStringLiteral(
                      "No CAPI configuration (/etc/capi20.conf or ~/.capi20rc) and no ISDN adapter found.")
                : QStringLiteral("CAPI configured in %1, but no ISDN adapter or CAPI server answers.")
                      .arg(capi20rc);
        const QString output = QString::fromUtf8(program.output());
        EXPECT_EQ(output.count(QStringLiteral("activity log: \"%1\"").arg(line)), 2) << output.toStdString();
        QProcess &process = program.process();
        EXPECT_FALSE(process.waitForFinished(500)) << "exit code " << process.exitCode();
        EXPECT_EQ(process.state(), QProcess::Running);
    }
}
