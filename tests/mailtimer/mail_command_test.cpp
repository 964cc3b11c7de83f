/*
 * Tests the mail-to-timer command. `MailTransferToTimer` takes the body lines and checks the code,
 * the blocks, their channels, dates and times, and the ID check value. It then either appends new
 * timers to the list read from the box and transfers them once, or writes one German log line and
 * touches nothing. `FakeTarget` records every read, load, channel display, transfer and SMS.
 * `CommandRun` keeps a target, the log lines and a `MailCommandMemory` across `go` calls. The
 * builders `block`, `mail` and `idFor` make a valid mail, and the stop cases replace single lines
 * to hit each check. The later tests cover the helpers for cutting text, finding channels, codes,
 * senders, check values, dates, times and lines.
 */
#include "mailtimer/mail_command.h"
#include "mailtimer/mail_listing.h"
#include "timers/box_time.h"
#include "timers/channel_settings.h"
#include "settings/settings_file.h"
#include "timers/timer_list.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

using namespace mailcommand;

// The timer and SMS windows as the reader sees them; every call is recorded. The list holds
// one timer that is not on the box, so that a read of the box shows.
class FakeTarget final : public MailCommandTarget
{
public:
    // The channel data has a bouquet at node 0, Das Erste at node 1 and ZDF at node 2. The local
    // timer disappears once the box list is read, so its absence shows a read.
    FakeTarget()
    {
        settings = ChannelSettings::fromFileData("FAVORITEN (TV)\r\n\t2EE3:0441:0001:00C00000: Das Erste\r\n"
                                                 "\t2EEF:0441:0001:00C00000: ZDF\r\n");
        TimerEntry local;
        local.number = QStringLiteral("1");
        local.description = QStringLiteral("Nur lokal");
        list.append(local);
    }
    // A read replaces the whole list with the box's list; it does not merge the two.
    void readTimer() override
    {
        ++reads;
        list = boxList;
    }
    bool channelSettingsExist() const override { return settingsExist; }
    void loadChannelSettings() override { ++loads; }
    TimerList &timerList() override { return list; }
    const ChannelSettings &channelSettings() const override { return settings; }
    // A missing node is recorded as -1, so the tests can tell it from node 0.
    void showChannel(std::optional<qsizetype> node) override { shown.append(node.value_or(-1)); }
    // The exact bytes handed over are kept, so the tests can look inside the sent file.
    void saveAndTransfer() override { sent.append(list.toFileData()); }
    void sendSmsFeedback() override { ++sms; }

    TimerList boxList;
    TimerList list;
    ChannelSettings settings;
    bool settingsExist = true;
    int reads = 0;
    int loads = 0;
    int sms = 0;
    QList<qsizetype> shown;
    QList<QByteArray> sent;
};

// The fixed "now" is 1 December 2004 at noon in Berlin time, so no test depends on the real date.
// Berlin is UTC+1 in winter.
BoxClock winterClock()
{
    const QTimeZone berlin("Europe/Berlin");
    return BoxClock(berlin, [berlin] { return QDateTime(QDate(2004, 12, 1), QTime(12, 0), berlin); });
}

// Nine characters, which meets the length the `SecurityCode` tests require of a usable code.
const QString Code = QStringLiteral("4711-0815");

struct CommandRun
{
    FakeTarget target;
    QStringList log;
    MailCommandMemory memory;

    // Each run builds fresh settings with German date order, day first. `memory` is kept between
    // calls on the same run.
    void go(const QStringList &lines, const QString &code = Code, bool sms = false)
    {
        MailCommandSettings settings;
        settings.securityCode = code;
        settings.smsFeedback = sms;
        settings.locale = QLocale(QLocale::German, QLocale::Germany);
        MailTransferToTimer(lines, settings, target, winterClock(), [this](const QString &l) { log.append(l); },
                            memory);
    }
};

