// One running program per user: a later start hands over and ends, and what a killed program
// leaves behind does not stop the next start. The "programs" are this test process (through
// SingleInstance itself) and copies of single_instance_probe.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

// A raw connection to the running program's socket, as an older or foreign client might make.
int connectTo(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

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

TEST_F(SingleInstanceTest, ClientsThatLeaveEarlyOrSendNoRequestDoNotDisturbTheRunningProgram)
{
    SingleInstance running(dir.path());
    ASSERT_TRUE(running.claim());
    int shows = 0;
    running.onShowRequest = [&shows] { ++shows; };
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(running.socketPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "only the user may ask the running program";

    // Gone before the answer: answering must not end the running program with SIGPIPE.
    const int early = connectTo(running.socketPath());
    ASSERT_GE(early, 0);
    ASSERT_EQ(::write(early, "show\n", 5), 5);
    ::close(early);
    ASSERT_TRUE(waitUntil([&] { return shows == 1; }, kWaitMs));

    // A line too long to be a request is cut off unanswered.
    const int talker = connectTo(running.socketPath());
    ASSERT_GE(talker, 0);
    const QByteArray noise(200, 'x');
    ASSERT_EQ(::write(talker, noise.constData(), size_t(noise.size())), noise.size());
    char answer[8];
    ssize_t got = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            got = ::recv(talker, answer, sizeof answer, MSG_DONTWAIT);
            return got >= 0;
        },
        kWaitMs));
    EXPECT_EQ(got, 0) << "closed without an answer";
    ::close(talker);

    Probe later(dir.path());
    ASSERT_TRUE(later.waitForEnd());
    EXPECT_EQ(later.process.exitCode(), 3);
    EXPECT_EQ(shows, 2);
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
