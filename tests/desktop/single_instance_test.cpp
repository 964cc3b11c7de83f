// One running program per user: a later start hands over and ends, and what a killed program
// leaves behind does not stop the next start. The "programs" are this test process (through
// SingleInstance itself) and copies of single_instance_probe.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "desktop/single_instance.h"
#include "support/wait.h"

namespace {

constexpr int kWaitMs = 20000;

// A probe started in folder, its output gathered while the test's own event loop runs.
struct Probe
{
    explicit Probe(const QString &folder, const QString &request = QStringLiteral("show"))
    {
        process.start(QStringLiteral(SINGLE_INSTANCE_PROBE), {folder, request});
    }
    ~Probe()
    {
        process.kill();
        process.waitForFinished();
    }
    QByteArray out()
    {
        stdoutText += process.readAllStandardOutput();
        return stdoutText;
    }
    bool waitForLine(const QByteArray &line)
    {
        return waitUntil([&] { return out().contains(line); }, kWaitMs);
    }
    bool waitForEnd()
    {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, kWaitMs);
    }
    QProcess process;
    QByteArray stdoutText;
};

class SingleInstanceTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
};

TEST_F(SingleInstanceTest, LaterStartsHandOverAndEnd)
{
    SingleInstance running(dir.path());
    ASSERT_TRUE(running.claim());
    int shows = 0;
    running.onShowRequest = [&shows] { ++shows; };

    Probe second(dir.path());
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_EQ(second.process.exitCode(), 3);
    EXPECT_EQ(second.out(), "handed over\n");
    EXPECT_FALSE(second.process.readAllStandardError().contains("did not answer"));
    EXPECT_EQ(shows, 1);

    // A start for the notification area ends as well, but leaves the window where it is.
    Probe hidden(dir.path(), QStringLiteral("hidden"));
    ASSERT_TRUE(hidden.waitForEnd());
    EXPECT_EQ(hidden.process.exitCode(), 3);
    EXPECT_EQ(shows, 1);
}

TEST_F(SingleInstanceTest, RunningProgramBusyInItsSplashStillAnswers)
{
    SingleInstance running(dir.path());
    ASSERT_TRUE(running.claim());
    int shows = 0;
    running.onShowRequest = [&shows] { ++shows; };

    Probe second(dir.path());
    ASSERT_TRUE(second.process.waitForStarted());
    QThread::sleep(3); // no events handled, as during the splash
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_EQ(second.process.exitCode(), 3);
    EXPECT_FALSE(second.process.readAllStandardError().contains("did not answer"));
    EXPECT_EQ(shows, 1);
}

TEST_F(SingleInstanceTest, KilledProgramsLockAndSocketDoNotBlockTheNextStart)
{
    auto first = std::make_unique<Probe>(dir.path());
    ASSERT_TRUE(first->waitForLine("running\n"));
    SingleInstance names(dir.path());
    first->process.kill();
    ASSERT_TRUE(first->process.waitForFinished());
    first.reset();
    ASSERT_TRUE(QFileInfo::exists(names.lockFilePath())) << "the killed program left its lock";
    ASSERT_TRUE(QFileInfo::exists(names.socketPath())) << "and its socket";

    Probe next(dir.path());
    ASSERT_TRUE(next.waitForLine("running\n")) << next.out().constData();
    // And it serves the start after it.
    Probe third(dir.path());
    ASSERT_TRUE(third.waitForEnd());
    EXPECT_EQ(third.process.exitCode(), 3);
    EXPECT_TRUE(next.waitForLine("show request\n"));
}

TEST_F(SingleInstanceTest, HeldLockWithoutAnAnswerStillEndsTheLaterStart)
{
    // A live holder that never answers (hung): a second copy would register with CAPI again.
    QLockFile held(SingleInstance(dir.path()).lockFilePath());
    ASSERT_TRUE(held.tryLock(0));
    Probe second(dir.path());
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_EQ(second.process.exitCode(), 3);
    EXPECT_TRUE(second.process.readAllStandardError().contains("did not answer"));
}

} // namespace
