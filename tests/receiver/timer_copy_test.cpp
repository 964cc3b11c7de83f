// The Enigma 1 timer list's way to the box and back over a box client held in memory: the local
// copy the mail commands read, the reload request, and what a failure leaves behind.

#include "receiver/enigma1_receiver.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "common/error.h"
#include "support/fake_box_client.h"
#include "support/test_files.h"
#include "support/test_paths.h"

namespace {

struct Rig
{
    QTemporaryDir start;
    FakeBoxClient box;
    Enigma1Receiver receiver{box, nullptr, start.path()};
    // The local copy lives at the timer file of the start folder's timer folders.
    QString localCopy() const { return TimerFolders(start.path()).timerFile(); }
};

QByteArray boxTimerFile()
{
    return testfiles::readOrEmpty(testpaths::fixturesDir() + QStringLiteral("/timers/box_timer.epl"));
}

TEST(Enigma1TimerCopy, ReadKeepsTheBoxFileAsTheLocalCopyAndWriteReloadsOnce)
{
    Rig rig;
    ASSERT_TRUE(rig.start.isValid());
    const QByteArray onBox = boxTimerFile();
    ASSERT_FALSE(onBox.isEmpty());
    // The fake box serves files from this map, keyed by box path.
    rig.box.files.insert(QLatin1String(BoxTimerPath), onBox);

    const QList<TimerRecord> records = rig.receiver.readTimers();
    EXPECT_EQ(testfiles::readOrEmpty(rig.localCopy()), onBox) << "the copy is the box's own file";
    EXPECT_TRUE(rig.box.requests.isEmpty()) << "reading asks the box for nothing else";

    rig.receiver.writeTimers(records);
    TimerList expected;
    expected.appendFromFileData(onBox);
    EXPECT_EQ(rig.box.files.value(QLatin1String(BoxTimerPath)), expected.toFileData());
    EXPECT_EQ(testfiles::readOrEmpty(rig.localCopy()), expected.toFileData())
        << "the copy follows what was sent";
    EXPECT_EQ(rig.box.requests, QList<QByteArray>{ReloadTimerListTarget});
    // The one reload request carries AfterRequest::Close as its follow-up.
    EXPECT_EQ(rig.box.afters, QList<AfterRequest>{AfterRequest::Close});
}

TEST(Enigma1TimerCopy, AnUnreachableBoxOrAMissingListThrowsAndLeavesNoCopy)
{
    Rig rig;
    ASSERT_TRUE(rig.start.isValid());
    EXPECT_THROW(rig.receiver.readTimers(), RemoteFileMissingError) << "no timer.epl on the box";
    // An unreachable box fails with TransferError even though the file is there, and no local copy
    // is left.
    rig.box.reachable = false;
    rig.box.files.insert(QLatin1String(BoxTimerPath), boxTimerFile());
    EXPECT_THROW(rig.receiver.readTimers(), TransferError);
    EXPECT_FALSE(QFile::exists(rig.localCopy()));

    EXPECT_THROW(rig.receiver.writeTimers({}), TransferError);
    EXPECT_TRUE(rig.box.requests.isEmpty()) << "no reload without the list";
}

} // namespace
