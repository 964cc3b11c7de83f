// The program itself with a calendar address that logs in: a password written into the address
// in its settings file moves to the desktop keyring at the start, and the fetch logs in with it
// without the password ever showing in the program's output.

#include <gtest/gtest.h>

#include <QDateTime>

#include "secrets/password_keeper.h"
#include "support/http_folder.h"
#include "support/keyring_session.h"
#include "support/program_process.h"
#include "support/simexchange.h"
#include "support/wait.h"

TEST(ProgramCalendarTest, PasswordInTheAddressGoesToTheKeyringAndTheFetchLogsInWithIt)
{
    // The exchange first (it gives this process the HOME the program gets), then the session bus.
    SimExchange exchange;
    KeyringSession keyring(KeyringSession::WithKeyring);
    const QString password = QStringLiteral("Gr\u00fcn:@100%");
    HttpFolder http(QStringLiteral("anna"), password);
    ASSERT_GT(http.port(), 0);
    const QByteArray alarm =
        QDateTime::currentDateTimeUtc().addSecs(3600).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    http.put("cal.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:1@test\r\n"
                        "DTSTART:" + alarm + "\r\nSUMMARY:Privat\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                        "TRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");

    ProgramProcess program;
    ASSERT_TRUE(program.isValid());
    ASSERT_TRUE(ProgramProcess::writeFile(program.startDir() + QStringLiteral("/SMSProvider.txt"),
                                          "[Vodafone D2]; (D);01722278020;160;;UCP\r\n"));
    ASSERT_TRUE(ProgramProcess::writeFile(
        program.programDir() + QStringLiteral("/Boxvisor.ini"),
        "[FrmConfig]\nchkWatchReminder=1\nUseOLContcts=0\n[CalendarSource]\nLocation=http://anna:" +
            password.toUtf8() + "@127.0.0.1:" + QByteArray::number(http.port()) + "/cal.ics\n"));
    ASSERT_TRUE(program.start(SimExchange::homeDir()));
    const QByteArray read = "Kalender http://127.0.0.1:" + QByteArray::number(http.port()) + "/cal.ics gelesen: 1";
    ASSERT_TRUE(program.waitForOutput("start-up done")) << program.output().toStdString();
    ASSERT_TRUE(program.waitForOutput(read)) << program.output().toStdString();

    const QString key = PasswordKeeper::calendarKey(QStringLiteral("anna"), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(waitUntil([&] { return keyring.lookup(key) == password; }, 10000)) << keyring.lookup(key).toStdString();
    EXPECT_FALSE(program.output().contains("Gr\xc3\xbcn")) << program.output().toStdString();
}
