#include "outlook/pim/ical_source.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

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
    EXPECT_EQ(w.source.pendingAlarms(), QList<qint64>{at});
}

// A calendar address served over HTTP by a throwaway server on loopback.
class HttpFolder
{
public:
    HttpFolder()
    {
        m_server.setWorkingDirectory(m_dir.path());
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QStringLiteral("python3"),
                       {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                        QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("0")});
        QByteArray out;
        const QRegularExpression port(QStringLiteral("port (\\d+)"));
        waitUntil([&] {
            out += m_server.readAll();
            return port.match(QString::fromLatin1(out)).hasMatch() || m_server.state() == QProcess::NotRunning;
        }, 30000);
        m_port = port.match(QString::fromLatin1(out)).captured(1).toInt();
    }
    ~HttpFolder()
    {
        m_server.kill();
        m_server.waitForFinished();
    }
    QString url(const char *name) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(QLatin1String(name)); }
    void put(const char *name, const QByteArray &bytes) { testfiles::write(m_dir.filePath(QLatin1String(name)), bytes); }
    int port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    int m_port = 0;
};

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

} // namespace
