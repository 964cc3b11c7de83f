#include "outlook/pim/ical_source.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/http_folder.h"
#include "support/test_files.h"
#include "support/wait.h"

namespace {

constexpr int kWaitMs = 10000;

QString icsTime(qint64 utcSeconds)
{
    return QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// An event starting at start whose one alarm rings 10 minutes before.
QByteArray event(const char *summary, qint64 alarmAt)
{
    return "BEGIN:VEVENT\r\nUID:" + QByteArray(summary) + "\r\nSUMMARY:" + summary + "\r\nDTSTART:" +
           icsTime(alarmAt + 600).toLatin1() +
           "\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\nEND:VEVENT\r\n";
}

QByteArray calendar(const QByteArray &events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + events + "END:VCALENDAR\r\n";
}

struct Reminder
{
    QString summary;
    qint64 at; // when it arrived, milliseconds
};

struct Watched
{
    explicit Watched(const QString &location)
        : source([&] {
              CalendarAccount a;
              a.location = location;
              a.refreshSeconds = 60;
              return a;
          }())
    {
        source.OnReminder = [this](const QString &s) { reminders.append({s, QDateTime::currentMSecsSinceEpoch()}); };
        source.OnLog = [this](const QString &l) { log.append(l); };
    }
    int reads() const { return int(log.filter(QStringLiteral(" gelesen: ")).size()); }
    QString logText() const { return log.join(QLatin1Char('\n')); }

    ICalendarSource source;
    QList<Reminder> reminders;
    QStringList log;
};

TEST(CalendarSource, AnnouncesAtTheAlarmTimeOnceAndNeverWhatFellDueBefore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cal.ics"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    testfiles::write(path, calendar(event("Verpasst", now - 120) + event("Zahnarzt", now + 2)));
    Watched w(path);
    w.source.start();
    // Read and expanded on the source's own thread: start() does not wait for it.
    EXPECT_EQ(w.reads(), 0);
    EXPECT_TRUE(w.source.pendingAlarms().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return w.reads() == 1; }, kWaitMs)) << w.logText().toStdString();
    EXPECT_EQ(w.source.pendingAlarms(), QList<qint64>{now + 2});

    ASSERT_TRUE(waitUntil([&] { return !w.reminders.isEmpty(); }, kWaitMs)) << w.logText().toStdString();
    EXPECT_EQ(w.reminders.first().summary, QStringLiteral("Zahnarzt"));
    EXPECT_GE(w.reminders.first().at, (now + 2) * 1000);
    // Done with: nothing is left to ring, so the timer cannot bring it again.
    EXPECT_TRUE(w.source.pendingAlarms().isEmpty());
    EXPECT_EQ(w.reminders.size(), 1);
}

TEST(CalendarSource, ChangedFileIsReadAgainWithoutRepeatingAnnouncedAlarms)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cal.ics"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    testfiles::write(path, calendar(event("Erst", now + 1)));
    Watched w(path);
    w.source.start();
    ASSERT_TRUE(waitUntil([&] { return w.reminders.size() == 1; }, kWaitMs)) << w.logText().toStdString();

    // Written in place: the announced alarm stays announced, the new one is armed.
    const qint64 later = QDateTime::currentSecsSinceEpoch() + 2;
    testfiles::write(path, calendar(event("Erst", now + 1) + event("Dann", later)));
    ASSERT_TRUE(waitUntil([&] { return w.reads() == 2; }, kWaitMs)) << w.logText().toStdString();
    EXPECT_EQ(w.source.pendingAlarms(), QList<qint64>{later});
    ASSERT_TRUE(waitUntil([&] { return w.reminders.size() == 2; }, kWaitMs)) << w.logText().toStdString();
    EXPECT_EQ(w.reminders.last().summary, QStringLiteral("Dann"));

    // Saved the way editors do, as a new file renamed over the old one: still watched.
    const qint64 third = QDateTime::currentSecsSinceEpoch() + 2;
    testfiles::write(path + QStringLiteral(".new"), calendar(event("Zuletzt", third)));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".new"), path));
    ASSERT_TRUE(waitUntil([&] { return w.reminders.size() == 3; }, kWaitMs)) << w.logText().toStdString();
    EXPECT_EQ(w.reminders.last().summary, QStringLiteral("Zuletzt"));
    EXPECT_EQ(w.reminders.size(), 3);
}

