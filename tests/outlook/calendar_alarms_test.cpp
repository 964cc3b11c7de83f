#include "outlook/pim/calendar_alarms.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>
#include <QTimeZone>

#include <atomic>
#include <chrono>

#include <cstdlib>
#include <ctime>

#include "common/error.h"

namespace {

qint64 utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toSecsSinceEpoch();
}

QByteArray calendar(const QByteArray &items)
{
    QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + items + "END:VCALENDAR\r\n";
    return ics.replace("\n", "\r\n").replace("\r\r\n", "\r\n");
}

struct Expected
{
    const char *at;
    const char *summary;
};

struct AlarmCase
{
    const char *name;
    QByteArray items;
    std::vector<Expected> alarms; // within 2024-01-01 .. 2024-12-31
    const char *problem = nullptr; // part of the one problem line expected
};

class CalendarAlarmsTable : public testing::TestWithParam<AlarmCase>
{};

TEST_P(CalendarAlarmsTable, ExpandsToUtcTimes)
{
    const AlarmCase &c = GetParam();
    CalendarAlarms cal(calendar(c.items));
    QList<CalendarAlarm> expected;
    for (const Expected &e : c.alarms)
        expected.append({utc(e.at), QString::fromUtf8(e.summary)});
    const QList<CalendarAlarm> got = cal.between(utc("2024-01-01T00:00:00Z"), utc("2024-12-31T00:00:00Z"));
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(QDateTime::fromSecsSinceEpoch(got[i].at, Qt::UTC).toString(Qt::ISODate).toStdString(),
                  QDateTime::fromSecsSinceEpoch(expected[i].at, Qt::UTC).toString(Qt::ISODate).toStdString())
            << "alarm " << i;
        EXPECT_EQ(got[i].summary.toStdString(), expected[i].summary.toStdString()) << "alarm " << i;
    }
    if (c.problem) {
        ASSERT_EQ(cal.problems().size(), 1);
        EXPECT_TRUE(cal.problems().first().contains(QString::fromUtf8(c.problem)))
            << cal.problems().first().toStdString();
    } else {
        EXPECT_TRUE(cal.problems().isEmpty()) << cal.problems().join(QLatin1Char('\n')).toStdString();
    }
}

const QByteArray WeeklyBerlin = "BEGIN:VEVENT\nUID:w1\nSUMMARY:Teamrunde\n"
                                "DTSTART;TZID=Europe/Berlin:20240318T090000\nDTEND;TZID=Europe/Berlin:20240318T100000\n"
                                "RRULE:FREQ=WEEKLY;COUNT=3\n"
                                "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nEND:VALARM\n"
                                "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER;RELATED=END:-PT5M\nEND:VALARM\nEND:VEVENT\n";

const QByteArray OwnZone = "BEGIN:VTIMEZONE\nTZID:Büro-Zeit\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
                           "TZOFFSETFROM:+0300\nTZOFFSETTO:+0300\nEND:STANDARD\nEND:VTIMEZONE\n"
                           "BEGIN:VEVENT\nUID:z1\nSUMMARY:Eigene Zone\nDTSTART;TZID=Büro-Zeit:20240610T120000\n"
                           "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT30M\nEND:VALARM\nEND:VEVENT\n";

QByteArray single(const char *tzidAndStart, const char *summary)
{
    return QByteArray("BEGIN:VEVENT\nUID:") + summary + "\nSUMMARY:" + summary + "\nDTSTART" + tzidAndStart +
           "\nBEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nEND:VALARM\nEND:VEVENT\n";
}

const QByteArray Moved = "BEGIN:VEVENT\nUID:m1\nSUMMARY:Sport\nDTSTART:20240603T170000Z\nDURATION:PT1H\n"
                         "RRULE:FREQ=DAILY;COUNT=4\nEXDATE:20240604T170000Z\n"
                         "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT10M\nEND:VALARM\nEND:VEVENT\n"
                         "BEGIN:VEVENT\nUID:m1\nRECURRENCE-ID:20240605T170000Z\nSUMMARY:Sport später\n"
                         "DTSTART:20240605T190000Z\nDURATION:PT1H\n"
                         "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT10M\nEND:VALARM\nEND:VEVENT\n"
                         "BEGIN:VEVENT\nUID:m1\nRECURRENCE-ID:20240606T170000Z\nSUMMARY:Sport\nSTATUS:CANCELLED\n"
                         "DTSTART:20240606T170000Z\nDURATION:PT1H\nEND:VEVENT\n";

