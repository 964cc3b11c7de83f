#include "mailtimer/mail_command.h"
#include "mailtimer/mail_listing.h"
#include "timers/box_time.h"
#include "timers/channel_settings.h"
#include "timers/timer_list.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

using namespace mailcommand;

// The timer and SMS windows as the reader sees them; every call is recorded.
class FakeTarget final : public MailCommandTarget
{
public:
    FakeTarget()
    {
        settings = ChannelSettings::fromFileData("Favoriten (TV)\r\n\t2EE3:0441:0001:00C00000: Das Erste\r\n"
                                                 "\t2EEF:0441:0001:00C00000: ZDF\r\n");
    }
    void readTimer() override
    {
        ++reads;
        list = boxList;
    }
    bool channelSettingsExist() const override { return settingsExist; }
    void loadChannelSettings() override { ++loads; }
    TimerList &timerList() override { return list; }
    std::optional<QString> chooseChannel(const QString &key) override { return settings.findByKey(key); }
    void saveAndTransfer() override { sent.append(list.toFileData()); }
    void sendSmsFeedback() override { ++sms; }

    TimerList boxList;
    TimerList list;
    ChannelSettings settings;
    bool settingsExist = true;
    int reads = 0;
    int loads = 0;
    int sms = 0;
    QList<QByteArray> sent;
};

BoxClock winterClock()
{
    const QTimeZone berlin("Europe/Berlin");
    return BoxClock(berlin, [berlin] { return QDateTime(QDate(2004, 12, 1), QTime(12, 0), berlin); });
}

struct CommandRun
{
    FakeTarget target;
    QStringList log;

    void go(const QStringList &lines, const QString &code = QStringLiteral("4711"), bool sms = false)
    {
        MailCommandSettings settings;
        settings.securityCode = code;
        settings.smsFeedback = sms;
        settings.locale = QLocale(QLocale::German, QLocale::Germany);
        MailTransferToTimer(lines, settings, target, winterClock(), [this](const QString &l) { log.append(l); });
    }
};

QStringList block(const QString &sender = QStringLiteral("2EE3:0441:0001:"),
                  const QString &desc = QStringLiteral("Tatort"))
{
    return {QStringLiteral("Begin"),
            QStringLiteral("Sender:") + sender,
            QStringLiteral("Desc:") + desc,
            QStringLiteral("StartDate:24.12.2004"),
            QStringLiteral("StopDate:24.12.2004"),
            QStringLiteral("StartTime:20:15"),
            QStringLiteral("StopTime:21:45")};
}

QStringList mail(const QStringList &blocks, const QStringList &tail = {QStringLiteral("ID:23135.4706025185")})
{
    return QStringList{QStringLiteral("Hallo,"), QStringLiteral("Code:4711")} + blocks + tail;
}

const QString Sent = QStringLiteral("Mail2BoxTimer übertragen -  OK  -  ");
const QString BadPin = QStringLiteral("Fehler PIN Falsch ! - Abbruch!-  ");
const QString NoSender = QStringLiteral("Fehler Sender nicht gefunden ! - Abbruch!-  ");

TEST(MailTransferToTimer, ChristmasExampleAppendsOneRecordingAndSendsTheList)
{
    CommandRun run;
    TimerEntry boxTimer;
    boxTimer.number = QStringLiteral("1");
    boxTimer.description = QStringLiteral("Vom Box");
    run.target.boxList.append(boxTimer);

    run.go(mail(block()));

    EXPECT_EQ(run.log, QStringList{Sent});
    EXPECT_EQ(run.target.reads, 1);
    EXPECT_EQ(run.target.loads, 1);
    ASSERT_EQ(run.target.list.size(), 2);
    const TimerEntry &e = run.target.list.entries().at(1);
    EXPECT_EQ(e.number, QStringLiteral("2"));
    EXPECT_EQ(e.eventId, QStringLiteral("2"));
    EXPECT_EQ(e.type, QStringLiteral("44"));
    EXPECT_EQ(e.description, QStringLiteral("Tatort **by Boxvisor**"));
    EXPECT_EQ(e.service, QStringLiteral("1:0:1:2ee3:441:1:c00000:0:0:0:"));
    // The box's clock runs one hour behind local time in winter: 20:15 is 19:15 on the box.
    EXPECT_EQ(e.timeBegin, QString::number(QDateTime(QDate(2004, 12, 24), QTime(19, 15), Qt::UTC).toSecsSinceEpoch()));
    EXPECT_EQ(e.duration, QStringLiteral("5400"));
    ASSERT_EQ(run.target.sent.size(), 1);
    EXPECT_TRUE(run.target.sent.at(0).contains("#DESCRIPTION: /Tatort **by Boxvisor**\r\n"));
    EXPECT_EQ(run.target.sms, 0);
}

