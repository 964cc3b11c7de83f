/*
 * Checks reading of XMLTV guides: parsing time strings with numeric offsets or zone names into
 * UTC, reading channels and programmes from a fixture file or from bytes, matching guide channels
 * to box channels by display name, and cutting the programmes into one local day with
 * xmltvProgrammesOfDay. Each day test reads a guide, matches it against the bouquet from
 * boxChannels, then compares the hints or captions of the PlannerProgramme items the day yields in
 * the Berlin zone. Faults found while reading go into the guide's problems list and the read keeps
 * what it has; only a file that cannot be opened throws FileError.
 */
#include "planner/xmltv_reader.h"

#include <QFile>

#include <gtest/gtest.h>

#include "support/test_paths.h"
#include "timers/channel_settings.h"

namespace {

using namespace Qt::Literals::StringLiterals;

// Every day test uses this zone, with an offset of +0200 in summer and +0100 in winter.
const QTimeZone Berlin("Europe/Berlin");

QString week()
{
    return testpaths::fixturesDir() + u"/planner/week.xml"_s;
}

// The test below expects a column caption equal to the text after the colon with its leading
// space, and a timer channel equal to that name trimmed.
ChannelSettings boxChannels()
{
    ChannelSettings settings;
    settings.bouquets.append({u"Favoriten"_s,
                              {u"2EE3:0441:0001:00C00000: Das Erste"_s, u"2B66:0437:0001:00C00000: arte"_s,
                               u"2B5C:0437:0001:00C00000: ZDF"_s}});
    return settings;
}

TEST(XmltvReader, TimesWithAndWithoutOffset)
{
    // "+0200" puts 20:15 at 18:15 UTC and "-0130" puts it at 21:45; without an offset the time is
    // taken as UTC, and missing fields count as zero. A zone name gives one fixed offset, so EST
    // moves 20:15 to 01:15 of the next day. Unknown or ambiguous names, a two-digit offset, fields
    // out of range, digits other than ASCII ones and a wrong length all give an invalid time.
    const struct
    {
        const char *text;
        QDateTime utc; // invalid: not a time
    } cases[] = {
        {"20030705201500 +0200", QDateTime(QDate(2003, 7, 5), QTime(18, 15), QTimeZone::utc())},
        {"20030705201500 -0130", QDateTime(QDate(2003, 7, 5), QTime(21, 45), QTimeZone::utc())},
        {"200307052015", QDateTime(QDate(2003, 7, 5), QTime(20, 15), QTimeZone::utc())},
        {"20030705", QDateTime(QDate(2003, 7, 5), QTime(0, 0), QTimeZone::utc())},
        {"  20030705201530 +0000 ", QDateTime(QDate(2003, 7, 5), QTime(20, 15, 30), QTimeZone::utc())},
        {"2003-07-05 20:15", {}},
        {"20031305201500", {}},
        {"20030705251500", {}},
        {"20030705201500 +02", {}},
        // Zone names as grabbers write them, the format's own example first; each a fixed offset.
        {"20010829000500 BST", QDateTime(QDate(2001, 8, 28), QTime(23, 5), QTimeZone::utc())},
        {"20030705201500 CEST", QDateTime(QDate(2003, 7, 5), QTime(18, 15), QTimeZone::utc())},
        {"20030105201500 CET", QDateTime(QDate(2003, 1, 5), QTime(19, 15), QTimeZone::utc())},
        {"20030705201500 GMT", QDateTime(QDate(2003, 7, 5), QTime(20, 15), QTimeZone::utc())},
        {"20030705201500 utc", QDateTime(QDate(2003, 7, 5), QTime(20, 15), QTimeZone::utc())},
        {"20030705201500 EEST", QDateTime(QDate(2003, 7, 5), QTime(17, 15), QTimeZone::utc())},
        {"20030705201500 WET", QDateTime(QDate(2003, 7, 5), QTime(20, 15), QTimeZone::utc())},
        {"20030705201500 EST", QDateTime(QDate(2003, 7, 6), QTime(1, 15), QTimeZone::utc())},
        {"20030705201500 PDT", QDateTime(QDate(2003, 7, 6), QTime(3, 15), QTimeZone::utc())},
        {"20030705201500 XYZ", {}},
        {"20030705201500 IST", {}}, // India or Ireland: not guessed
        {"20030705201500 BST+1", {}},
        {"\u0662\u0660\u0660\u06630705201500 +0200", {}}, // Arabic-Indic digits in the year
        {"2003070520150", {}},
        {"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QDateTime parsed = parseXmltvTime(QString::fromUtf8(c.text));
        // Validity is compared first; only valid results are compared, converted to UTC, so the
        // zone the parser attaches does not matter.
        EXPECT_EQ(parsed.isValid(), c.utc.isValid());
        if (c.utc.isValid()) {
            EXPECT_EQ(parsed.toUTC(), c.utc);
        }
    }
}

TEST(XmltvReader, ReadsChannelsAndProgrammes)
{
    const XmltvGuide guide = readXmltvFile(week());
    // Four channels and eight programmes are read from the fixture.
    ASSERT_EQ(guide.channels.size(), 4);
    EXPECT_EQ(guide.channels.at(0).displayNames, (QStringList{u"ARD"_s, u"Das Erste"_s}));
    EXPECT_EQ(guide.programmes.size(), 8);
    const XmltvProgramme &tatort = guide.programmes.at(1);
    EXPECT_EQ(tatort.title, u"Tatort"_s);
    EXPECT_EQ(tatort.subTitle, u"Im Schatten"_s);
    // The escaped ampersand is decoded in the description.
    EXPECT_EQ(tatort.description, u"Kommissar Schimanski ermittelt & findet nichts."_s);
    // The broken start is reported with its line; everything else was read.
    ASSERT_EQ(guide.problems.size(), 1);
    EXPECT_TRUE(guide.problems.at(0).contains(u"Kaputte Zeit"_s)) << guide.problems.at(0).toStdString();
}

TEST(XmltvReader, ChannelsMatchTheBoxChannelsByName)
{
    // Only three of the four guide channels name a box channel.
    const QList<XmltvColumn> columns = matchXmltvChannels(readXmltvFile(week()), boxChannels());
    ASSERT_EQ(columns.size(), 3);
    // Guide order; the first display name that names a box channel wins, exactly, case counts.
    EXPECT_EQ(columns.at(0).channelId, u"daserste.de"_s);
    // The caption keeps the leading space of the box name; the timer channel is the name alone.
    EXPECT_EQ(columns.at(0).column, (PlannerColumn{u" Das Erste"_s, u"Das Erste"_s}));
    EXPECT_EQ(columns.at(1).column.timerChannel, u"ZDF"_s);
    EXPECT_EQ(columns.at(2).column.timerChannel, u"arte"_s);
}

TEST(XmltvReader, ProgrammesOfADayInLocalTime)
{
    const XmltvGuide guide = readXmltvFile(week());
    const QList<XmltvColumn> columns = matchXmltvChannels(guide, boxChannels());
    const QList<PlannerProgramme> items = xmltvProgrammesOfDay(guide, columns, QDate(2003, 7, 5), Berlin);
    const struct
    {
        int position;
        const char *caption;
        const char *title;
    } expected[] = {
        // 23:15 of the day before runs into this day, but starts on the day before.
        {0, "20:15 - 21:45 ", "Tatort"},
        {0, "23:30 - 01:10 ", "Nachtfilm"},
        {1, "20:00 - 21:00 ", "heute"},     // UTC
        {1, "21:00 - 22:00 ", "Ohne Ende angegeben"}, // no stop: until the next programme
        {1, "22:00 - 22:30 ", "Wetter"},
        {2, "22:59 - 23:59 ", "Le film"},   // +0100 in summer
    };
    ASSERT_EQ(items.size(), qsizetype(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(items.at(qsizetype(i)).position, expected[i].position);
        EXPECT_EQ(items.at(qsizetype(i)).captionText(), QString::fromLatin1(expected[i].caption));
        EXPECT_EQ(items.at(qsizetype(i)).title, QString::fromLatin1(expected[i].title));
    }
    // The programme from 23:30 to 01:10 keeps its full 100 minutes, while its end on the day is
    // cut to midnight.
    EXPECT_EQ(items.at(1).endOnDay(), SecondsPerDay);
    EXPECT_EQ(items.at(1).durationSeconds, 100 * 60);
    // The description is the sub-title and the description joined by a newline.
    EXPECT_EQ(items.at(0).description, u"Im Schatten\nKommissar Schimanski ermittelt & findet nichts."_s);
    // The next day starts with nothing of the day before.
    EXPECT_TRUE(xmltvProgrammesOfDay(guide, columns, QDate(2003, 7, 6), Berlin).isEmpty());
}

// Offsets other than the local one move programmes across midnight into the day before or after;
// on the days the clocks change, programmes still stand at the time the clock shows.
TEST(XmltvReader, OffsetsAcrossMidnightAndClockChangesGiveTheLocalDay)
{
    const XmltvGuide guide = readXmltv(QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<tv>
  <channel id="zdf.de"><display-name>ZDF</display-name></channel>
  <programme start="20030704223000 +0000" stop="20030705000000 +0000" channel="zdf.de"><title>UTC am Vortag</title></programme>
  <programme start="20030705213000 +0000" stop="20030705223000 +0000" channel="zdf.de"><title>Kurz vor Mitternacht</title></programme>
  <programme start="20030705221500 +0000" stop="20030705231500 +0000" channel="zdf.de"><title>UTC am Folgetag</title></programme>
  <programme start="20030705180000 -0500" stop="20030705190000 -0500" channel="zdf.de"><title>New York</title></programme>
  <programme start="20030330010000 +0100" stop="20030330040000 +0200" channel="zdf.de"><title>Uhr vor</title></programme>
  <programme start="20030330201500 +0200" stop="20030330214500 +0200" channel="zdf.de"><title>Sommerzeit</title></programme>
  <programme start="20031026201500 +0100" stop="20031026214500 +0100" channel="zdf.de"><title>Winterzeit</title></programme>
  <programme start="20031026233000 +0100" stop="99991231000000 +0000" channel="zdf.de"><title>Ohne Ende</title></programme>
</tv>)"));
    // Every time in this document is readable, so any problem here would make the comparisons
    // below meaningless.
    ASSERT_TRUE(guide.problems.isEmpty()) << guide.problems.join(u'\n').toStdString();
    const QList<XmltvColumn> columns = matchXmltvChannels(guide, boxChannels());
    ASSERT_EQ(columns.size(), 1);
    // 22:30 UTC of July 4 is 00:30 in Berlin on July 5; 21:30 UTC is 23:30 and ends at 00:30;
    // 22:15 UTC is 00:15 of July 6; 18:00 at -0500 is 23:00 UTC, 01:00 of July 6.
    const struct
    {
        QDate day;
        QStringList captions; // start, real end and title of the day's programmes
    } days[] = {
        {QDate(2003, 7, 4), {}},
        {QDate(2003, 7, 5), {u"00:30 - 02:00 UTC am Vortag"_s, u"23:30 - 00:30 Kurz vor Mitternacht"_s}},
        {QDate(2003, 7, 6), {u"00:15 - 01:15 UTC am Folgetag"_s, u"01:00 - 02:00 New York"_s}},
        // 02:00 became 03:00: two hours of real time that end at 04:00
        {QDate(2003, 3, 30), {u"01:00 - 04:00 Uhr vor"_s, u"20:15 - 21:45 Sommerzeit"_s}},
        {QDate(2003, 10, 26), {u"20:15 - 21:45 Winterzeit"_s, u"23:30 - 23:30 Ohne Ende"_s}},
    };
    for (const auto &d : days) {
        SCOPED_TRACE(d.day.toString(Qt::ISODate).toStdString());
        QStringList shown;
        for (const PlannerProgramme &item : xmltvProgrammesOfDay(guide, columns, d.day, Berlin)) {
            shown.append(item.hint());
            // Every item's end on the day stays at or before midnight, whatever its real end.
            EXPECT_LE(item.endOnDay(), SecondsPerDay);
        }
        EXPECT_EQ(shown, d.captions);
    }
    // 01:00 at +0100 and 04:00 at +0200 are 00:00 and 02:00 UTC: two hours of recording, though
    // the clock shows three.
    const QList<PlannerProgramme> spring = xmltvProgrammesOfDay(guide, columns, QDate(2003, 3, 30), Berlin);
    ASSERT_EQ(spring.size(), 2);
    EXPECT_EQ(spring.at(0).durationSeconds, 2 * 3600); // what a timer records
    EXPECT_EQ(spring.at(0).endOnDay(), 4 * 3600);      // where the planner ends it
    // A stop thousands of years on is cut to a week; the item ends with the day.
    const QList<PlannerProgramme> autumn = xmltvProgrammesOfDay(guide, columns, QDate(2003, 10, 26), Berlin);
    ASSERT_EQ(autumn.size(), 2);
    EXPECT_EQ(autumn.at(1).durationSeconds, 7 * SecondsPerDay);
    EXPECT_EQ(autumn.at(1).endOnDay(), SecondsPerDay);
}

// A channel's last programme may come without a stop: its <length> gives the end, and without
// one it is shown to the end of its day, never left out.
TEST(XmltvReader, LastProgrammeWithoutStopTakesItsLengthOrTheRestOfTheDay)
{
    const XmltvGuide guide = readXmltv(QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<tv>
  <channel id="ard"><display-name>Das Erste</display-name></channel>
  <channel id="zdf"><display-name>ZDF</display-name></channel>
  <channel id="arte"><display-name>arte</display-name></channel>
  <programme start="20030705180000 BST" channel="ard"><title>Davor</title></programme>
  <programme start="20030705201500 +0200" channel="ard"><title>Minuten</title><length units="minutes">90</length></programme>
  <programme start="20030705180000 +0200" stop="20030705190000 CEST" channel="zdf"><title>Mit Ende</title></programme>
  <programme start="20030705220000 +0200" channel="zdf"><title>Stunden</title><length units=" hours ">2</length></programme>
  <programme start="20030705120000 +0200" channel="arte"><title>Sekunden</title><length units="seconds">1800</length></programme>
  <programme start="20030705230000 +0200" channel="arte"><title>Ohne alles</title><length units="furlongs">3</length></programme>
</tv>)"));
    ASSERT_TRUE(guide.problems.isEmpty()) << guide.problems.join(u'\n').toStdString();
    QList<qint64> lengths;
    for (const XmltvProgramme &programme : guide.programmes)
        lengths.append(programme.lengthSeconds);
    // Minutes count 60 seconds and hours 3600, with spaces around the unit ignored; seconds count
    // as given; a missing length or an unknown unit gives 0.
    EXPECT_EQ(lengths, (QList<qint64>{0, 90 * 60, 0, 2 * 3600, 1800, 0}));
    const QList<XmltvColumn> columns = matchXmltvChannels(guide, boxChannels());
    // A programme followed by another ends where that one starts, length or not.
    QStringList shown;
    // 18:00 BST is 17:00 UTC, 19:00 in Berlin. The 90-minute programme ends at 21:45 and the
    // two-hour one at midnight; the 1800-second one runs on to 23:00 where the next starts, and
    // the one with an unknown unit runs to the end of its day.
    for (const PlannerProgramme &item : xmltvProgrammesOfDay(guide, columns, QDate(2003, 7, 5), Berlin))
        shown.append(item.hint());
    EXPECT_EQ(shown, (QStringList{u"19:00 - 20:15 Davor"_s, u"20:15 - 21:45 Minuten"_s,
                                  u"18:00 - 19:00 Mit Ende"_s, u"22:00 - 00:00 Stunden"_s, u"12:00 - 23:00 Sekunden"_s,
                                  u"23:00 - 00:00 Ohne alles"_s}));
}

TEST(XmltvReader, BrokenDocumentsKeepWhatCameBeforeTheFault)
{
    QFile f(week());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    // The fixture cut just before the programme starting 23:30 on July 5, then given an unfinished
    // start tag so the XML breaks at that point.
    const QByteArray cut = whole.left(whole.indexOf("<programme start=\"20030705233000"));
    const XmltvGuide partial = readXmltv(cut + "<programme start=\"2003");
    EXPECT_EQ(partial.programmes.size(), 2);
    ASSERT_FALSE(partial.problems.isEmpty());
    // The problem reported for the broken XML names its line.
    EXPECT_TRUE(partial.problems.last().contains(u"Zeile"_s));

    // Well-formed XML whose root is not a guide gives no programmes and exactly one problem.
    const XmltvGuide other = readXmltv(QByteArray("<?xml version=\"1.0\"?><html><body/></html>"));
    EXPECT_TRUE(other.programmes.isEmpty());
    EXPECT_EQ(other.problems.size(), 1);

    // Empty input, odd leading bytes, a programme without attributes and a channel without an id
    // whose name holds markup: none of them yields a programme.
    for (const QByteArray &junk : {QByteArray(), QByteArray("\xff\xfe<tv>"), QByteArray("<tv><programme/></tv>"),
                                   QByteArray("<tv><channel><display-name><b>x</b></display-name></channel></tv>")}) {
        const XmltvGuide guide = readXmltv(junk);
        EXPECT_TRUE(guide.programmes.isEmpty());
    }
    // Only a file that cannot be opened throws; faults in the content end up in problems.
    EXPECT_THROW(readXmltvFile(u"/nonexistent/guide.xml"_s), FileError);
}

} // namespace
