// The program itself, set up only through its settings file and the desktop keyring: it watches
// the dovecot mailbox and the calendar file the settings name. The reminder and the mail summary
// reach the simulated box, a command mail programs the box's timer list, and the SMS feedback
// reaches the simulated SMS centre through the simulated exchange; the centre refuses it, and
// the log says so.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include "secrets/password_keeper.h"
#include "support/dovecot.h"
#include "support/keyring_session.h"
#include "support/program_process.h"
#include "support/simbox.h"
#include "support/simexchange.h"
#include "support/test_files.h"
#include "support/test_paths.h"
#include "timers/box_time.h"
#include "timers/channel_settings.h"
#include "timers/timer_list.h"
#include "support/wait.h"

namespace {

const QByteArray Message = "/cgi-bin/xmessage?timeout=10&caption=***%20Message%20by%20Boxvisor%20***&body=";
const QByteArray Gateway = "01722278020";

} // namespace

TEST(ProgramMailTest, WatchesTheMailboxAndCalendarOfItsSettings)
{
    // The exchange first (it gives this process the HOME that points the CAPI library at it),
    // then the session bus, whose address the program inherits.
    SimExchange exchange;
    exchange.setCentre(QString::fromLatin1(Gateway), QStringLiteral("ucp"),
                       {QStringLiteral("nack=24:Message_too_long")});
    KeyringSession keyring(KeyringSession::WithKeyring);
    DovecotPeer mail;
    SimBox box;
    keyring.store(PasswordKeeper::mailKey(DovecotPeer::user(), mail.address()), DovecotPeer::password());

    ProgramProcess program;
    ASSERT_TRUE(program.isValid());
    const QString start = program.startDir();
    ASSERT_TRUE(ProgramProcess::writeFile(start + QStringLiteral("/SMSProvider.txt"),
                                          "[Vodafone D2]; (D);" + Gateway + ";160;;UCP\r\n"));
    TimerFolders folders(start);
    folders.ensureExist();
    ChannelSettings channels;
    channels.bouquets = {{QStringLiteral("Favourites"), {QStringLiteral("2EE3:0441:0001:00C00000: Das Erste")}}};
    channels.save(folders.settingsFile());
    const QByteArray boxList = testfiles::readOrEmpty(testpaths::fixturesDir() + QStringLiteral("/timers/box_timer.epl"));
    testfiles::write(box.filePath(QStringLiteral("/var/tuxbox/config/enigma/timer.epl")), boxList);
    // No contacts file while "Use OL Contacts" is on (its default): the start-up must go on.
    ASSERT_TRUE(ProgramProcess::writeFile(
        program.programDir() + QStringLiteral("/Boxvisor.ini"),
        "[FrmConfig]\nEdtMsn=41\nEdtBoxIP=" + box.address().toUtf8() +
            "\nEdtTime=10\nchkWatchMail=1\nchkWatchReminder=1\nchkMail2Timer=1\nchkSmsFeedback=1\n"
            "edtSecurecode=4711-0815\nedtSmsPhonenumber=01721234567\nGroupProv=1\nedtGateway=0\n"
            "[FrmSMS]\nMsgMemoIO=Timer OK\n"
            "[MailAccount]\nServer=" + mail.address().toUtf8() + "\nPort=" + QByteArray::number(DovecotPeer::ImapsPort) +
            "\nSecurity=TLS\nUser=" + DovecotPeer::user().toUtf8() + "\nCaFile=" + mail.caFile().toUtf8() +
            "\n[CalendarSource]\nLocation=termine.ics\n"));
    ASSERT_TRUE(program.start(SimExchange::homeDir()));
    ASSERT_TRUE(program.waitForOutput("start-up done")) << program.output().toStdString();
    // The calendar appears once the program runs (a source whose file is missing waits for it),
    // with an alarm a few seconds ahead: however long the start-up took, the alarm is still to come.
    const QDateTime alarm = QDateTime::currentDateTimeUtc().addSecs(4);
    ASSERT_TRUE(ProgramProcess::writeFile(
        start + QStringLiteral("/termine.ics"),
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:1@test\r\n"
        "DTSTAMP:20260101T000000Z\r\nDTSTART:" +
            alarm.addSecs(900).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1() +
            "\r\nSUMMARY:Termin \xc3\x84rztin & B\xc3\xbcro\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\n"
            "TRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"));

    ASSERT_TRUE(waitUntil([&] { return !box.requests().isEmpty(); }, 30000)) << program.output().toStdString();
    EXPECT_GE(QDateTime::currentDateTimeUtc(), alarm.addMSecs(-1000)) << "not before its time";
    EXPECT_EQ(box.requests(), QList<QByteArray>{Message + "Outlook%20Meldet:%20Termin%20AErztin%20-%20Buero"});

    // By now the mailbox is watched (the password came from the keyring): a mail and a command
    // mail give one check, which programs the box and then sends the summary.
    mail.deliver("From: \"Anna Becker\" <anna@example.org>\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n\r\nHallo\r\n");
    mail.deliver("From: ich@example.org\r\nSubject: Mail2BoxTimer\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n"
                 "Code:4711-0815\r\nBegin\r\nSender:2EE3:0441:0001:\r\nDesc:Konzert\r\nStartDate:24.12.2004\r\n"
                 "StopDate:24.12.2004\r\nStartTime:20:15\r\nStopTime:21:45\r\nID:23135.4706025185\r\n");
    ASSERT_TRUE(waitUntil([&] { return box.requests().size() >= 3; }, 45000)) << program.output().toStdString();
    EXPECT_EQ(box.requests().mid(1),
              (QList<QByteArray>{"/cgi-bin/reloadTimerList",
                                 Message + "Es...wurden...2...e-mails...empfangen...;-)%0a"
                                           "%0a1.AnnaBecker-->Gruesse%0a2.ich%40example.org-->Mail2BoxTimer"}));
    TimerList before;
    before.appendFromFileData(boxList);
    const qint64 begin = BoxClock().DateTimeToEpoch(QDate(2004, 12, 24), QTime(20, 15));
    EXPECT_EQ(testfiles::readOrEmpty(box.filePath(QStringLiteral("/var/tuxbox/config/enigma/timer.epl"))),
              before.toFileData() + "#SERVICE: 1:0:1:2EE3:0441:0001:00C00000:0:0:0:\r\n"
                                    "#DESCRIPTION: /Konzert **by Boxvisor**\r\n#EVENT_ID " +
                  QByteArray::number(before.size() + 1) + "\r\n#TYPE 44\r\n#TIME_BEGIN " + QByteArray::number(begin) +
                  "\r\n#DURATION 5400\r\n");
    EXPECT_TRUE(program.waitForOutput("bertragen -  OK  -  ", 5000)) << program.output().toStdString();

    ASSERT_TRUE(waitUntil([&] { return !exchange.submissions().isEmpty(); }, 20000)) << program.output().toStdString();
    // The feedback is the SMS window's text as the user prepared it, with the program's signature.
    EXPECT_EQ(exchange.submissions().at(0).value(QStringLiteral("text")).toString().toStdString(),
              "Timer OK ... by Boxvisor :-) ");
    EXPECT_TRUE(program.waitForOutput("SMS-Feedback nicht gesendet: Error 24: Message too long", 10000))
        << program.output().toStdString();
    EXPECT_FALSE(program.output().contains("SMS-Feedback gesendet."));
    EXPECT_EQ(mail.seenCount(), 0) << "looking never marks a mail as read";
}