const QByteArray Tasks = "BEGIN:VTODO\nUID:t1\nSUMMARY:Steuer\nDUE:20240531T160000Z\n"
                         "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER;RELATED=END:-PT1H\nEND:VALARM\nEND:VTODO\n"
                         "BEGIN:VTODO\nUID:t2\nSUMMARY:Erledigt\nDUE:20240531T160000Z\nSTATUS:COMPLETED\n"
                         "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER;RELATED=END:-PT1H\nEND:VALARM\nEND:VTODO\n"
                         "BEGIN:VTODO\nUID:t3\nSUMMARY:Anruf\nDTSTART:20240601T080000Z\nDUE:20240601T090000Z\n"
                         "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:PT0S\nEND:VALARM\nEND:VTODO\n";

const QByteArray AbsoluteAndRepeat =
    "BEGIN:VEVENT\nUID:a1\nSUMMARY:Einmal\nDTSTART:20240701T080000Z\nRRULE:FREQ=DAILY;COUNT=5\n"
    "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER;VALUE=DATE-TIME:20240630T200000Z\nEND:VALARM\nEND:VEVENT\n"
    "BEGIN:VEVENT\nUID:a2\nSUMMARY:Nochmal\nDTSTART:20240702T100000Z\n"
    "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT10M\nREPEAT:2\nDURATION:PT5M\nEND:VALARM\nEND:VEVENT\n"
    "BEGIN:VEVENT\nUID:a3\nSUMMARY:Abgesagt\nSTATUS:CANCELLED\nDTSTART:20240702T100000Z\n"
    "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT10M\nEND:VALARM\nEND:VEVENT\n"
    "BEGIN:VEVENT\nUID:a4\nSUMMARY:Ohne Alarm\nDTSTART:20240702T100000Z\nEND:VEVENT\n";

const QByteArray EveryMinute = "BEGIN:VEVENT\nUID:f1\nSUMMARY:Ticker\nDTSTART:20240101T000000Z\nRRULE:FREQ=MINUTELY\n"
                               "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:PT0S\nEND:VALARM\nEND:VEVENT\n";

// A few hundred bytes that kept libical busy for seconds: a daily rule made dense by its lists.
const QByteArray DenseDaily =
    "BEGIN:VEVENT\nUID:d1\nSUMMARY:Dicht\nDTSTART:20240101T000000Z\nRRULE:FREQ=DAILY;"
    "BYHOUR=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23;BYMINUTE=0,15,30,45;BYSECOND=0,20,40\n"
    "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:PT0S\nEND:VALARM\nEND:VEVENT\n";

const QByteArray HalfHourly = "BEGIN:VEVENT\nUID:h1\nSUMMARY:Halbstündlich\nDTSTART:20240101T000000Z\n"
                              "RRULE:FREQ=HOURLY;BYMINUTE=0,30\n"
                              "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:PT0S\nEND:VALARM\nEND:VEVENT\n";

const QByteArray TwiceADay = "BEGIN:VEVENT\nUID:t1\nSUMMARY:Tabletten\nDTSTART:20240301T080000Z\n"
                             "RRULE:FREQ=DAILY;COUNT=4;BYHOUR=8,20\n"
                             "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT5M\nEND:VALARM\nEND:VEVENT\n";