// A block has seven lines, in this order: Begin, Sender, Desc, StartDate, StopDate, StartTime,
// StopTime. Inside `mail` they sit at indices 2 to 8, behind the greeting at 0 and the code line
// at 1. `replaced` relies on these indices.
QStringList block(const QString &sender = QStringLiteral("2EE3:0441:0001:"),
                  const QString &desc = QStringLiteral("Tatort"), const QString &startDate = QStringLiteral("24.12.2004"),
                  const QString &stopDate = QStringLiteral("24.12.2004"))
{
    return {QStringLiteral("Begin"),
            QStringLiteral("Sender:") + sender,
            QStringLiteral("Desc:") + desc,
            QStringLiteral("StartDate:") + startDate,
            QStringLiteral("StopDate:") + stopDate,
            QStringLiteral("StartTime:20:15"),
            QStringLiteral("StopTime:21:45")};
}

// The default ID line is the check value of the default block (20:15 to 21:45 on 24.12.2004). It
// is written with a point, although `checkValueText` renders it with a comma; both forms are
// accepted.
QStringList mail(const QStringList &blocks, const QStringList &tail = {QStringLiteral("ID:23135.4706025185")})
{
    return QStringList{QStringLiteral("Hallo,"), QStringLiteral("Code:") + Code} + blocks + tail;
}

// The check value line for a block from 20:15 to 21:45 on the given start date.
QString idFor(const QDate &start)
{
    return QStringLiteral("ID:") + checkValueText(checkValue(20, 15, 21, 45, start.day(), start.month(), start.year()));
}

// The expected log lines are compared in full, blanks at the end included.
const QString Sent = QStringLiteral("Mail2BoxTimer übertragen -  OK  -  ");
const QString BadPin = QStringLiteral("Fehler PIN Falsch ! - Abbruch!-  ");
const QString NoSender = QStringLiteral("Fehler Sender nicht gefunden ! - Abbruch!-  ");
const QString BadId = QStringLiteral("ID Falsch !  ...   - Abbruch - ");

// The box list has one timer and the local one is dropped by the read. So the new timer becomes
// number 2.
TEST(MailTransferToTimer, ChristmasExampleAppendsOneRecordingToTheBoxListAndSendsIt)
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
    EXPECT_EQ(run.target.list.entries().at(0).description, QStringLiteral("Vom Box"));
    const TimerEntry &e = run.target.list.entries().at(1);
    EXPECT_EQ(e.number, QStringLiteral("2"));
    EXPECT_EQ(e.eventId, QStringLiteral("2"));
    EXPECT_EQ(e.type, QStringLiteral("44"));
    EXPECT_EQ(e.description, QStringLiteral("Tatort **by Boxvisor**"));
    // The service is built from the mail's sender key plus the rest of the channel's entry in the
    // settings (`00C00000`), inside a fixed frame.
    EXPECT_EQ(e.service, QStringLiteral("1:0:1:2EE3:0441:0001:00C00000:0:0:0:"));
    // The box's clock runs one hour behind local time in winter: 20:15 is 19:15 on the box.
    EXPECT_EQ(e.timeBegin, QString::number(QDateTime(QDate(2004, 12, 24), QTime(19, 15), Qt::UTC).toSecsSinceEpoch()));
    // 21:45 minus 20:15 is 90 minutes, and 90 × 60 is 5400 seconds.
    EXPECT_EQ(e.duration, QStringLiteral("5400"));
    // Das Erste is node 1 in the channel data, behind its bouquet at node 0.
    EXPECT_EQ(run.target.shown, QList<qsizetype>{1}) << "the channel's node in the chooser";
    ASSERT_EQ(run.target.sent.size(), 1);
    EXPECT_TRUE(run.target.sent.at(0).contains("#DESCRIPTION: /Tatort **by Boxvisor**\r\n"));
    EXPECT_EQ(run.target.sms, 0);
}

// Covers both the point and the comma form of the ID, and 3000 repeats of it.
TEST(MailTransferToTimer, ManyIdLinesSendTheListOnceWithOneSms)
{
    // However many "ID:" lines a mail holds, it is one command: one transfer, one SMS.
    const QStringList tails[] = {
        {QStringLiteral("ID:23135.4706025185"), QStringLiteral("ID:23135,4706025185")},
        QStringList(3000, QStringLiteral("ID:23135.4706025185")),
    };
    for (const QStringList &tail : tails) {
        SCOPED_TRACE(tail.size());
        CommandRun run;
        // SMS feedback is switched on, so the one SMS per mail can be counted.
        run.go(mail(block(), tail), Code, true);
        EXPECT_EQ(run.log, QStringList{Sent});
        EXPECT_EQ(run.target.reads, 1);
        EXPECT_EQ(run.target.sent.size(), 1);
        EXPECT_EQ(run.target.sms, 1);
    }
}

