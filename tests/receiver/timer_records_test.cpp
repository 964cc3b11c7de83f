/*
 * Checks the conversion between the timer list's file form and typed timer records. File data
 * becomes records through timerRecordsOf and goes back through timerListOf; unchanged records must
 * give the same entries and bytes, changed fields are written in the program's form, and fields a
 * record cannot hold as typed values stay in its kept part. Records made from scratch get the
 * program's defaults and running numbers.
 */
#include "receiver/receiver.h"

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "support/test_paths.h"

namespace {

// Parses file data into a fresh list.
TimerList listOf(const QByteArray &fileData)
{
    TimerList list;
    list.appendFromFileData(fileData);
    return list;
}

// Fields the box and older files write that a typed record cannot hold as they stand.
const QByteArray OddEntries = QByteArrayLiteral("#NAME Timerlist\r\n"
                                                "#SERVICE: 1:0:1:2EE3:0441:0001:00C00000:0:0:0:\r\n"
                                                "#DESCRIPTION: Das Erste/\xc4rger im Revier\r\n"
                                                "#EVENT_ID 4711\r\n"
                                                "#TYPE 131108\r\n"
                                                "#TIME_BEGIN 01103915700\r\n"
                                                "#DURATION 15 min\r\n");

} // namespace

TEST(TimerRecords, AListReadIntoRecordsIsWrittenBackByteForByte)
{
    // Three inputs: the box's own file, the odd entries and an entry with every field empty; each
    // must survive the trip byte for byte.
    for (const QByteArray &data :
         {testfiles::readOrEmpty(testpaths::fixturesDir() + QStringLiteral("/timers/box_timer.epl")),
          OddEntries,
          QByteArray(
              "#SERVICE: \r\n#DESCRIPTION: \r\n#EVENT_ID \r\n#TYPE \r\n#TIME_BEGIN \r\n#DURATION \r\n")}) {
        const TimerList list = listOf(data);
        // Even the all-empty entry counts as one entry.
        ASSERT_FALSE(list.isEmpty());
        const TimerList back = timerListOf(timerRecordsOf(list));
        EXPECT_EQ(back.entries(), list.entries());
        EXPECT_EQ(back.toFileData(), list.toFileData());
    }
}

TEST(TimerRecords, TypedFieldsOfAnEntry)
{
    const QList<TimerRecord> records =
        timerRecordsOf(listOf(OddEntries + "#SERVICE: 1:0:1:6d66:437:1:c00000:0:0:0:\r\n"
                                           "#DESCRIPTION: /heute\r\n"
                                           "#TYPE 34\r\n"
                                           "#TIME_BEGIN 1103921400\r\n"
                                           "#DURATION 1800\r\n"));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].reference, QStringLiteral("1:0:1:2EE3:0441:0001:00C00000:0:0:0:"));
    // The number drops the leading zero of 01103915700, while the entry keeps the text for writing
    // back, as the Nothing case shows.
    EXPECT_EQ(records[0].begin, 1103915700);
    EXPECT_EQ(records[0].duration, 0); // "15 min" is no number
    // Type 131108 gives Other, 34 gives Switch, and 44 is written for Recording in the next test.
    EXPECT_EQ(records[0].kind, TimerKind::Other);
    EXPECT_EQ(records[0].description,
              QStringLiteral("\u00c4rger im Revier")); // not UTF-8: each byte a letter
    // The text up to and including the slash is kept apart as descriptionLead, so the record holds
    // only the title; "/heute" likewise gives "heute".
    EXPECT_EQ(records[0].kept.descriptionLead, QStringLiteral("Das Erste/"));
    EXPECT_EQ(records[0].kept.eventId, QStringLiteral("4711"));
    EXPECT_EQ(records[1].kind, TimerKind::Switch);
    EXPECT_EQ(records[1].begin, 1103921400);
    EXPECT_EQ(records[1].duration, 1800);
    EXPECT_EQ(records[1].description, QStringLiteral("heute"));
}