TEST(CalendarSource, MissingFileIsReportedOnceAndReadWhenItAppears)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("later.ics"));
    Watched w(path);
    w.source.start();
    ASSERT_EQ(w.log.size(), 1);
    EXPECT_TRUE(w.log.first().contains(QStringLiteral("fehlt"))) << w.logText().toStdString();

    testfiles::write(dir.filePath(QStringLiteral("other.txt")), "x");
    const qint64 at = QDateTime::currentSecsSinceEpoch() + 2;
    testfiles::write(path, calendar(event("Neu", at)));
    ASSERT_TRUE(waitUntil([&] { return !w.reminders.isEmpty(); }, kWaitMs)) << w.logText().toStdString();
    EXPECT_EQ(w.reminders.first().summary, QStringLiteral("Neu"));
    EXPECT_EQ(w.log.filter(QStringLiteral("fehlt")).size(), 1);
}

TEST(CalendarSource, BrokenRewriteKeepsTheAlarmsReadBefore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cal.ics"));
    const qint64 at = QDateTime::currentSecsSinceEpoch() + 3600;
    testfiles::write(path, calendar(event("Bleibt", at)));
    Watched w(path);
    w.source.start();
    testfiles::write(path, "kein Kalender\r\n");
    ASSERT_TRUE(waitUntil([&] { return w.log.size() >= 2; }, kWaitMs)) << w.logText().toStdString();
    EXPECT_TRUE(w.log.last().contains(QStringLiteral("BEGIN:VCALENDAR fehlt"))) << w.logText().toStdString();
    EXPECT_EQ(w.reads(), 1);
    EXPECT_EQ(w.source.pendingAlarms(), QList<qint64>{at});
}

TEST(CalendarSource, AddressIsFetchedAndItsAlarmAnnounced)
{
    HttpFolder http;
    ASSERT_GT(http.port(), 0);
    const qint64 at = QDateTime::currentSecsSinceEpoch() + 2;
    http.put("cal.ics", calendar(event("Abo", at)));
    Watched w(http.url("cal.ics"));
    w.source.start();
    ASSERT_TRUE(waitUntil([&] { return !w.reminders.isEmpty(); }, kWaitMs)) << w.logText().toStdString();
    EXPECT_EQ(w.reminders.first().summary, QStringLiteral("Abo"));
    EXPECT_GE(w.reminders.first().at, at * 1000);
}

TEST(CalendarSource, UnreachableAddressIsLoggedWithoutItsPassword)
{
    HttpFolder http;
    ASSERT_GT(http.port(), 0);
    Watched w(QStringLiteral("http://user:geheim@127.0.0.1:%1/fehlt.ics").arg(http.port()));
    w.source.start();
    ASSERT_TRUE(waitUntil([&] { return !w.log.isEmpty(); }, kWaitMs));
    EXPECT_TRUE(w.log.first().contains(QStringLiteral("nicht abrufbar"))) << w.logText().toStdString();
    EXPECT_TRUE(w.log.first().contains(QStringLiteral("404"))) << w.logText().toStdString();
    EXPECT_FALSE(w.logText().contains(QStringLiteral("geheim")));
    EXPECT_TRUE(w.source.pendingAlarms().isEmpty());
}

TEST(CalendarSource, AddressWithUserLogsInWithTheGivenPasswordAndAsksAgainAfterARefusal)
{
    const QString right = QStringLiteral("g3h\u20acim:@%x");
    HttpFolder http(QStringLiteral("anna"), right);
    ASSERT_GT(http.port(), 0);
    const qint64 at = QDateTime::currentSecsSinceEpoch() + 3;
    http.put("cal.ics", calendar(event("Privat", at)));
    Watched w(QStringLiteral("http://anna@127.0.0.1:%1/cal.ics").arg(http.port()));
    // Two wrong answers, then the right one, each given later as the keeper does.
    QStringList answers{QStringLiteral("Irrtum-1"), QStringLiteral("Irrtum-2"), right};
    int asked = 0;
    w.source.OnPasswordNeeded = [&] {
        ++asked;
        if (!answers.isEmpty())
            QMetaObject::invokeMethod(qApp, [&w, p = answers.takeFirst()] { w.source.setPassword(p); }, Qt::QueuedConnection);
    };
    w.source.start();
    EXPECT_TRUE(w.log.isEmpty()) << "nothing is fetched before the password";

    ASSERT_TRUE(waitUntil([&] { return !w.reminders.isEmpty(); }, kWaitMs)) << w.logText().toStdString();
    EXPECT_EQ(w.reminders.first().summary, QStringLiteral("Privat"));
    EXPECT_EQ(asked, 3) << "asked at first and after each refusal";
    EXPECT_EQ(w.log.filter(QStringLiteral("Anmeldung wurde abgelehnt")).size(), 1) << w.logText().toStdString();
    EXPECT_EQ(w.log.filter(QStringLiteral("wieder abrufbar")).size(), 1) << w.logText().toStdString();
    for (const QString &p : {QStringLiteral("Irrtum"), QStringLiteral("g3h")})
        EXPECT_FALSE(w.logText().contains(p)) << w.logText().toStdString();
}