// SOH, ESC, DEL and a C1 control (NEL) in the summary; the text goes to the TV.
const QByteArray ControlsInSummary = "BEGIN:VEVENT\nUID:c1\nSUMMARY:Zahn\x01\x61rzt \x1b[31mrot\x7f\xc2\x85!\n"
                                     "DTSTART:20240610T090000Z\n"
                                     "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nEND:VALARM\nEND:VEVENT\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, CalendarAlarmsTable,
    testing::Values(
        // Start and end alarms keep the Berlin wall clock across the change to summer time on 31 March.
        AlarmCase{"RecurrenceAcrossDaylightSaving",
                  WeeklyBerlin,
                  {{"2024-03-18T07:45:00Z", "Teamrunde"},
                   {"2024-03-18T08:55:00Z", "Teamrunde"},
                   {"2024-03-25T07:45:00Z", "Teamrunde"},
                   {"2024-03-25T08:55:00Z", "Teamrunde"},
                   {"2024-04-01T06:45:00Z", "Teamrunde"},
                   {"2024-04-01T07:55:00Z", "Teamrunde"}}},
        AlarmCase{"ZoneDefinedInTheFile", OwnZone, {{"2024-06-10T08:30:00Z", "Eigene Zone"}}},
        // Not defined in the file: found in the system's zone database, not left floating (as UTC).
        AlarmCase{"WindowsZoneNameNotInTheFile",
                  single(";TZID=W. Europe Standard Time:20240610T090000", "Windows"),
                  {{"2024-06-10T06:45:00Z", "Windows"}}},
        AlarmCase{"VendorPrefixedZoneName",
                  single(";TZID=/example.com/20240101_1/America/New_York:20240610T090000", "Prefix"),
                  {{"2024-06-10T12:45:00Z", "Prefix"}}},
        AlarmCase{"UnknownZoneIsNamedAndLeftOut",
                  single(";TZID=Mars/Olympus_Mons:20240610T090000", "Marsmission") +
                      single(":20240610T090000Z", "Erde"),
                  {{"2024-06-10T08:45:00Z", "Erde"}},
                  "Der Termin \"Marsmission\" hat die unbekannte Zeitzone \"Mars/Olympus_Mons\""},
        AlarmCase{"ExcludedMovedAndCancelledOccurrences",
                  Moved,
                  {{"2024-06-03T16:50:00Z", "Sport"}, {"2024-06-05T18:50:00Z", "Sport später"}}},
        AlarmCase{"TasksByDueAndStartCompletedLeftOut",
                  Tasks,
                  {{"2024-05-31T15:00:00Z", "Steuer"}, {"2024-06-01T08:00:00Z", "Anruf"}}},
        AlarmCase{"AbsoluteTriggerOnceRepeatsCancelledEvent",
                  AbsoluteAndRepeat,
                  {{"2024-06-30T20:00:00Z", "Einmal"},
                   {"2024-07-02T09:50:00Z", "Nochmal"},
                   {"2024-07-02T09:55:00Z", "Nochmal"},
                   {"2024-07-02T10:00:00Z", "Nochmal"}}},
        AlarmCase{"MinutelyRuleRefused", EveryMinute, {}, "öfter als stündlich"},
        AlarmCase{"DailyRuleDenseThroughTimeListsRefused", DenseDaily, {}, "\"Dicht\" wiederholt sich öfter als stündlich"},
        AlarmCase{"HourlyRuleTwiceAnHourRefused", HalfHourly, {}, "öfter als stündlich"},
        AlarmCase{"DailyRuleTwiceADayKept",
                  TwiceADay,
                  {{"2024-03-01T07:55:00Z", "Tabletten"},
                   {"2024-03-01T19:55:00Z", "Tabletten"},
                   {"2024-03-02T07:55:00Z", "Tabletten"},
                   {"2024-03-02T19:55:00Z", "Tabletten"}}},
        AlarmCase{"ControlCharactersLeaveTheSummary", ControlsInSummary, {{"2024-06-10T08:45:00Z", "Zahnarzt [31mrot!"}}}),
    [](const testing::TestParamInfo<AlarmCase> &info) { return std::string(info.param.name); });

// Floating times and all-day dates are the wall clock of the user's zone.
TEST(CalendarAlarms, FloatingAndAllDayFollowTheSystemZone)
{
    const QByteArray old = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    tzset();
    if (QTimeZone::systemTimeZoneId() != "America/New_York") {
        qputenv("TZ", old);
        tzset();
        GTEST_SKIP() << "the system zone does not follow TZ here";
    }
    CalendarAlarms cal(calendar(single(":20240610T090000", "Floating") +
                                "BEGIN:VEVENT\nUID:d1\nSUMMARY:Geburtstag\nDTSTART;VALUE=DATE:20240612\n"
                                "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15H\nEND:VALARM\nEND:VEVENT\n"));
    const QList<CalendarAlarm> got = cal.between(utc("2024-06-01T00:00:00Z"), utc("2024-06-30T00:00:00Z"));
    qputenv("TZ", old);
    tzset();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].at, utc("2024-06-10T12:45:00Z")); // 08:45 EDT
    EXPECT_EQ(got[1].at, utc("2024-06-11T13:00:00Z")); // 09:00 EDT the day before
}

