/*
 * Checks the reader of the monthly guide text files against fixture files, generated months and
 * damaged bytes. Each test calls loadGuides or readGuideData for one date and compares the
 * PlannerProgramme items and the skipped-entry messages that come back; small helpers turn "hh:mm"
 * strings and minute counts into seconds. One test rebuilds the expected items with readByPasses,
 * a separate reader that scans the decoded lines once per column, and demands the same list from
 * the single read. Fixtures come from the planner folder of the test fixture directory, and files
 * written by a test go into a QTemporaryDir that is removed when it goes out of scope.
 */
#include "planner/guide_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <random>

#include "common/windows1252.h"
#include "planner/guide_generator.h"
#include "support/test_paths.h"

namespace {

using namespace Qt::Literals::StringLiterals;

// Every load of fixture data in this file reads from this folder.
QString fixtures()
{
    return testpaths::fixturesDir() + u"/planner"_s;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // EXPECT rather than ASSERT: on a failed open the helper still returns, with an empty array,
    // and the test goes on to fail on the content.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // ASSERT_TRUE in a void helper returns only from the helper, so the calling test keeps running
    // after a failed open; the failure is still recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// One expected programme: column position, start as "hh:mm", length in minutes and a UTF-8 title.
struct Expected
{
    int position;
    const char *start;
    int durationMinutes;
    const char *title;
};

// Seconds since midnight, e.g. "20:15" gives 20 * 3600 + 15 * 60 = 72900.
int seconds(const char *clock)
{
    const QTime t = QTime::fromString(QString::fromLatin1(clock), u"hh:mm"_s);
    return t.msecsSinceStartOfDay() / 1000;
}

void expectItems(const QList<PlannerProgramme> &items, std::initializer_list<Expected> expected)
{
    // The size is asserted first, so the loop below never reads past the end of items.
    ASSERT_EQ(items.size(), qsizetype(expected.size()));
    qsizetype i = 0;
    for (const Expected &e : expected) {
        const PlannerProgramme &item = items.at(i++);
        SCOPED_TRACE(e.title);
        EXPECT_EQ(item.position, e.position);
        EXPECT_EQ(item.startSeconds, seconds(e.start));
        // Minutes are compared as seconds, e.g. 178 minutes is 10680.
        EXPECT_EQ(item.durationSeconds, e.durationMinutes * 60);
        // The titles hold umlauts written as UTF-8, so they are decoded with fromUtf8 and not
        // fromLatin1.
        EXPECT_EQ(item.title, QString::fromUtf8(e.title));
    }
}

// Items in pass order: column 0, 1, 2, ... of the movie guide, then 13 and 1 of the erotic one.
TEST(GuideReader, ReadsTheDayOfBothFilesIntoTheirColumns)
{
    QList<int> progress;
    // Every progress value passed to the callback is recorded, so the first and last can be
    // checked below.
    const GuideLoad load = loadGuides(fixtures(), QDate(2003, 7, 5), [&](int p) { progress.append(p); });
    EXPECT_EQ(load.stop, GuideLoadStop::Done);
    expectItems(load.read.items, {
                                     {0, "18:00", 90, "Shrek - Der tollkühne Held"},
                                     {1, "20:15", 178, "Der Herr der Ringe - Die Gefährten"},
                                     {1, "23:40", 110, "Spätfilm über Mitternacht"},
                                     // the same heading an hour later; 23:40 would be 00:40 of the next day
                                     {2, "21:15", 178, "Der Herr der Ringe - Die Gefährten"},
                                     {4, "23:00", 45, "Nachtprogramm"},
                                     {11, "21:00", 90, "Tatort: Im Schatten"},
                                     {12, "22:15", 45, "Law & Order"},
                                     {13, "22:00", 90, "Heiße Grüße aus Paris"},
                                     {1, "23:15", 60, "Erotische Nächte"},
                                 });
    // The second item in pass order, column 1 at 20:15.
    const PlannerProgramme &first = load.read.items.at(1);
    // text() joins the title, a rule of 32 dashes and the description with newlines; the tag
    // inside the description is kept as it stands.
    EXPECT_EQ(first.text(), u"Der Herr der Ringe - Die Gefährten\n"_s + QString(32, u'-') +
                                u"\nFrodo bricht mit dem <b>Ring</b> nach Mordor auf."_s);
    // 20:15 plus 178 minutes gives the end of 23:13 shown in the hint.
    EXPECT_EQ(first.hint(), u"20:15 - 23:13 Der Herr der Ringe - Die Gefährten"_s);
    EXPECT_EQ(progress.front(), 0);
    // The reported progress starts at 0 and ends at 16.
    EXPECT_EQ(progress.back(), 16);
}

TEST(GuideReader, ProgrammePastMidnightEndsTheDayButKeepsItsRealEnd)
{
    const GuideLoad load = loadGuides(fixtures(), QDate(2003, 7, 5));
    // The third item, column 1 at 23:40 for 110 minutes, which ends at 01:30 of the next day.
    const PlannerProgramme &late = load.read.items.at(2);
    ASSERT_EQ(late.title, u"Spätfilm über Mitternacht"_s);
    // The end on the day is cut to midnight, while captionText still shows the real end of 01:30.
    EXPECT_EQ(late.endOnDay(), SecondsPerDay);
    EXPECT_EQ(late.captionText(), u"23:40 - 01:30 "_s);
}

TEST(GuideReader, UnreadableTimesSkipOnlyTheirProgrammeAndAreNamed)
{
    const GuideLoad load = loadGuides(fixtures(), QDate(2003, 7, 5));
    // Only two entries fail; every other programme of the files is still read, as the first test's
    // items show.
    ASSERT_EQ(load.read.skipped.size(), 2);
    EXPECT_TRUE(load.read.skipped.at(0).contains(u"Falsch getippte Startzeit"_s)) << load.read.skipped.at(0).toStdString();
    EXPECT_TRUE(load.read.skipped.at(0).contains(u"2O:15"_s));
    // A message starts with the file name and the line, then carries the title and the text that
    // could not be read.
    EXPECT_TRUE(load.read.skipped.at(0).startsWith(u"mguide_d_s_07_03.txt Zeile 32 "_s)) << load.read.skipped.at(0).toStdString();
    EXPECT_TRUE(load.read.skipped.at(1).contains(u"Ohne Längenangabe"_s));
    EXPECT_TRUE(load.read.skipped.at(1).contains(u"\"Länge: \" fehlt"_s));
    // The combined message must hold every skipped entry in full.
    const QString message = skippedProgrammesMessage(load.read.skipped);
    EXPECT_TRUE(message.contains(load.read.skipped.at(0)) && message.contains(load.read.skipped.at(1)));
}

TEST(GuideReader, UtfEightFilesReadLikeWindows1252Ones)
{
    QTemporaryDir dir;
    for (const QString &name : {u"mguide_d_s_07_03.txt"_s, u"eguide_d_s_07_03.txt"_s})
        writeAll(dir.filePath(name), decodeCp1252(readAll(fixtures() + u'/' + name)).toUtf8());
    const GuideLoad utf8 = loadGuides(dir.path(), QDate(2003, 7, 5));
    const GuideLoad cp1252 = loadGuides(fixtures(), QDate(2003, 7, 5));
    EXPECT_EQ(utf8.read.items, cp1252.read.items);
    EXPECT_EQ(utf8.read.skipped, cp1252.read.skipped);
}

TEST(GuideReader, OtherDaysOfTheMonthComeFromTheSameFiles)
{
    // The day is picked out of the month's file by its date; July 6 reads the same files as July 5
    // and finds one programme.
    const GuideLoad load = loadGuides(fixtures(), QDate(2003, 7, 6));
    expectItems(load.read.items, {{9, "09:00", 95, "Der Förster vom Silberwald"}});
}

TEST(GuideReader, MissingOrUnreadableFilesStopAndKeepWhatWasRead)
{
    QTemporaryDir dir;
    const QDate day(2003, 7, 5);
    // In an empty folder the movie file is looked for first, so the stop names it.
    EXPECT_EQ(loadGuides(dir.path(), day).stop, GuideLoadStop::MovieMissing);

    QFile::copy(fixtures() + u"/mguide_d_s_07_03.txt"_s, dir.filePath(u"mguide_d_s_07_03.txt"_s));
    const GuideLoad movieOnly = loadGuides(dir.path(), day);
    EXPECT_EQ(movieOnly.stop, GuideLoadStop::EroticMissing);
    // The items read before the stop are kept: the seven movie-file items of the first test.
    EXPECT_EQ(movieOnly.read.items.size(), 7);

    // A folder in the file's place exists but cannot be read as a file.
    QDir(dir.path()).mkdir(u"eguide_d_s_07_03.txt"_s);
    // The path exists, so the stop reports an unreadable file rather than a missing one.
    EXPECT_EQ(loadGuides(dir.path(), day).stop, GuideLoadStop::EroticUnreadable);
    // Another month looks for other files.
    EXPECT_EQ(loadGuides(dir.path(), QDate(2003, 8, 5)).stop, GuideLoadStop::MovieMissing);
    // The month is written with two digits in the middle of the name, e.g. 12 gives "_12_".
    EXPECT_EQ(guideFileName(GuideFile::Erotic, 12), u"eguide_d_s_12_03.txt"_s);

    // The message has three lines separated by CRLF.
    EXPECT_EQ(missingGuideMessage(GuideFile::Erotic).split(u"\r\n"_s).size(), 3);
}

// The reading as it used to be done: every column a pass of its own over the decoded lines.
QList<PlannerProgramme> readByPasses(const QByteArray &data, GuideFile file, QDate date)
{
    // Bytes that are valid UTF-8 are read as UTF-8 and anything else as Windows-1252, the same
    // choice the encoding test above expects of the reader.
    const QString text = QByteArrayView(data).isValidUtf8() ? QString::fromUtf8(data) : decodeCp1252(data);
    QStringList lines = text.split(u'\n');
    // A trailing newline leaves an empty last element, which is dropped; the loop below strips the
    // '\r' of CRLF line ends.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    // Past the end lineAt gives an empty string, so a block cut short reads as empty lines instead
    // of going out of range.
    const auto lineAt = [&lines](qsizetype i) { return i < lines.size() ? lines.at(i) : QString(); };
    // An unreadable clock gives -1, which makes the programme be skipped below.
    const auto clock = [](const QString &t) {
        const QTime time = QTime::fromString(t.trimmed(), u"hh:mm"_s);
        return time.isValid() ? time.msecsSinceStartOfDay() / 1000 : -1;
    };
    // The day as "dd.MM", e.g. "05.07" for July 5, compared with the date in the heading line.
    const QString day = date.toString(u"dd.MM"_s);

    QList<PlannerProgramme> items;
    // Each pass of the requested file scans the whole file again for its own heading.
    for (const GuidePass &pass : guidePasses()) {
        if (pass.file != file)
            continue;
        const QString heading = QString::fromLatin1(pass.heading);
        qsizetype i = 0;
        while (i < lines.size()) {
            const QString line = lines.at(i++);
            if (!line.contains(heading))
                continue;
            // block is the line after the heading: the title is there, the length line one below
            // and the description five below.
            const qsizetype block = i;
            // Any matched heading skips the next six lines, whether or not its date fits, so a
            // block's own text is never scanned as a heading.
            i += 6;
            // The date is the five characters that start two after the first colon, e.g. "...:
            // 05.07/20:15" gives "05.07".
            if (line.mid(line.indexOf(u':') + 2, 5) != day)
                continue;
            const QString lengthLine = lineAt(block + 1);
            // The length clock is read starting eight characters after the start of the label,
            // e.g. "01:30" gives 5400 seconds.
            const qsizetype label = lengthLine.indexOf(u"Länge: "_s);
            // The start is the five characters after the '/', e.g. "20:15" gives 72900.
            const int start = clock(line.mid(line.indexOf(u'/') + 1, 5));
            const int length = label < 0 ? -1 : clock(lengthLine.mid(label + 8, 5));
            // A start moved by the pass's shift to midnight or later belongs to the next day and
            // is dropped: 23:40 shifted by an hour would be 00:40.
            if (start < 0 || length < 0 || start + pass.shiftHours * 3600 >= SecondsPerDay)
                continue;
            // The stored start includes the shift.
            items.append(PlannerProgramme{pass.position, start + pass.shiftHours * 3600, length,
                                          lineAt(block), lineAt(block + 5)});
        }
    }
    return items;
}

TEST(GuideReader, OneReadGivesTheItemsOfThePassesOnAGeneratedMonth)
{
    const QDate month(2003, 7, 1);
    for (const bool erotic : {false, true}) {
        // One generated month per file kind; the single read and the pass-by-pass read get the
        // same bytes.
        const QByteArray data = guidegen::guideMonth(erotic, month, 14, 0.08, erotic ? 7 : 3);
        // The first, a middle and the last day of the month.
        for (const int day : {1, 14, 31}) {
            SCOPED_TRACE(testing::Message() << (erotic ? "erotic" : "movie") << " day " << day);
            const QDate date(2003, 7, day);
            GuideReadResult result;
            readGuideData(data, erotic ? GuideFile::Erotic : GuideFile::Movie, date, u"g"_s, result);
            const QList<PlannerProgramme> expected =
                readByPasses(data, erotic ? GuideFile::Erotic : GuideFile::Movie, date);
            // Enough items that the comparison is not trivial, and some entries of the generated
            // data are skipped, so skipping is exercised as well.
            EXPECT_GT(expected.size(), erotic ? 20 : 120);
            EXPECT_FALSE(result.skipped.isEmpty());
            // The single read must give the passes' items in the same order.
            EXPECT_EQ(result.items, expected);
        }
    }
}

// Cut, flipped and repeated bytes of the real layout: the reader returns items or skips, never
// reads past its data, and every item it returns lies on the day.
TEST(GuideReader, DamagedFilesNeverCrashOrGiveItemsOffTheDay)
{
    const QByteArray original = readAll(fixtures() + u"/mguide_d_s_07_03.txt"_s);
    // A fixed seed makes the damaged variants the same on every run.
    std::mt19937 random(42);
    std::vector<QByteArray> variants;
    // Every prefix of the file in steps of seven bytes, starting with the empty one.
    for (qsizetype cut = 0; cut < original.size(); cut += 7)
        variants.push_back(original.left(cut));
    for (int n = 0; n < 300; ++n) {
        QByteArray flipped = original;
        // Four single-bit flips per copy, at random positions.
        for (int k = 0; k < 4; ++k)
            flipped[random() % flipped.size()] ^= char(1 << (random() % 8));
        variants.push_back(flipped);
    }
    // A long run of one letter, then short hand-made inputs that end right after a heading or
    // inside a block.
    variants.push_back(QByteArray(100000, 'P'));
    variants.push_back(QByteArray("PREMIERE 1:"));
    variants.push_back(QByteArray("PREMIERE 1: 05.07 /\r\n\r\n\xE4nge: "));
    variants.push_back(QByteArray("\xC3\xA4PREMIERE 1: 05.07/20:15\nT\nL\xC3\xA4nge: \xC3\xA4" "01:00"));
    for (const QByteArray &data : variants) {
        GuideReadResult result;
        readGuideData(data, GuideFile::Movie, QDate(2003, 7, 5), u"m"_s, result);
        // Only the returned items are checked here; a crash or a read past the data fails the run
        // outright.
        for (const PlannerProgramme &item : result.items) {
            EXPECT_GE(item.startSeconds, 0);
            EXPECT_LT(item.startSeconds, SecondsPerDay);
            EXPECT_GE(item.durationSeconds, 0);
        }
    }
}

} // namespace
