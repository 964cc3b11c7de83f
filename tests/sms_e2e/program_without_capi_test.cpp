// The program without any CAPI configuration: both SMS managers report the missing driver
// to the activity log, and the program keeps running.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/program_process.h"

TEST(SmsWithoutCapi, TwoLogLinesAndTheProgramKeepsRunning)
{
    if (QFile::exists(QStringLiteral("/etc/capi20.conf")))
        GTEST_SKIP() << "/etc/capi20.conf exists on this machine";

    ProgramProcess program;
    QTemporaryDir home; // no .capi20rc in it
    ASSERT_TRUE(program.isValid() && home.isValid());
    ASSERT_TRUE(ProgramProcess::writeFile(program.startDir() + QStringLiteral("/SMSProvider.txt"),
                                          "[Vodafone D2]; (D);01722278020;160;;UCP\r\n"));
    ASSERT_TRUE(ProgramProcess::writeFile(program.programDir() + QStringLiteral("/Boxvisor.ini"),
                                          "[FrmConfig]\nEdtBoxIP=127.0.0.1:9\nchkSmsFeedback=1\n"));
    ASSERT_TRUE(program.start(home.path()));
    ASSERT_TRUE(program.waitForOutput("start-up done")) << program.output().toStdString();

    const QString output = QString::fromUtf8(program.output());
    EXPECT_EQ(output.count(QStringLiteral("activity log: \"No CAPI driver (capi2032.dll) installed.\"")), 2)
        << output.toStdString();
    QProcess &process = program.process();
    EXPECT_FALSE(process.waitForFinished(500)) << "exit code " << process.exitCode();
    EXPECT_EQ(process.state(), QProcess::Running);
}