TEST(MailTransferToTimer, SmsFeedbackFollowsEachTransfer)
{
    CommandRun run;
    run.go(mail(block(), {QStringLiteral("ID:23135.4706025185"), QStringLiteral("ID:23135,4706025185")}),
           QStringLiteral("4711"), true);
    EXPECT_EQ(run.log, (QStringList{Sent, Sent}));
    EXPECT_EQ(run.target.sent.size(), 2);
    EXPECT_EQ(run.target.sms, 2);
}

// Each check's stop: its log line, the rows that stay in the list, and nothing sent.
struct StopCase
{
    const char *name;
    QStringList lines;
    QString code;
    QString log;
    int rowsLeft;
};

class MailTransferStops : public testing::TestWithParam<StopCase>
{
};

TEST_P(MailTransferStops, LogsAndSendsNothing)
{
    const StopCase &c = GetParam();
    CommandRun run;
    run.go(c.lines, c.code);
    EXPECT_EQ(run.log, QStringList{c.log});
    EXPECT_TRUE(run.target.sent.isEmpty());
    EXPECT_EQ(run.target.list.size(), c.rowsLeft);
    // Rows that stay are whole recordings, never a half-filled row of the failed block.
    for (const TimerEntry &e : run.target.list.entries())
        EXPECT_EQ(e.type, QStringLiteral("44"));
}

QStringList replaced(QStringList lines, int index, const QString &line)
{
    lines[index] = line;
    return lines;
}

const QString Code = QStringLiteral("4711");