// The box list is empty, so after the read the two new timers are numbered 1 and 2 and the local
// timer is gone.
TEST(MailTransferToTimer, SeveralBlocksGoToTheListTogether)
{
    CommandRun run;
    run.go(mail(block() + block(QStringLiteral("2EEF:0441:0001:"), QStringLiteral("heute"))));
    EXPECT_EQ(run.log, QStringList{Sent});
    ASSERT_EQ(run.target.list.size(), 2);
    EXPECT_EQ(run.target.list.entries().at(0).number, QStringLiteral("1"));
    EXPECT_EQ(run.target.list.entries().at(1).number, QStringLiteral("2"));
    EXPECT_EQ(run.target.list.entries().at(1).service, QStringLiteral("1:0:1:2EEF:0441:0001:00C00000:0:0:0:"));
    EXPECT_EQ(run.target.sent.size(), 1);
}

// Each check's stop: its log line, the list as it was, the box never asked, nothing sent.
struct StopCase
{
    const char *name;
    QStringList lines;
    QString log;
};

class MailTransferStops : public testing::TestWithParam<StopCase>
{
};

// `before` still holds the local timer. An unchanged list with zero reads shows the box was never
// read and nothing was appended.
TEST_P(MailTransferStops, LogsAndLeavesTheListAndTheBoxAlone)
{
    const StopCase &c = GetParam();
    CommandRun run;
    const QByteArray before = run.target.list.toFileData();
    run.go(c.lines);
    EXPECT_EQ(run.log, QStringList{c.log});
    EXPECT_EQ(run.target.list.toFileData(), before) << "no timer of a refused mail stays behind";
    EXPECT_EQ(run.target.reads, 0) << "the box is asked only for a mail that passed every check";
    EXPECT_TRUE(run.target.sent.isEmpty());
    EXPECT_EQ(run.target.sms, 0);
}

// `lines` is taken by value, so the mail it was built from stays unchanged for other cases.
QStringList replaced(QStringList lines, int index, const QString &line)
{
    lines[index] = line;
    return lines;
}

const QString StartFormat = QStringLiteral("Fehler StartDate oder Starttime an falsches Format ! - Abbruch!-  ");
const QString EndBeforeStart = QStringLiteral("Fehler StopDate + StopTime vor StartDate + StartTime ! - Abbruch!-  ");
const QString OutOfRange = QStringLiteral("Fehler Zeit außerhalb 1970 bis 2038 ! - Abbruch!-  ");