TEST(CalendarAlarms, WindowBoundsAreInclusiveAndFarRecurrencesExpand)
{
    // A daily event begun years ago still alarms today, and only in the asked window.
    CalendarAlarms cal(calendar("BEGIN:VEVENT\nUID:x\nSUMMARY:Tabletten\nDTSTART:20100101T080000Z\nRRULE:FREQ=DAILY\n"
                                "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT5M\nEND:VALARM\nEND:VEVENT\n"));
    const QList<CalendarAlarm> got = cal.between(utc("2024-05-01T07:55:00Z"), utc("2024-05-03T07:55:00Z"));
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got.first().at, utc("2024-05-01T07:55:00Z"));
    EXPECT_EQ(got.last().at, utc("2024-05-03T07:55:00Z"));
    EXPECT_EQ(cal.itemsWithAlarms(), 1);
}

// A rule's occurrences are DTSTART and whole steps after it, whichever window is asked for;
// libical's jump to the window's start put hourly ones on the window's hours instead.
TEST(CalendarAlarms, IntervalRulesStepFromTheirStartWhateverTheWindow)
{
    const struct
    {
        const char *rule;
        qint64 step;
    } rules[] = {
        {"FREQ=HOURLY;INTERVAL=5", 5 * 3600},
        {"FREQ=HOURLY;INTERVAL=7", 7 * 3600},
        {"FREQ=HOURLY;INTERVAL=1", 3600},
        {"FREQ=DAILY;INTERVAL=3", 3 * 86400},
        {"FREQ=WEEKLY;INTERVAL=2", 14 * 86400},
    };
    const qint64 start = utc("2024-01-01T01:30:00Z");
    for (const auto &r : rules) {
        CalendarAlarms cal(calendar(QByteArray("BEGIN:VEVENT\nUID:i\nSUMMARY:Schritt\nDTSTART:20240101T013000Z\nRRULE:") +
                                    r.rule + "\nBEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:PT0S\nEND:VALARM\nEND:VEVENT\n"));
        for (const qint64 shift : {qint64(0), qint64(3600), qint64(2 * 3600), qint64(3 * 3600), qint64(13 * 3600 + 60),
                                   qint64(86400 + 7 * 3600), qint64(40 * 86400 + 5)}) {
            const qint64 from = utc("2024-03-01T00:00:00Z") + shift;
            const qint64 to = from + 30 * 86400;
            SCOPED_TRACE(std::string(r.rule) + ", window from " +
                         QDateTime::fromSecsSinceEpoch(from, Qt::UTC).toString(Qt::ISODate).toStdString());
            QList<qint64> expected;
            for (qint64 at = start + (from - start + r.step - 1) / r.step * r.step; at <= to; at += r.step)
                expected.append(at);
            QList<qint64> got;
            for (const CalendarAlarm &a : cal.between(from, to))
                got.append(a.at);
            EXPECT_EQ(got, expected);
        }
    }
}

QByteArray counted(const char *summary, const char *rule)
{
    return QByteArray("BEGIN:VEVENT\nUID:") + summary + "\nSUMMARY:" + summary + "\nDTSTART:20230101T000000Z\nRRULE:" +
           rule + "\nBEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:PT0S\nEND:VALARM\nEND:VEVENT\n";
}

