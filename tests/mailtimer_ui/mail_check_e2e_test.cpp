// The mail check end to end inside one process: dovecot -> IMAP source -> the personal-information
// layer -> the Outlook watcher with its 20-second wait -> the mail window -> the timer window
// -> the simulated box, with the real box client in between.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QTemporaryDir>

#include "box/curl_box_client.h"
#include "widgets/error_box.h"
#include "widgets/periodic_timer.h"
#include "common/activity_log.h"
#include "mailtimer/ui/frm_mail.h"
#include "settings/live_settings.h"
#include "outlook/outlook_watcher.h"
#include "outlook/pim/ical_source.h"
#include "outlook/pim/imap_source.h"
#include "outlook/pim_outlook.h"
#include "receiver/enigma1_receiver.h"
#include "support/dovecot.h"
#include "support/simbox.h"
#include "support/test_files.h"
#include "support/test_paths.h"
#include "timers/box_time.h"
#include "timers/channel_settings.h"
#include "timers/ui/frm_timer.h"
#include "support/qt_printers.h"
#include "support/wait.h"

namespace {

void pause(int ms)
{
    waitUntil([] { return false; }, ms);
}

QByteArray message(const QByteArray &from, const QByteArray &subject, const QByteArray &headers, const QByteArray &body)
{
    return "From: " + from + "\r\nTo: test@example.org\r\nSubject: " + subject + "\r\n" + headers + "\r\n" + body;
}

const QByteArray LatinMail = message("=?ISO-8859-1?Q?J=FCrgen_M=FCller?= <jm@example.org>",
                                     "=?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln_&_Umgebung,_und_mehr?=",
                                     "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n"
                                     "Content-Transfer-Encoding: quoted-printable\r\n",
                                     "Sch=F6ne Gr=FC=DFe\r\n");
const QByteArray HtmlMail = message("\"Anna Becker\" <anna@example.org>", "=?UTF-8?B?TmV3cyDDvGJlciBCw7xybw==?=",
                                    "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=XX\r\n",
                                    "--XX\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n<p>Hallo</p>\r\n--XX--\r\n");
const QByteArray PlainMail = message("bob@example.org", "Hallo", {}, "Hallo\r\n");

class MailCheckE2eTest : public ::testing::Test
{
protected:
    MailCheckE2eTest()
        : http(makeCurlBoxClient([this] { return box.address(); })),
          receiver(*http, nullptr, startDir.path()), timer(receiver, log, startDir.path()),
          outlook(PimSources{{},
                             [this] {
                                 MailAccount a;
                                 a.server = mail.address();
                                 a.port = DovecotPeer::ImapsPort;
                                 a.user = DovecotPeer::user();
                                 a.caFile = mail.caFile();
                                 return a;
                             },
                             [this] {
                                 CalendarAccount c;
                                 c.location = calendarFile;
                                 return c;
                             },
                             [](const MailAccount &a) { return std::make_unique<ImapMailSource>(a); },
                             [](const CalendarAccount &c) { return std::make_unique<ICalendarSource>(c); },
                             [](const MailAccount &, std::function<void(const QString &)> give) {
                                 give(DovecotPeer::password());
                             },
                             [this](const QString &line) { log.add(line); },
                             {}}),
          watcher(settings, WatchDeps{[this] { return &outlook; },
                                      [this](const BoxMessage &message) { receiver.showMessage(message); },
                                      {},
                                      &log,
                                      {}})
    {
        settings.update([](ConfigSettings &s) {
            s.chkWatchMail = true;
            s.EdtTime = QStringLiteral("10");
        });

        TimerFolders folders(startDir.path());
        folders.ensureExist();
        ChannelSettings channels;
        channels.bouquets = {{QStringLiteral("Favourites"), {QStringLiteral("2EE3:0441:0001:00C00000: Das Erste")}}};
        channels.save(folders.settingsFile());
        boxList = testfiles::readOrEmpty(testpaths::fixturesDir() + QStringLiteral("/timers/box_timer.epl"));
        testfiles::write(box.filePath(QLatin1String(BoxTimerPath)), boxList);

        MailWindowDeps deps;
        deps.outlook = [this] { return &outlook; };
        deps.newMailCount = [this] { return watcher.newMailCount(); };
        deps.mailReadFailed = [this] { watcher.markMailReadFailed(); };
        deps.timerWindow = [this] { return &timer; };
        deps.sendSms = [this] { ++smsSent; };
        deps.log = &log;
        deps.StartDir = startDir.path();
        frmMail = std::make_unique<TFrmMail>(settings, deps);

        TimerMsgOutlook.setInterval(20000);
        QObject::connect(&TimerMsgOutlook, &PeriodicTimer::timeout, [this] {
            checksStarted.append(clock.elapsed());
            runGuarded(nullptr, [this] { watcher.TimerMsgOutlookTimer(); });
        });
        WatchView view;
        view.setTimerMsgOutlookEnabled = [this](bool on) { TimerMsgOutlook.setEnabled(on); };
        view.setTimerMsgOutlookInterval = [this](int ms) { TimerMsgOutlook.setInterval(ms); };
        view.setUnreadMails = [this](const QString &t) { unreadMails = t; };
        view.setReminder = [this](const QString &t) { reminderLabel = t; };
        view.mailToGrid = [this] { frmMail->MailToGrid(); };
        view.mailRows = [this] { return frmMail->mailRows(); };
        watcher.setView(view);
        clock.start();
    }