TEST(TimerRecords, ChangedFieldsAreWrittenAndTheRestKept)
{
    struct Case
    {
        const char *name;
        std::function<void(TimerRecord &)> change;
        TimerEntry expected; // number, description, service, event id, type, begin, duration, lead
    };
    const auto entry = [](const char *description, const char *type, const char *begin,
                          const char *duration) {
        TimerEntry e;
        e.number = QStringLiteral("1");
        e.description = QString::fromLatin1(description);
        e.service = QStringLiteral("1:0:1:2EE3:0441:0001:00C00000:0:0:0:");
        e.eventId = QStringLiteral("4711");
        e.type = QString::fromLatin1(type);
        e.timeBegin = QString::fromLatin1(begin);
        e.duration = QString::fromLatin1(duration);
        e.descriptionLead = QStringLiteral("Das Erste/");
        return e;
    };
    // Only the changed field is rewritten: a new begin is written as plain digits, 1103915700 + 60
    // = 1103915760 without a leading zero; a new duration replaces "15 min"; a new kind sets its
    // type code; a new description is written as UTF-8, while an untouched one keeps its original
    // byte.
    const Case cases[] = {
        {"Nothing", [](TimerRecord &) {}, entry("\xc4rger im Revier", "131108", "01103915700", "15 min")},
        {"Description", [](TimerRecord &r) { r.description = QStringLiteral("Tatort \u2013 \u00c4rger"); },
         entry("Tatort \xe2\x80\x93 \xc3\x84rger", "131108", "01103915700", "15 min")},
        {"Begin", [](TimerRecord &r) { r.begin += 60; },
         entry("\xc4rger im Revier", "131108", "1103915760", "15 min")},
        {"Duration", [](TimerRecord &r) { r.duration = 900; },
         entry("\xc4rger im Revier", "131108", "01103915700", "900")},
        {"ToSwitch", [](TimerRecord &r) { r.kind = TimerKind::Switch; },
         entry("\xc4rger im Revier", "34", "01103915700", "15 min")},
        {"ToRecording", [](TimerRecord &r) { r.kind = TimerKind::Recording; },
         entry("\xc4rger im Revier", "44", "01103915700", "15 min")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<TimerRecord> records = timerRecordsOf(listOf(OddEntries));
        ASSERT_EQ(records.size(), 1);
        c.change(records[0]);
        const TimerList written = timerListOf(records);
        ASSERT_EQ(written.size(), 1);
        EXPECT_EQ(written.entries()[0], c.expected);
    }
}

TEST(TimerRecords, ANewRecordIsWrittenAsTheProgramMakesEntries)
{
    // A record made from scratch has no kept fields, so writing uses the program's defaults: a "/"
    // before the description, event id 0 and type 44.
    TimerRecord record;
    record.reference = QStringLiteral("1:0:1:6d66:437:1:c00000:0:0:0:");
    record.begin = 1103921400;
    record.duration = 1800;
    record.description = QStringLiteral("heute-journal");
    const QByteArray written = timerListOf({record, record}).toFileData();
    EXPECT_EQ(written, QByteArrayLiteral("#NAME Timerlist\r\n"
                                         "#SERVICE: 1:0:1:6d66:437:1:c00000:0:0:0:\r\n"
                                         "#DESCRIPTION: /heute-journal\r\n"
                                         "#EVENT_ID 0\r\n"
                                         "#TYPE 44\r\n"
                                         "#TIME_BEGIN 1103921400\r\n"
                                         "#DURATION 1800\r\n"
                                         "#SERVICE: 1:0:1:6d66:437:1:c00000:0:0:0:\r\n"
                                         "#DESCRIPTION: /heute-journal\r\n"
                                         "#EVENT_ID 0\r\n"
                                         "#TYPE 44\r\n"
                                         "#TIME_BEGIN 1103921400\r\n"
                                         "#DURATION 1800\r\n"));
    // Entries are numbered from 1 in list order, so the second gets "2".
    EXPECT_EQ(timerListOf({record, record}).entries()[1].number, QStringLiteral("2"));
}