// The work of one expansion is bounded in steps and time and can be stopped; what a bound
// leaves out is named, and an item too dense within its own bound is dropped for good.
TEST(CalendarAlarms, ExpansionWorkIsBoundedAndTheCutNamed)
{
    // Each rule counts from 2023 and takes about 400 steps to reach the window.
    const QByteArray items = counted("Erstens", "FREQ=DAILY;COUNT=1000") + counted("Zweitens", "FREQ=DAILY;COUNT=1000") +
                             single(":20240210T100000Z", "Einmal");
    const qint64 from = utc("2024-02-01T00:00:00Z");
    const qint64 to = utc("2024-02-29T00:00:00Z");
    const auto summaries = [](const QList<CalendarAlarm> &alarms) {
        QSet<QString> s;
        for (const CalendarAlarm &a : alarms)
            s.insert(a.summary);
        return s;
    };

    {
        CalendarAlarms cal(calendar(items));
        const QList<CalendarAlarm> all = cal.between(from, to);
        EXPECT_EQ(all.size(), 29 + 29 + 1);
        EXPECT_TRUE(cal.problems().isEmpty()) << cal.problems().join(QLatin1Char('\n')).toStdString();
        EXPECT_GT(cal.lastSteps(), 800);
        EXPECT_LT(cal.lastSteps(), 1000);
    }
    {
        CalendarAlarms cal(calendar(items));
        ExpansionLimits limits;
        limits.maxSteps = 600;
        const QList<CalendarAlarm> got = cal.between(from, to, limits);
        EXPECT_EQ(summaries(got), QSet<QString>{QStringLiteral("Erstens")});
        EXPECT_LE(cal.lastSteps(), 601);
        ASSERT_EQ(cal.problems().size(), 1);
        const QString cut = cal.problems().first();
        EXPECT_TRUE(cut.contains(QStringLiteral("zu viele, um sie auf einmal zu berechnen"))) << cut.toStdString();
        EXPECT_TRUE(cut.contains(QStringLiteral("\"Zweitens\"")) && cut.contains(QStringLiteral("\"Einmal\"")))
            << cut.toStdString();
        EXPECT_FALSE(cut.contains(QStringLiteral("Erstens"))) << cut.toStdString();
        // The bound holds for one expansion; the next one starts afresh.
        EXPECT_EQ(cal.between(from, to).size(), 29 + 29 + 1);
    }
    {
        CalendarAlarms cal(calendar(items));
        ExpansionLimits limits;
        limits.deadline = std::chrono::steady_clock::now();
        EXPECT_TRUE(cal.between(from, to, limits).isEmpty());
        ASSERT_EQ(cal.problems().size(), 1);
        EXPECT_TRUE(cal.problems().first().contains(QStringLiteral("dauerte zu lange"))) << cal.problems().first().toStdString();
    }
    {
        CalendarAlarms cal(calendar(items));
        const std::atomic<bool> stop{true};
        ExpansionLimits limits;
        limits.abort = &stop;
        EXPECT_TRUE(cal.between(from, to, limits).isEmpty());
        EXPECT_LE(cal.lastSteps(), 1);
        EXPECT_TRUE(cal.problems().isEmpty()) << "a stop from outside is no problem of the calendar";
    }
    {
        // 24 a day for decades, counted from the start: dropped at its own bound, the rest kept.
        CalendarAlarms cal(calendar(counted("Stundenlang", "FREQ=YEARLY;COUNT=2000000;BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12;"
                                                           "BYMONTHDAY=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,"
                                                           "21,22,23,24,25,26,27,28,29,30,31;BYHOUR=0,1,2,3,4,5,6,7,8,9,10,"
                                                           "11,12,13,14,15,16,17,18,19,20,21,22,23")
                                        .replace("20230101", "19700101") +
                                    single(":20240210T100000Z", "Einmal")));
        EXPECT_EQ(summaries(cal.between(from, to)), QSet<QString>{QStringLiteral("Einmal")});
        EXPECT_LE(cal.lastSteps(), 100'002);
        ASSERT_EQ(cal.problems().size(), 1);
        EXPECT_TRUE(cal.problems().first().contains(QStringLiteral("\"Stundenlang\" hat zu viele Wiederholungen")))
            << cal.problems().first().toStdString();
    }
}

TEST(CalendarAlarms, TextWithoutCalendarIsRefused)
{
    for (const QByteArray &text : {QByteArray("hello world\r\n"), QByteArray("BEGIN:VEVENT\r\nSUMMARY:x\r\nEND:VEVENT\r\n")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_THROW(CalendarAlarms{text}, ParseError);
    }
}

} // namespace