INSTANTIATE_TEST_SUITE_P(
    Checks, MailTransferStops,
    testing::Values(
        StopCase{"NoCodeLine", QStringList{QStringLiteral("Hallo")} + block() + QStringList{QStringLiteral("ID:1")}, Code,
                 BadPin, 0},
        StopCase{"WrongCode", replaced(mail(block()), 1, QStringLiteral("Code:4712")), Code, BadPin, 0},
        StopCase{"CodePrefixOnly", replaced(mail(block()), 1, QStringLiteral("Code:471")), Code, BadPin, 0},
        StopCase{"EmptyCodeLine", replaced(mail(block()), 1, QStringLiteral("Code:  ")), Code, BadPin, 0},
        StopCase{"EmptyConfiguredCodeNeverAccepts", replaced(mail(block()), 1, QStringLiteral("Code:")), QString(),
                 BadPin, 0},
        StopCase{"SenderLineMissing", replaced(mail(block()), 3, QStringLiteral("Channel:2EE3:0441:0001:")), Code,
                 NoSender, 0},
        StopCase{"UnknownChannel", mail(block(QStringLiteral("AAAA:0441:0001:"))), Code, NoSender, 0},
        StopCase{"EmptyChannelKey", mail(block(QString())), Code, NoSender, 0},
        StopCase{"DescMisplaced", replaced(mail(block()), 4, QStringLiteral("Titel:Tatort")), Code,
                 QStringLiteral("Fehler Filmbeschreibung an falscher Stelle ! - Abbruch!-  "), 0},
        StopCase{"StartTimeMisplaced", replaced(mail(block()), 7, QStringLiteral("Start:20:15")), Code,
                 QStringLiteral("Fehler StartDate + Starttime an falscher Stelle ! - Abbruch!-  "), 0},
        StopCase{"StartDateUnreadable", replaced(mail(block()), 5, QStringLiteral("StartDate:24.13.2004")), Code,
                 QStringLiteral("Fehler StartDate oder Starttime an falsches Format ! - Abbruch!-  "), 0},
        StopCase{"StopDateMisplaced", replaced(mail(block()), 6, QStringLiteral("Ende:24.12.2004")), Code,
                 QStringLiteral("Fehler EndDate + Endtime an falscher Stelle ! - Abbruch!-  "), 0},
        StopCase{"StopTimeUnreadable", replaced(mail(block()), 8, QStringLiteral("StopTime:21:75")), Code,
                 QStringLiteral("Fehler EndDate oder Endtime an falsches Format ! - Abbruch!-  "), 0},
        StopCase{"BlankAfterId", mail(block(), {QStringLiteral("ID: 23135.4706025185")}), Code,
                 QStringLiteral("ID Falsch !  ...   - Abbruch - "), 1},
        StopCase{"NoIdLineKeepsRows", mail(block() + block(QStringLiteral("2EEF:0441:0001:")), {}), Code,
                 QStringLiteral("ID nicht vorhanden !  ...   - Abbruch - "), 2},
        // A description naming a "Beginn" starts a block of its own, which has no sender line.
        StopCase{"BeginInDescription", mail(block(QStringLiteral("2EE3:0441:0001:"), QStringLiteral("Beginn"))), Code,
                 NoSender, 1},
        StopCase{"LaterBlockFailsEarlierStays", mail(block() + block(QStringLiteral("FFFF:0441:0001:"))), Code,
                 NoSender, 1}),
    [](const testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

TEST(MailTransferToTimer, MissingChannelSettingsStopsAfterReadingTheBoxList)
{
    CommandRun run;
    run.target.settingsExist = false;
    run.go(mail(block()));
    EXPECT_EQ(run.log, QStringList{QStringLiteral("Fehler Mail2BoxTimer ! Datei -> BVSettins.set <- nicht vorhanden. "
                                                  "Bitte -Service- neu ertellen ! - Abbruch!-  ")});
    EXPECT_EQ(run.target.reads, 1);
    EXPECT_EQ(run.target.loads, 0);
}

TEST(MailTransferToTimer, EmptyBodyDoesNothingAtAll)
{
    CommandRun run;
    run.go({});
    EXPECT_TRUE(run.log.isEmpty());
    EXPECT_EQ(run.target.reads, 0);
}

TEST(MailTransferToTimer, CodeWithBlanksMatchesAndDescriptionIsCutAndCleaned)
{
    CommandRun run;
    // 40 characters, with a tab and an umlaut inside the first 32.
    const QString desc = QStringLiteral("Der große\tFilm am Abend mit Überlänge und Extras");
    run.go(replaced(mail(block(QStringLiteral("2eef:0441:0001:"), desc)), 1, QStringLiteral("Code: 47 1 1")));
    ASSERT_EQ(run.log, QStringList{Sent});
    const TimerEntry &e = run.target.list.entries().at(0);
    EXPECT_EQ(fileTextToDisplay(e.description), desc.left(32).replace(QLatin1Char('\t'), QLatin1Char(' ')) +
                                                     QStringLiteral(" **by Boxvisor**"));
    EXPECT_EQ(e.service, QStringLiteral("1:0:1:2eef:441:1:c00000:0:0:0:"));
    // The file keeps its line structure: six lines per timer plus the name line.
    EXPECT_EQ(run.target.sent.at(0).count("\r\n"), 7);
}

TEST(MailTransferToTimer, HostileMailIsRefusedBeforeTheBoxIsAsked)
{
    QStringList manyBlocks;
    for (int i = 0; i < 3000; ++i)
        manyBlocks += QStringLiteral("Begin");
    const QStringList cases[] = {mail(manyBlocks), mail(block(), {QString(200000, QLatin1Char('x'))}),
                                 QStringList(100000, QStringLiteral("Code:4711"))};
    for (const QStringList &lines : cases) {
        CommandRun run;
        run.go(lines);
        ASSERT_EQ(run.log.size(), 1);
        EXPECT_TRUE(run.log.at(0).startsWith(QStringLiteral("Fehler Mail2BoxTimer ! Mail zu groß"))) << run.log.at(0).toStdString();
        EXPECT_EQ(run.target.reads, 0);
        EXPECT_TRUE(run.target.list.isEmpty());
    }
}

TEST(CheckValue, TextMatchesTheSendersTool)
{
    const struct
    {
        double value;
        const char *text;
    } cases[] = {
        {checkValue(20, 15, 21, 45, 24, 12, 2004), "23135,4706025185"},
        {checkValue(0, 0, 0, 0, 0, 0, 0), "0"},
        {checkValue(0, 0, 0, 0, 1, 1, 2), "1000"},
        {checkValue(0, 0, 0, 0, 0, 0, 1), "500"},
        {checkValue(0, 0, 0, 0, 0, 0, 2), "707,106781186548"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(checkValueText(c.value), QLatin1String(c.text));
}

TEST(SecurityCode, ComparesWholeCodesAndNeverAcceptsAnEmptyOne)
{
    EXPECT_TRUE(securityCodeMatches(QStringLiteral("4711"), QStringLiteral("4711")));
    EXPECT_FALSE(securityCodeMatches(QStringLiteral("471"), QStringLiteral("4711")));
    EXPECT_FALSE(securityCodeMatches(QStringLiteral("47111"), QStringLiteral("4711")));
    EXPECT_FALSE(securityCodeMatches(QStringLiteral("4712"), QStringLiteral("4711")));
    EXPECT_FALSE(securityCodeMatches(QStringLiteral("abcd"), QStringLiteral("ABCD")));
    EXPECT_FALSE(securityCodeMatches(QString(), QString()));
    EXPECT_FALSE(securityCodeMatches(QStringLiteral("x"), QString()));
}

TEST(MailDate, ReadsTheLocaleOrderAndTwoDigitYears)
{
    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QDate today(2026, 12, 12);
    const struct
    {
        const char *text;
        QLocale locale;
        QDate expected;
    } cases[] = {
        {"24.12.2004", de, QDate(2004, 12, 24)},
        {"   1.2.2005  ", de, QDate(2005, 2, 1)},
        {"24.12.04", de, QDate(2004, 12, 24)},
        {"1.1.76", de, QDate(2076, 1, 1)},
        {"1.1.77", de, QDate(1977, 1, 1)},
        {"12/24/2004", us, QDate(2004, 12, 24)},
        {"31.02.2004", de, QDate()},
        {"24.12", de, QDate()},
        {"24.12.2004 20:15", de, QDate()},
        {"24.12.20041", de, QDate()},
        {"heute", de, QDate()},
        {"", de, QDate()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseMailDate(QString::fromUtf8(c.text), c.locale, today).value_or(QDate()), c.expected);
    }
}

TEST(MailTime, ReadsHoursMinutesAndOptionalSeconds)
{
    const struct
    {
        const char *text;
        QTime expected;
    } cases[] = {
        {"20:15", QTime(20, 15)}, {" 7:05:30", QTime(7, 5, 30)}, {"24:00", QTime()}, {"20", QTime()},
        {"20:15:00:00", QTime()}, {"20.15", QTime()},          {"2015:1", QTime()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseMailTime(QString::fromUtf8(c.text)).value_or(QTime()), c.expected);
    }
}

TEST(BodyLines, SplitsLikeTheBodyView)
{
    EXPECT_EQ(bodyLines(QString()), QStringList());
    EXPECT_EQ(bodyLines(QStringLiteral("a\r\nb\nc\rd")), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(bodyLines(QStringLiteral("a\r\n")), QStringList{"a"});
    EXPECT_EQ(bodyLines(QStringLiteral("\r\n\r\n")), (QStringList{"", ""}));
}

} // namespace
