// The timer list's way to the box and back, over the box client alone (no window).

#include "timers/box_timers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/error.h"
#include "support/fake_box_client.h"
#include "support/test_files.h"

namespace {

// A minimal list of a name header and one timer, each line ended by CR LF. The checks below
// compare raw bytes, so these line ends must come back unchanged.
const QByteArray TimerFile = QByteArrayLiteral("#NAME Timerlist\r\nTIMER 1\r\n");

TEST(BoxTimers, FetchCopiesTheBoxListAndSendGivesItBackAndReloads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString local = dir.filePath(QStringLiteral("timer.epl"));
    FakeBoxClient box;
    box.files.insert(QLatin1String(BoxTimerPath), TimerFile);

    // The fetch copies the box's file at BoxTimerPath to the local path byte for byte. The fetch
    // must send no request beyond the file transfer itself.
    fetchBoxTimers(box, local);
    EXPECT_EQ(testfiles::readOrEmpty(local), TimerFile);
    EXPECT_TRUE(box.requests.isEmpty()) << "reading asks the box for nothing else";

    testfiles::write(local, TimerFile + "TIMER 2\r\n");
    sendBoxTimers(box, local);
    EXPECT_EQ(box.files.value(QLatin1String(BoxTimerPath)), TimerFile + "TIMER 2\r\n");
    // The upload replaces the box file and is then followed by exactly one reload request and one
    // Close after-request, in that order of recording.
    EXPECT_EQ(box.requests, QList<QByteArray>{ReloadTimerListTarget});
    EXPECT_EQ(box.afters, QList<AfterRequest>{AfterRequest::Close});
}

TEST(BoxTimers, AnUnreachableBoxOrAMissingListThrowsAndLeavesNoCopy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString local = dir.filePath(QStringLiteral("timer.epl"));
    FakeBoxClient box;
    // The fake starts with no files, so this first fetch fails for the missing list, with
    // BoxvisorError rather than TransferError.
    EXPECT_THROW(fetchBoxTimers(box, local), BoxvisorError) << "no timer.epl on the box";
    box.reachable = false;
    box.files.insert(QLatin1String(BoxTimerPath), TimerFile);
    // Once the box is unreachable, the fetch throws TransferError even though the list now exists,
    // and no failed fetch leaves a local file behind.
    EXPECT_THROW(fetchBoxTimers(box, local), TransferError);
    EXPECT_FALSE(QFile::exists(local));

    testfiles::write(local, TimerFile);
    EXPECT_THROW(sendBoxTimers(box, local), TransferError);
    // A failed upload must not be followed by a reload request.
    EXPECT_TRUE(box.requests.isEmpty()) << "no reload without the list";
}

} // namespace