TEST(CalendarSource, AddressWithoutUserThatNeedsALogInSaysSo)
{
    HttpFolder http(QStringLiteral("anna"), QStringLiteral("geheim"));
    ASSERT_GT(http.port(), 0);
    http.put("cal.ics", calendar(event("Privat", QDateTime::currentSecsSinceEpoch() + 3600)));
    Watched w(http.url("cal.ics"));
    int asked = 0;
    w.source.OnPasswordNeeded = [&] { ++asked; };
    w.source.start();
    ASSERT_TRUE(waitUntil([&] { return !w.log.isEmpty(); }, kWaitMs));
    EXPECT_TRUE(w.log.first().contains(QStringLiteral("verlangt eine Anmeldung"))) << w.logText().toStdString();
    EXPECT_EQ(asked, 0) << "without a user there is nothing to log in with";
}

// A calendar made to keep its reader busy: rules dense through lists of hours, minutes and
// seconds, and rules that count their occurrences from decades back.
TEST(CalendarSource, HostileRulesAreCutAndLoggedWhileTheOtherAlarmsStay)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cal.ics"));
    const qint64 at = QDateTime::currentSecsSinceEpoch() + 3600;
    QByteArray rules;
    rules += "BEGIN:VEVENT\r\nUID:dense\r\nSUMMARY:Dicht\r\nDTSTART:20200101T000000Z\r\n"
             "RRULE:FREQ=DAILY;BYHOUR=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23;"
             "BYMINUTE=0,10,20,30,40,50;BYSECOND=0,15,30,45\r\n"
             "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:PT0S\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    for (int i = 0; i < 12; ++i)
        rules += "BEGIN:VEVENT\r\nUID:count" + QByteArray::number(i) + "\r\nSUMMARY:Zaehler " + QByteArray::number(i) +
                 "\r\nDTSTART:19900101T000000Z\r\nRRULE:FREQ=HOURLY;COUNT=400000\r\n"
                 "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:PT0S\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    testfiles::write(path, calendar(event("Normal", at) + rules));
    Watched w(path);
    w.source.start();
    ASSERT_TRUE(waitUntil([&] { return w.reads() == 1; }, 60000)) << w.logText().toStdString();
    EXPECT_EQ(w.log.filter(QStringLiteral("\"Dicht\" wiederholt sich öfter als stündlich")).size(), 1)
        << w.logText().toStdString();
    EXPECT_EQ(w.log.filter(QStringLiteral("zu viele, um sie auf einmal zu berechnen")).size(), 1)
        << w.logText().toStdString();
    EXPECT_TRUE(w.source.pendingAlarms().contains(at)) << w.logText().toStdString();
}

TEST(CalendarSource, DestroyedWhileExpandingStopsAndCallsNothingMore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cal.ics"));
    QByteArray rules;
    for (int i = 0; i < 20; ++i)
        rules += "BEGIN:VEVENT\r\nUID:count" + QByteArray::number(i) + "\r\nSUMMARY:Zaehler\r\n"
                 "DTSTART:19900101T000000Z\r\nRRULE:FREQ=HOURLY;COUNT=400000\r\n"
                 "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:PT0S\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    testfiles::write(path, calendar(rules));
    QStringList log;
    {
        ICalendarSource source([&] {
            CalendarAccount a;
            a.location = path;
            return a;
        }());
        source.OnLog = [&log](const QString &l) { log.append(l); };
        source.start();
    }
    const qsizetype logged = log.size();
    // Whatever the worker had queued dies with the source.
    QTest::qWait(200);
    EXPECT_EQ(log.size(), logged) << log.join(QLatin1Char('\n')).toStdString();
}

} // namespace