// The replaced indices follow `mail`: 1 is the code, 3 the sender, 4 the description, 5 StartDate,
// 6 StopDate, 7 StartTime and 8 StopTime. The range cases carry the ID matching their own start
// date, so only the 1970–2038 check can stop them. `LaterBlockFails` and `LaterBlockUnreadable`
// show that a valid first block is dropped when a later block fails. The names become the test
// names.
INSTANTIATE_TEST_SUITE_P(
    Checks, MailTransferStops,
    testing::Values(
        StopCase{"NoCodeLine", QStringList{QStringLiteral("Hallo")} + block() + QStringList{QStringLiteral("ID:1")},
                 BadPin},
        StopCase{"WrongCode", replaced(mail(block()), 1, QStringLiteral("Code:4711-0816")), BadPin},
        StopCase{"CodePrefixOnly", replaced(mail(block()), 1, QStringLiteral("Code:4711-081")), BadPin},
        StopCase{"EmptyCodeLine", replaced(mail(block()), 1, QStringLiteral("Code:  ")), BadPin},
        StopCase{"CodeKeywordInsideALine", replaced(mail(block()), 1, QStringLiteral("QR-Code:4711-0815")), BadPin},
        StopCase{"SenderLineMissing", replaced(mail(block()), 3, QStringLiteral("Channel:2EE3:0441:0001:")), NoSender},
        StopCase{"UnknownChannel", mail(block(QStringLiteral("AAAA:0441:0001:"))), NoSender},
        StopCase{"EmptyChannelKey", mail(block(QString())), NoSender},
        // A bouquet is no channel: a timer on it would record nothing.
        StopCase{"KeyNamesOnlyABouquet", mail(block(QStringLiteral("FAVORITEN"))), NoSender},
        StopCase{"DescMisplaced", replaced(mail(block()), 4, QStringLiteral("Titel:Tatort")),
                 QStringLiteral("Fehler Filmbeschreibung an falscher Stelle ! - Abbruch!-  ")},
        StopCase{"StartTimeMisplaced", replaced(mail(block()), 7, QStringLiteral("Start:20:15")),
                 QStringLiteral("Fehler StartDate + Starttime an falscher Stelle ! - Abbruch!-  ")},
        StopCase{"StartDateUnreadable", replaced(mail(block()), 5, QStringLiteral("StartDate:24.13.2004")),
                 StartFormat},
        StopCase{"StopDateMisplaced", replaced(mail(block()), 6, QStringLiteral("Ende:24.12.2004")),
                 QStringLiteral("Fehler EndDate + Endtime an falscher Stelle ! - Abbruch!-  ")},
        StopCase{"StopTimeUnreadable", replaced(mail(block()), 8, QStringLiteral("StopTime:21:75")),
                 QStringLiteral("Fehler EndDate oder Endtime an falsches Format ! - Abbruch!-  ")},
        StopCase{"EndBeforeStart",
                 mail(block(QStringLiteral("2EE3:0441:0001:"), QStringLiteral("Tatort"), QStringLiteral("24.12.2004"),
                            QStringLiteral("23.12.2004"))),
                 EndBeforeStart},
        StopCase{"StartAfter2038",
                 mail(block(QStringLiteral("2EE3:0441:0001:"), QStringLiteral("Tatort"), QStringLiteral("24.12.2040"),
                            QStringLiteral("24.12.2040")),
                      {idFor(QDate(2040, 12, 24))}),
                 OutOfRange},
        StopCase{"EndAfter2038",
                 mail(block(QStringLiteral("2EE3:0441:0001:"), QStringLiteral("Tatort"), QStringLiteral("18.1.2038"),
                            QStringLiteral("24.1.2038")),
                      {idFor(QDate(2038, 1, 18))}),
                 OutOfRange},
        StopCase{"StartBefore1970",
                 mail(block(QStringLiteral("2EE3:0441:0001:"), QStringLiteral("Tatort"), QStringLiteral("24.12.1969"),
                            QStringLiteral("24.12.1969")),
                      {idFor(QDate(1969, 12, 24))}),
                 OutOfRange},
        StopCase{"BlankAfterId", mail(block(), {QStringLiteral("ID: 23135.4706025185")}), BadId},
        StopCase{"OneWrongIdAmongRightOnes",
                 mail(block(), {QStringLiteral("ID:23135.4706025185"), QStringLiteral("ID:1"),
                                QStringLiteral("ID:23135.4706025185")}),
                 BadId},
        StopCase{"NoIdLine", mail(block() + block(QStringLiteral("2EEF:0441:0001:")), {}),
                 QStringLiteral("ID nicht vorhanden !  ...   - Abbruch - ")},
        StopCase{"LaterBlockFails", mail(block() + block(QStringLiteral("FFFF:0441:0001:"))), NoSender},
        StopCase{"LaterBlockUnreadable",
                 mail(block() + block(QStringLiteral("2EEF:0441:0001:"), QStringLiteral("x"), QStringLiteral("1.1."))),
                 StartFormat}),
    [](const testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

// The inserted line moves the code line to index 2, and the code is still found. The line `Zum
// Beginn: ein Timer` opens no block.
TEST(MailTransferToTimer, BeginInsideALineIsText)
{
    // Only a line that starts with the keyword opens a block; a German title is a title.
    CommandRun run;
    // The title `Beginn der Nacht` is read as text, not as a block keyword.
    QStringList lines = mail(block(QStringLiteral("2EE3:0441:0001:"), QStringLiteral("Beginn der Nacht")));
    lines.insert(1, QStringLiteral("Zum Beginn: ein Timer"));
    run.go(lines);
    EXPECT_EQ(run.log, QStringList{Sent});
    ASSERT_EQ(run.target.list.size(), 1);
    EXPECT_EQ(run.target.list.entries().at(0).description, QStringLiteral("Beginn der Nacht **by Boxvisor**"));
}

// The nodes are: 0 the bouquet named like the key, 1 ZDF, 2 `Alle`, 3 Das Erste. The key must skip
// node 0 and reach node 3.
TEST(MailTransferToTimer, ChannelKeyPicksAChannelNeverABouquetOfTheSameName)
{
    CommandRun run;
    // A bouquet whose name starts like the channel's key, ahead of the channel.
    run.target.settings = ChannelSettings::fromFileData("2EE3:0441:0001: Lieblinge\r\n\t2EEF:0441:0001:00C00000: ZDF\r\n"
                                                        "Alle\r\n\t2EE3:0441:0001:00C00000: Das Erste\r\n");
    run.go(mail(block()));
    ASSERT_EQ(run.log, QStringList{Sent});
    EXPECT_EQ(run.target.list.entries().at(0).service, QStringLiteral("1:0:1:2EE3:0441:0001:00C00000:0:0:0:"));
    EXPECT_EQ(run.target.shown, QList<qsizetype>{3});
}

// Every configured code here fails `securityCodeUsable`, either too short or containing blanks.
// The mail carries that same code, so no mismatch is involved.
TEST(MailTransferToTimer, WithoutAUsableCodeNothingHappensAndTheHintIsLoggedOncePerRun)
{
    const QString codes[] = {QString(), QStringLiteral("XYZ"), QStringLiteral("4711"), QStringLiteral("1234567"),
                             QStringLiteral("4711 0815 x")};
    for (const QString &configured : codes) {
        SCOPED_TRACE(configured.toStdString());
        CommandRun run;
        // The mail carries exactly the configured code, so only the code's own quality decides.
        const QStringList lines = replaced(mail(block()), 1, QStringLiteral("Code:") + configured);
        // Two runs share one memory. The hint appears once across both runs, and nothing else is
        // logged.
        run.go(lines, configured);
        run.go(lines, configured);
        ASSERT_EQ(run.log.size(), 1) << "once per run";
        EXPECT_EQ(run.log.at(0), unusableCodeHint());
        EXPECT_TRUE(run.log.at(0).contains(QStringLiteral("Securecode"))) << "says what to set";
        EXPECT_TRUE(run.log.at(0).contains(QStringLiteral("++ Config ++"))) << "and where";
        EXPECT_EQ(run.target.reads + run.target.loads, 0);
        EXPECT_EQ(run.target.list.size(), 1);
        EXPECT_TRUE(run.target.sent.isEmpty());
    }
}

// The check for the channel file comes before both the read from the box and the load of the
// settings.
TEST(MailTransferToTimer, MissingChannelSettingsStopsBeforeTheBoxIsAsked)
{
    CommandRun run;
    run.target.settingsExist = false;
    run.go(mail(block()));
    EXPECT_EQ(run.log, QStringList{QStringLiteral("Fehler Mail2BoxTimer ! Datei -> BVSettins.set <- nicht vorhanden. "
                                                  "Bitte -Service- neu ertellen ! - Abbruch!-  ")});
    EXPECT_EQ(run.target.reads, 0);
    EXPECT_EQ(run.target.loads, 0);
}

// An empty body produces no log line at all, not even an error.
TEST(MailTransferToTimer, EmptyBodyDoesNothingAtAll)
{
    CommandRun run;
    run.go({});
    EXPECT_TRUE(run.log.isEmpty());
    EXPECT_EQ(run.target.reads, 0);
}

// The mail's code has blanks that the configured code lacks, and the sender key is in lower case;
// both still match. The description is cut to its first 32 characters and its tab becomes a blank.
TEST(MailTransferToTimer, CodeWithBlanksMatchesAndDescriptionIsCutAndCleaned)
{
    CommandRun run;
    // 40 characters, with a tab and an umlaut inside the first 32.
    const QString desc = QStringLiteral("Der große\tFilm am Abend mit Überlänge und Extras");
    run.go(replaced(mail(block(QStringLiteral("2eef:0441:0001:"), desc)), 1, QStringLiteral("Code: 47 11-08 15")));
    ASSERT_EQ(run.log, QStringList{Sent});
    const TimerEntry &e = run.target.list.entries().at(0);
    EXPECT_EQ(fileTextToDisplay(e.description), desc.left(32).replace(QLatin1Char('\t'), QLatin1Char(' ')) +
                                                     QStringLiteral(" **by Boxvisor**"));
    EXPECT_EQ(e.service, QStringLiteral("1:0:1:2EEF:0441:0001:00C00000:0:0:0:"));
    // The file keeps its line structure: six lines per timer plus the name line.
    EXPECT_EQ(run.target.sent.at(0).count("\r\n"), 7);
}

// The 31 letters fill positions 0 to 30. The emoji takes positions 31 and 32, so a cut at 32 would
// split it. The emoji is dropped, and the `b` behind it falls outside the cut.
TEST(MailTransferToTimer, DescriptionCutKeepsACharacterAtTheCutWholeOrLeavesItOut)
{
    const QString head = QString(31, QLatin1Char('a'));
    const QString emoji = QStringLiteral("\U0001F3AC"); // two UTF-16 units across the cut
    CommandRun run;
    run.go(mail(block(QStringLiteral("2EE3:0441:0001:"), head + emoji + QStringLiteral("b"))));
    ASSERT_EQ(run.log, QStringList{Sent});
    EXPECT_EQ(fileTextToDisplay(run.target.list.entries().at(0).description), head + QStringLiteral(" **by Boxvisor**"));
}

// Three oversized mails: 3000 Begin lines, one line of 200000 characters, and 100000 code lines.
// Each gets the size error before any read from the box.
TEST(MailTransferToTimer, HostileMailIsRefusedBeforeTheBoxIsAsked)
{
    QStringList manyBlocks;
    for (int i = 0; i < 3000; ++i)
        manyBlocks += QStringLiteral("Begin");
    const QStringList cases[] = {mail(manyBlocks), mail(block(), {QString(200000, QLatin1Char('x'))}),
                                 QStringList(100000, QStringLiteral("Code:") + Code)};
    for (const QStringList &lines : cases) {
        CommandRun run;
        run.go(lines);
        ASSERT_EQ(run.log.size(), 1);
        EXPECT_TRUE(run.log.at(0).startsWith(QStringLiteral("Fehler Mail2BoxTimer ! Mail zu groß"))) << run.log.at(0).toStdString();
        EXPECT_EQ(run.target.reads, 0);
        EXPECT_EQ(run.target.list.size(), 1);
    }
}

TEST(CharacterCut, NeverSplitsACharacter)
{
    const struct
    {
        const char *name;
        QString text;
        qsizetype max;
        QString expected;
    } cases[] = {
        {"ShortTextStays", QStringLiteral("abc"), 32, QStringLiteral("abc")},
        {"PlainCut", QStringLiteral("abcdef"), 4, QStringLiteral("abcd")},
        {"PairAcrossTheCut", QStringLiteral("ab\U0001F600c"), 3, QStringLiteral("ab")},
        {"PairBeforeTheCut", QStringLiteral("ab\U0001F600c"), 4, QStringLiteral("ab\U0001F600")},
        {"CombiningMarkAfterTheCut", QStringLiteral("abe\u0301f"), 3, QStringLiteral("ab")},
        {"PairAtTheStart", QStringLiteral("\U0001F600"), 1, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cutAtCharacterBoundary(c.text, c.max), c.expected);
    }
}

// The nodes are: 0 ARD, 1 Das Erste, 2 ZDF Gruppe, 3 ZDF. Bouquet names and an empty key find
// nothing. A found entry must be the node at the index it reports.
TEST(ChannelByKey, FindsChannelsWithTheirNodeAndNeverABouquet)
{
    const ChannelSettings settings = ChannelSettings::fromFileData(
        "ARD\r\n\t2EE3:0441:0001:00C00000: Das Erste\r\nZDF Gruppe\r\n\t2EEF:0441:0001:00C00000: ZDF\r\n");
    const struct
    {
        const char *key;
        std::optional<qsizetype> node;
    } cases[] = {{"2EE3:0441:0001:", 1}, {"2EEF:0441:0001:", 3}, {"ARD", std::nullopt}, {"ZDF", std::nullopt},
                 {"", std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const std::optional<ChannelNode> found = channelByKey(settings, QLatin1String(c.key));
        ASSERT_EQ(found.has_value(), c.node.has_value());
        if (found) {
            EXPECT_EQ(found->node, *c.node);
            EXPECT_EQ(settings.nodesInOrder().at(found->node), found->entry);
        }
    }
}

// Eight characters is the shortest usable code. A blank makes a code unusable, as `1234 5678`
// shows despite its nine characters.
TEST(SecurityCode, UsableOnlyWhenLongAndOwn)
{
    const struct
    {
        const char *code;
        bool usable;
    } cases[] = {{"", false},        {"XYZ", false},     {"1234567", false}, {"12345678", true},
                 {"1234 5678", false}, {"Geheim!2026", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(securityCodeUsable(QString::fromUtf8(c.code)), c.usable);
    }
    // The default value in `ConfigSettings` must not work as a code.
    EXPECT_FALSE(securityCodeUsable(ConfigSettings().edtSecurecode)) << "the settings' placeholder";
}

// Commas, semicolons and blanks all separate entries, and an empty entry at the end is ignored.
// Matching ignores case, and an empty list allows any sender. In the log text the CR and LF each
// become a blank.
TEST(AllowedSenders, ListIsReadLeniently)
{
    const QStringList list = senderList(QStringLiteral(" a@b.de, C@D.org;e@f.net  g@h.com ,"));
    EXPECT_EQ(list, (QStringList{"a@b.de", "C@D.org", "e@f.net", "g@h.com"}));
    EXPECT_TRUE(senderList(QStringLiteral("  ")).isEmpty());

    EXPECT_TRUE(senderAllowed(QStringLiteral("c@d.ORG"), list));
    EXPECT_FALSE(senderAllowed(QStringLiteral("x@d.org"), list));
    EXPECT_FALSE(senderAllowed(QString(), list));
    EXPECT_TRUE(senderAllowed(QStringLiteral("x@d.org"), {})) << "no list: any sender";
    EXPECT_EQ(refusedSenderLog(QStringLiteral("x@y.z\r\nFake")),
              QStringLiteral("Mail2BoxTimer-Mail von x@y.z  Fake ignoriert: Absender nicht erlaubt !  "));
}

// The text uses a decimal comma, drops a zero fraction, and keeps up to 15 significant digits, as
// the cases show.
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

// Only whole, case-equal codes match, and an empty configured code never matches, not even an
// empty one.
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

// With `today` set to 12 December 2026, the two-digit year 76 becomes 2076 and 77 becomes 1977.
// Dates that do not exist, an incomplete date, trailing text, a five-digit year and plain words
// give no date. The US locale reads the month first.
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

// Hours run from 0 to 23, so `24:00` fails. Seconds are optional and a leading blank is allowed. A
// point separator, a bare hour or more than three fields give no time.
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

// CR LF, LF and a lone CR all end a line. A final line ending adds no empty line, but empty lines
// between endings are kept.
TEST(BodyLines, SplitsLikeTheBodyView)
{
    EXPECT_EQ(bodyLines(QString()), QStringList());
    EXPECT_EQ(bodyLines(QStringLiteral("a\r\nb\nc\rd")), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(bodyLines(QStringLiteral("a\r\n")), QStringList{"a"});
    EXPECT_EQ(bodyLines(QStringLiteral("\r\n\r\n")), (QStringList{"", ""}));
}

} // namespace