    void connectWatch()
    {
        watcher.ConectOutlook();
        ASSERT_TRUE(waitUntil([this] { return outlook.isRunning(); }, 15000)) << log.lines().join('\n').toStdString();
    }

    bool logged(const QString &text) const
    {
        for (const QString &l : log.lines())
            if (l.startsWith(text))
                return true;
        return false;
    }

    DovecotPeer mail;
    SimBox box;
    QTemporaryDir startDir;
    ActivityLog log;
    std::unique_ptr<BoxClient> http;
    Enigma1Receiver receiver;
    TFrmTimer timer;
    QStringList messages;
    ScopedMessagePresenter presenter{
        [this](QWidget *, MessageKind, const QString &text) { messages.append(text); }};
    LiveSettings settings;
    PimOutlook outlook;
    OutlookWatcher watcher;
    std::unique_ptr<TFrmMail> frmMail;
    PeriodicTimer TimerMsgOutlook;
    QElapsedTimer clock;
    QList<qint64> checksStarted;
    QString unreadMails;
    QString reminderLabel;
    QString calendarFile;
    QByteArray boxList;
    int smsSent = 0;
};

TEST_F(MailCheckE2eTest, ThreeMailsGiveOneCheckTwentySecondsAfterTheLast)
{
    connectWatch();
    mail.deliver(LatinMail);
    pause(2500);
    mail.deliver(HtmlMail);
    pause(2500);
    mail.deliver(PlainMail);
    const qint64 lastDelivered = clock.elapsed();
    ASSERT_TRUE(waitUntil([this] { return logged(QStringLiteral("End Procedure MsgOutlookTimer ... ")); }, 40000))
        << log.lines().join('\n').toStdString() << messages.join('\n').toStdString();
    ASSERT_EQ(checksStarted.size(), 1);
    EXPECT_GE(checksStarted.at(0) - lastDelivered, 20000) << "the wait starts anew with each new mail";
    EXPECT_EQ(unreadMails, QStringLiteral("3"));

    // One summary, names and subjects decoded from their charsets and spelt for the TV.
    EXPECT_EQ(box.requests(),
              QList<QByteArray>{"/cgi-bin/xmessage?timeout=10&caption=***%20Message%20by%20Boxvisor%20***&body="
                                "Es...wurden...3...e-mails...empfangen...;-)%0a"
                                "%0a1.JuergenMueller-->GruesseausKoeln-Umgebung"
                                "%0a2.AnnaBecker-->NewsueberBuero"
                                "%0a3.bob%40example.org-->Hallo"});
    const QJsonObject shown = box.state().value(QStringLiteral("message")).toObject();
    EXPECT_TRUE(shown.value(QStringLiteral("body")).toString().contains(QStringLiteral("1.JuergenMueller-->")));
    // Looking never marks a mail as read.
    EXPECT_EQ(mail.seenCount(), 0);
    EXPECT_EQ(frmMail->findChild<QWidget *>(), nullptr) << "listed without the mail window being opened";
    pause(1500);
    EXPECT_EQ(checksStarted.size(), 1) << "no check without new mail";
}

TEST_F(MailCheckE2eTest, CommandMailPutsItsTimerOnTheBox)
{
    settings.update([](ConfigSettings &s) {
        s.chkMail2Timer = true;
        s.chkSmsFeedback = true;
        s.edtSecurecode = QStringLiteral("4711-0815");
    });
    connectWatch();
    // The hidden "Timer Mail" button: the check follows a second after the mail.
    watcher.checkMailInASecond();
    mail.deliver(message("ich@example.org", "Mail2BoxTimer", "Content-Type: text/plain; charset=UTF-8\r\n",
                         "Code:4711-0815\r\nBegin\r\nSender:2EE3:0441:0001:\r\nDesc:Konzert f\xc3\xbcr \xc3\x84rzte\r\n"
                         "StartDate:24.12.2004\r\nStopDate:24.12.2004\r\nStartTime:20:15\r\nStopTime:21:45\r\n"
                         "ID:23135.4706025185\r\n"));
    ASSERT_TRUE(waitUntil([this] { return logged(QStringLiteral("End Procedure MsgOutlookTimer ... ")); }, 30000))
        << log.lines().join('\n').toStdString() << messages.join('\n').toStdString();
    EXPECT_TRUE(logged(QStringLiteral("Mail2BoxTimer übertragen -  OK  -  "))) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(smsSent, 1);

    // The box's list is what it was, written back, with the new recording at its end.
    TimerList before;
    before.appendFromFileData(boxList);
    const qint64 begin = BoxClock().DateTimeToEpoch(QDate(2004, 12, 24), QTime(20, 15));
    const QByteArray added = "#SERVICE: 1:0:1:2EE3:0441:0001:00C00000:0:0:0:\r\n"
                             "#DESCRIPTION: /Konzert f\xc3\xbcr \xc3\x84rzte **by Boxvisor**\r\n"
                             "#EVENT_ID " + QByteArray::number(before.size() + 1) + "\r\n#TYPE 44\r\n"
                             "#TIME_BEGIN " + QByteArray::number(begin) + "\r\n#DURATION 5400\r\n";
    EXPECT_EQ(testfiles::readOrEmpty(box.filePath(QLatin1String(BoxTimerPath))), before.toFileData() + added);
    EXPECT_EQ(box.requests().value(0), QByteArray("/cgi-bin/reloadTimerList"));
    ASSERT_EQ(box.requests().size(), 2);
    EXPECT_TRUE(box.requests().at(1).contains("Es...wurde...eine...e-mail...empfangen...;-)%0a%0a1.ich%40example.org-->Mail2BoxTimer"))
        << box.requests().at(1).toStdString();
    EXPECT_EQ(mail.seenCount(), 0);
}

TEST_F(MailCheckE2eTest, CalendarAlarmReachesTheTvAtItsTime)
{
    settings.set(&ConfigSettings::chkWatchReminder, true);
    calendarFile = startDir.filePath(QStringLiteral("termine.ics"));
    const QDateTime alarm = QDateTime::currentDateTimeUtc().addSecs(3);
    testfiles::write(calendarFile,
                     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:1@test\r\n"
                     "DTSTAMP:20260101T000000Z\r\nDTSTART:" +
                         alarm.addSecs(600).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1() +
                         "\r\nSUMMARY:Termin \xc3\x84rztin & B\xc3\xbcro\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                         "DESCRIPTION:x\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    connectWatch();
    ASSERT_TRUE(waitUntil([this] { return !box.requests().isEmpty(); }, 15000)) << log.lines().join('\n').toStdString();
    EXPECT_GE(QDateTime::currentDateTimeUtc(), alarm.addMSecs(-1000)) << "not before its time";
    EXPECT_EQ(box.requests(),
              QList<QByteArray>{"/cgi-bin/xmessage?timeout=10&caption=***%20Message%20by%20Boxvisor%20***&body="
                                "Outlook%20Meldet:%20Termin%20AErztin%20-%20Buero"});
    EXPECT_EQ(reminderLabel, QStringLiteral("Termin Ärztin &  ..."));
}

} // namespace
