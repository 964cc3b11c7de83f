/*
 * Checks how TimerList reads and writes the box's timer.epl records, how its rows and grid cells
 * behave, and the helpers it relies on: type-to-mode names, service reference building and display
 * text conversion. Parsing goes through appendFromFileData and writing through toFileData. Most
 * cases parse the written bytes again, so a round trip must keep every entry. The golden cases
 * come from goldens::TimerGoldens, so a new row there adds a test entry here. Expected texts are
 * file bytes held as Latin-1 code points, so fields are compared through QString::fromLatin1.
 */
#include "timers/timer_list.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "common/error.h"
#include "golden_expect.h"
#include "test_files.h"

namespace {

// Expected field texts of one parsed entry; the entry number is not compared.
struct Fields
{
    const char *service;
    const char *lead;
    const char *description; // Latin-1 held bytes
    const char *eventId;
    const char *type;
    const char *timeBegin;
    const char *duration;
};

// Every field has its own nonfatal check, so one mismatch still reports the others.
void expectFields(const TimerEntry &e, const Fields &f)
{
    EXPECT_EQ(e.service, QString::fromLatin1(f.service));
    EXPECT_EQ(e.descriptionLead, QString::fromLatin1(f.lead));
    EXPECT_EQ(e.description, QString::fromLatin1(f.description));
    EXPECT_EQ(e.eventId, QString::fromLatin1(f.eventId));
    EXPECT_EQ(e.type, QString::fromLatin1(f.type));
    EXPECT_EQ(e.timeBegin, QString::fromLatin1(f.timeBegin));
    EXPECT_EQ(e.duration, QString::fromLatin1(f.duration));
}

// Starts from an empty list, so the result holds only the entries read from data.
TimerList parse(const QByteArray &data)
{
    TimerList list;
    list.appendFromFileData(data);
    return list;
}

} // namespace

// One test entry per box-written timer file.
class TimerGoldenFile : public ::testing::TestWithParam<goldens::TimerGolden>
{
};

// The field dump and the written-back file are both compared with goldens that make_goldens builds
// from the same fixture. A fixture that parses to nothing stops the test before either comparison.
TEST_P(TimerGoldenFile, ReadsAndWritesAsItsGoldenFiles)
{
    const goldens::TimerGolden &g = GetParam();
    const TimerList list = parse(readBytes(goldenPath(g.timerFile)));
    ASSERT_FALSE(list.isEmpty());
    expectGolden(goldens::timerEntriesText(list), g.entries);
    expectGolden(list.toFileData(), g.written);
}

// The test entry name comes from the timer file path through testfiles::caseName, so each table
// row shows under its fixture's name.
INSTANTIATE_TEST_SUITE_P(BoxWritten, TimerGoldenFile, ::testing::ValuesIn(goldens::TimerGoldens),
                         [](const auto &info) {
                             return testfiles::caseName(QLatin1String(info.param.timerFile));
                         });

TEST(TimerListFile, BoxWrittenFileWrittenBackKeepsEveryField)
{
    const QByteArray original = readBytes(timersFixture(QStringLiteral("box_timer.epl")));
    const TimerList list = parse(original);
    const QByteArray written = list.toFileData();

    // The written file starts with the header line, and every LF in it belongs to a CRLF pair;
    // that is what the equal counts mean.
    EXPECT_TRUE(written.startsWith("#NAME Timerlist\r\n"));
    EXPECT_EQ(written.count("\r\n"), written.count('\n'));
    EXPECT_EQ(parse(written).entries(), list.entries());
    // Every line of the six fields the box wrote comes back byte for byte, in record order.
    qsizetype from = 0;
    for (const QByteArray &line : original.split('\n')) {
        // The CR is dropped before matching, so the check holds whether the box file uses LF or
        // CRLF; the written file always has CRLF.
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        // Header, #LAST_ACTIVATION and blank lines are skipped; the written layout holds only the
        // #NAME line and the six record keys.
        if (l.startsWith("#NAME") || l.startsWith("#LAST_ACTIVATION") || l.isEmpty())
            continue;
        // from only moves forward, so each kept line must appear at or after the previous match,
        // which checks order as well as presence.
        const qsizetype at = written.indexOf(QByteArray(l + "\r\n"), from);
        EXPECT_GE(at, 0) << "line lost: " << l.toStdString();
        if (at >= 0)
            from = at;
    }
}

TEST(TimerListFile, WritesTheProgramsLayoutExactly)
{
    TimerList list;
    // On an empty list appendNew yields event id 1, type 44 and a '/' lead, as the expected bytes
    // show. The reference is written as 1:0:1:2ee3:0441:0001:c00000:0:0:0:.
    list.appendNew(QStringLiteral("NEW Item"), servicerefs::DefaultReference, QStringLiteral("1103915700"),
                   QStringLiteral("60"));
    // Fields that are empty, padded or not numeric are written as they stand, with no trimming or
    // checks. The description line gets a '/' in front, and the number 7 appears nowhere in the
    // file.
    TimerEntry odd;
    odd.number = QStringLiteral("7");
    odd.description = QString::fromLatin1(" padded \xe4 ");
    odd.service = QString();
    odd.eventId = QStringLiteral("x");
    odd.type = QStringLiteral("12");
    odd.timeBegin = QStringLiteral("not a number");
    odd.duration = QString();
    list.append(odd);

    EXPECT_EQ(list.toFileData(), QByteArray("#NAME Timerlist\r\n"
                                            "#SERVICE: 1:0:1:2ee3:0441:0001:c00000:0:0:0:\r\n"
                                            "#DESCRIPTION: /NEW Item\r\n"
                                            "#EVENT_ID 1\r\n"
                                            "#TYPE 44\r\n"
                                            "#TIME_BEGIN 1103915700\r\n"
                                            "#DURATION 60\r\n"
                                            "#SERVICE: \r\n"
                                            "#DESCRIPTION: / padded \xe4 \r\n"
                                            "#EVENT_ID x\r\n"
                                            "#TYPE 12\r\n"
                                            "#TIME_BEGIN not a number\r\n"
                                            "#DURATION \r\n"));
    // An empty list still writes the header line.
    EXPECT_EQ(TimerList().toFileData(), QByteArray("#NAME Timerlist\r\n"));
}

TEST(TimerListFile, IncompleteAndOddRecords)
{
    struct Case
    {
        const char *name;
        QByteArray file;
        std::vector<Fields> expected;
    };
    const Case cases[] = {
        {"MissingDescriptionGivesQuestionMarks",
         "#SERVICE: 1:0:1:a:b:c:d:0:0:0:\n#EVENT_ID 3\n#TYPE 44\n#TIME_BEGIN 100\n#DURATION 60\n",
         {{"1:0:1:a:b:c:d:0:0:0:", "/", "???", "3", "44", "100", "60"}}},
        {"MissingTypeGivesZero",
         "#SERVICE: r\n#DESCRIPTION: /x\n#EVENT_ID 3\n#TIME_BEGIN 100\n#DURATION 60\n",
         {{"r", "/", "x", "3", "0", "100", "60"}}},
        {"DescriptionWithoutSlashIsKeptWhole",
         "#SERVICE: r\n#DESCRIPTION: Spielfilm\n#TYPE 44\n",
         {{"r", "", "Spielfilm", "0", "44", "0", "0"}}},
        {"ShortRecordDoesNotHideTheNextOne",
         "#NAME Timerlist\r\n#SERVICE: a\r\n#DESCRIPTION: /first\r\n#SERVICE: b\r\n#DESCRIPTION: /second\r\n"
         "#EVENT_ID 2\r\n#TYPE 34\r\n#TIME_BEGIN 5\r\n#DURATION 6\r\n",
         {{"a", "/", "first", "0", "0", "0", "0"}, {"b", "/", "second", "2", "34", "5", "6"}}},
        {"FileEndsInsideARecord",
         "#SERVICE: a\r\n#DESCRIPTION: /cut",
         {{"a", "/", "cut", "0", "0", "0", "0"}}},
        {"KeysInsideADescriptionAreText",
         "#SERVICE: a\n#DESCRIPTION: /see #TYPE 99 and #SERVICE: x\n#TYPE 44\n",
         {{"a", "/", "see #TYPE 99 and #SERVICE: x", "0", "44", "0", "0"}}},
        {"FirstOfARepeatedKeyCounts",
         "#SERVICE: a\n#TYPE 44\n#TYPE 34\n",
         {{"a", "/", "???", "0", "44", "0", "0"}}},
        {"EightBitBytesPassThrough",
         "#SERVICE: a\n#DESCRIPTION: /\xe4\xf6\xfc \xc3\xa4\x01\xff\n",
         {{"a", "/", "\xe4\xf6\xfc \xc3\xa4\x01\xff", "0", "0", "0", "0"}}},
        {"NoRecords", "#NAME Timerlist\r\n\r\ngarbage\r\n", {}},
        {"EmptyFile", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TimerList list = parse(c.file);
        // ASSERT_EQ ends the whole test on a count mismatch, so the index loop never reads past
        // expected.
        ASSERT_EQ(list.size(), static_cast<int>(c.expected.size()));
        for (int i = 0; i < list.size(); ++i)
            expectFields(list.entries().at(i), c.expected.at(i));
        // Each case must also round-trip, defaults included: writing the parsed list and reading
        // it back gives the same entries.
        EXPECT_EQ(parse(list.toFileData()).entries(), list.entries());
    }
}

TEST(TimerListFile, LineBreaksInsideFieldsCannotStartARecord)
{
    TimerList list;
    // The description carries CRLF and LF, each followed by a record key; the service ends in a
    // lone CR and the start time in an LF.
    TimerEntry &e = list.appendNew(QStringLiteral("Film\r\n#SERVICE: 1:0:1:dead:1:1:0:0:0:0:\n#TYPE 34"),
                                   QStringLiteral("1:0:1:2ee3:441:1:c00000:0:0:0:\r"),
                                   QStringLiteral("100\n"), QStringLiteral("60"));
    e.descriptionLead = QStringLiteral("Das\nErste/");

    const QByteArray written = list.toFileData();
    // Each LF inside a field becomes a space and each CR stays, so no field starts a new line. For
    // example, '100\n' is written as '100 ', and the service's trailing CR shows up as CR CR LF.
    EXPECT_EQ(written,
              QByteArray("#NAME Timerlist\r\n"
                         "#SERVICE: 1:0:1:2ee3:441:1:c00000:0:0:0:\r\r\n"
                         "#DESCRIPTION: Das Erste/Film\r #SERVICE: 1:0:1:dead:1:1:0:0:0:0: #TYPE 34\r\n"
                         "#EVENT_ID 1\r\n"
                         "#TYPE 44\r\n"
                         "#TIME_BEGIN 100 \r\n"
                         "#DURATION 60\r\n"));
    // Reading back yields one record: the keys sit mid-line, so the type stays 44 rather than the
    // 34 that followed an LF.
    const TimerList back = parse(written);
    ASSERT_EQ(back.size(), 1);
    // The reader drops one CR before the LF, so the doubled CR returns the service with its own
    // trailing CR.
    EXPECT_EQ(back.entries().at(0).service, list.entries().at(0).service) << "a lone CR stays";
    EXPECT_EQ(back.entries().at(0).type, QStringLiteral("44"));
}

TEST(TimerListFile, MissingDescriptionIsWrittenAsQuestionMarks)
{
    const TimerList list = parse("#SERVICE: a\r\n#EVENT_ID 1\r\n");
    EXPECT_TRUE(list.toFileData().contains("\r\n#DESCRIPTION: /???\r\n"));
}

TEST(TimerListFile, SaveReplacesTheFileAndLoadReadsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("timer.epl"));
    // The target first holds 100000 bytes, far more than the new content. Comparing whole files
    // then shows that save replaces the file and leaves no old tail.
    testfiles::write(path, QByteArray(100000, 'x'));

    TimerList list = parse(readBytes(timersFixture(QStringLiteral("box_timer.epl"))));
    list.save(path);
    EXPECT_EQ(readBytes(path), list.toFileData());

    TimerList loaded;
    // The list already holds an entry, so equality after load shows that load replaces the list
    // rather than appending to it.
    loaded.appendNew(QStringLiteral("old"), QString(), QString(), QString());
    loaded.load(path);
    EXPECT_EQ(loaded.entries(), list.entries());

    // Saving into a missing folder throws FileError, and loading a missing file throws as well and
    // leaves the list unchanged.
    EXPECT_THROW(list.save(dir.filePath(QStringLiteral("missing/timer.epl"))), FileError);
    EXPECT_THROW(loaded.load(dir.filePath(QStringLiteral("nothing.epl"))), FileError);
    EXPECT_EQ(loaded.entries(), list.entries()) << "a failed load keeps the list";
    // Only timer.epl remains in the folder, so neither the good save nor the failed ones leave
    // extra files behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("timer.epl")});
}

TEST(TimerListRows, RemoveRowKeepsNumbersAndAppendNewNumbersByPosition)
{
    TimerList list;
    for (const char *name : {"a", "b", "c"})
        list.appendNew(QString::fromLatin1(name), QString(), QString(), QString());
    // Rows count from 1 here: removeRow(2) drops b, and the numbers left are 1 and 3, with no
    // renumbering.
    list.removeRow(2);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.entries().at(0).number, QStringLiteral("1"));
    EXPECT_EQ(list.entries().at(1).number, QStringLiteral("3"));
    // Rows 0 and 3 lie outside the two rows that are left, and neither call changes the size.
    list.removeRow(0);
    list.removeRow(3);
    EXPECT_EQ(list.size(), 2);

    // The new entry is numbered by position: with two entries it gets number and event id 3, even
    // though an entry numbered 3 already exists.
    const TimerEntry &added = list.appendNew(QStringLiteral("d"), QString(), QString(), QString());
    EXPECT_EQ(added.number, QStringLiteral("3"));
    EXPECT_EQ(added.eventId, QStringLiteral("3"));
    EXPECT_EQ(added.type, QStringLiteral("44"));
    EXPECT_EQ(added.descriptionLead, QStringLiteral("/"));
}

TEST(TimerListRows, CellsFollowTheGridColumns)
{
    EXPECT_EQ(TimerList::headerTexts(),
              (QStringList{QString(), QStringLiteral("Beschreibung"), QStringLiteral("SERVICE"),
                           QStringLiteral("EVENT ID "), QStringLiteral("TYPE"), QStringLiteral("Startzeit"),
                           QStringLiteral("Länge")}));
    TimerEntry e;
    // Column c gets the text c*11, so each field's value shows which column set it: 0 is the
    // number, 11 the description, 22 the service, up to 66 for the duration.
    for (int column = 0; column < TimerEntry::ColumnCount; ++column)
        e.setCell(column, QString::number(column * 11));
    EXPECT_EQ(e.number, QStringLiteral("0"));
    EXPECT_EQ(e.description, QStringLiteral("11"));
    EXPECT_EQ(e.service, QStringLiteral("22"));
    EXPECT_EQ(e.eventId, QStringLiteral("33"));
    EXPECT_EQ(e.type, QStringLiteral("44"));
    EXPECT_EQ(e.timeBegin, QStringLiteral("55"));
    EXPECT_EQ(e.duration, QStringLiteral("66"));
    for (int column = 0; column < TimerEntry::ColumnCount; ++column)
        EXPECT_EQ(e.cell(column), QString::number(column * 11));
    // Column 7, past the seven headers, reads as an empty string.
    EXPECT_EQ(e.cell(7), QString());
}

TEST(TimerTypes, ModesAndTypes)
{
    EXPECT_EQ(timertypes::modeNames(),
              (QStringList{QStringLiteral("???"), QStringLiteral("Aufnahme"), QStringLiteral("Umschalten"),
                           QStringLiteral("Ngrab"), QStringLiteral("Fertig")}));
    const std::pair<const char *, const char *> shown[] = {
        {"44", "Aufnahme"}, {"34", "Umschalten"}, {"131108", "Ngrab"}, {"268", "Fertig"},
        {"12", "???"},      {"0", "???"},         {"", "???"},         {" 44", "???"},
    };
    for (const auto &[type, mode] : shown)
        EXPECT_EQ(timertypes::modeForType(QString::fromLatin1(type)), QString::fromLatin1(mode)) << type;

    const std::pair<const char *, const char *> written[] = {
        {"???", "34"}, {"Aufnahme", "44"}, {"Umschalten", "34"}, {"Ngrab", "131108"}, {"Fertig", "268"},
    };
    for (const auto &[mode, type] : written)
        EXPECT_EQ(timertypes::typeForMode(QString::fromLatin1(mode)), QString::fromLatin1(type)) << mode;
    EXPECT_EQ(timertypes::typeForMode(QStringLiteral("select ...")), std::nullopt);
}

TEST(ServiceReference, ChannelKey)
{
    // The key is fields four to six, upper-cased and padded to four digits, so '2ee3:441:1' gives
    // 2EE3:0441:0001:. A longer field such as 12345 is kept whole, and missing fields become 0000.
    const std::pair<const char *, const char *> cases[] = {
        {"1:0:1:2ee3:441:1:c00000:0:0:0:", "2EE3:0441:0001:"},
        {"1:0:1:2EE3:0441:0001:00C00000:0:0:0:", "2EE3:0441:0001:"},
        {"1:0:1:2ee3:0441:0001:c00000:0:0:0:", "2EE3:0441:0001:"},
        {"1:0:1:12345:1:1:0:0:0:0:", "12345:0001:0001:"},
        {"1:0:1:", "0000:0000:0000:"},
        {"", "0000:0000:0000:"},
    };
    for (const auto &[reference, key] : cases)
        EXPECT_EQ(servicerefs::channelKey(QString::fromLatin1(reference)), QString::fromLatin1(key))
            << reference;
}

TEST(ServiceReference, ReplaceReferencePart)
{
    const QString part = QStringLiteral("2EE3:0441:0001:00C00000:");
    // The part replaces fields four to seven, and whatever follows is kept as is, even a file
    // path. For shorter references, '1:0:' gets the part in front of it, and '1:0:1:abc' keeps abc
    // after the part.
    const std::pair<const char *, const char *> cases[] = {
        {"1:0:1:2ee3:0441:0001:c00000:0:0:0:", "1:0:1:2EE3:0441:0001:00C00000:0:0:0:"},
        {"1:0:1:6dca:44d:1:c00000:0:0:0:/hdd/movie/x.ts",
         "1:0:1:2EE3:0441:0001:00C00000:0:0:0:/hdd/movie/x.ts"},
        {"", "2EE3:0441:0001:00C00000:"},
        {"1:0:", "2EE3:0441:0001:00C00000:1:0:"},
        {"1:0:1:abc", "1:0:1:2EE3:0441:0001:00C00000:abc"},
    };
    for (const auto &[reference, result] : cases)
        EXPECT_EQ(servicerefs::replaceReferencePart(QString::fromLatin1(reference), part),
                  QString::fromLatin1(result))
            << reference;
}

// A timer's reference keeps the entry's reference part as it stands, its namespace included.
TEST(ServiceReference, TimerReferenceKeepsTheEntrysOwnNamespace)
{
    // The entry's four fields go between 1:0:1: and 0:0:0: in the case they are written, namespace
    // included.
    EXPECT_EQ(servicerefs::fromChannelEntry(QStringLiteral("2EE3:0441:0001:00C00000: Das Erste")),
              QStringLiteral("1:0:1:2EE3:0441:0001:00C00000:0:0:0:"));
    EXPECT_EQ(servicerefs::fromChannelEntry(QStringLiteral("1B6E:2D50:013E:00820000: Rai 1")),
              QStringLiteral("1:0:1:1B6E:2D50:013E:00820000:0:0:0:"));
}

// The zap reference is built as the box writes it, with the entry's own namespace; an entry that
// carries none (a hand-edited or cut settings line) gets Astra's.
TEST(ServiceReference, BoxReferenceAsTheBoxWritesIt)
{
    const struct
    {
        const char *name;
        const char *entry;
        const char *reference;
    } cases[] = {
        {"Astra", "2EE3:0441:0001:00C00000: Das Erste", "1:0:1:2ee3:441:1:c00000:0:0:0:"},
        {"Hotbird", "1B6E:2D50:013E:00820000: Rai 1", "1:0:1:1b6e:2d50:13e:820000:0:0:0:"},
        {"Cable", "0064:0001:0085:FFFF0000: Kabelkanal", "1:0:1:64:1:85:ffff0000:0:0:0:"},
        {"Terrestrial", "0010:0002:2114:EEEE0000: ZDF", "1:0:1:10:2:2114:eeee0000:0:0:0:"},
        {"LowerCaseEntry", "6dca:044d:0001:00c00000: Das Erste", "1:0:1:6dca:44d:1:c00000:0:0:0:"},
        {"NoNamespace", "2EE3:0441:0001: Das Erste", "1:0:1:2ee3:441:1:c00000:0:0:0:"},
        {"NamespaceNotHex", "2EE3:0441:0001:00C0000X: Das Erste", "1:0:1:2ee3:441:1:c00000:0:0:0:"},
        {"ShortEntry", "2EE3:0441", "1:0:1:2ee3:441::c00000:0:0:0:"},
        {"Empty", "", "1:0:1::::c00000:0:0:0:"},
    };
    // Fields are lower-cased and lose leading zeros, so 0441 becomes 441 and 00C00000 becomes
    // c00000. A missing or non-hex namespace becomes c00000, and missing fields stay empty, as in
    // 1:0:1::::c00000.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(servicerefs::boxReference(QString::fromLatin1(c.entry)), QString::fromLatin1(c.reference));
    }
}

TEST(TimerText, DisplayConversion)
{
    // Bytes that form valid UTF-8 are decoded for display, so C3 9C becomes Ü; displayTextToFile
    // turns it back into those two bytes.
    const QString utf8Held = QString::fromLatin1("\xc3\x9c"
                                                 "ber");
    EXPECT_EQ(fileTextToDisplay(utf8Held), QStringLiteral("Über"));
    EXPECT_EQ(displayTextToFile(QStringLiteral("Über")), utf8Held);
    const QString latin1Held = QString::fromLatin1("\xdc"
                                                   "ber");
    // A lone DC byte is not valid UTF-8, so the text is shown unchanged.
    EXPECT_EQ(fileTextToDisplay(latin1Held), latin1Held);
    EXPECT_EQ(displayTextToFile(QStringLiteral("plain")), QStringLiteral("plain"));

    // A byte-order mark is text like any other: editing a description must not drop it.
    const QString bomHeld = QString::fromLatin1("\xef\xbb\xbf"
                                                "Tagesschau");
    EXPECT_EQ(fileTextToDisplay(bomHeld), QStringLiteral(u"\uFEFFTagesschau"));
    EXPECT_EQ(displayTextToFile(fileTextToDisplay(bomHeld)), bomHeld);
    TimerList list;
    // A description made only of the BOM bytes, with no space or slash after the key, must come
    // through parse, display and back byte for byte.
    list.appendFromFileData("#SERVICE:\n#DESCRIPTION:\xef\xbb\xbf");
    ASSERT_EQ(list.size(), 1);
    const QString edited = displayTextToFile(fileTextToDisplay(list.entries().first().description));
    EXPECT_EQ(edited, QString::fromLatin1("\xef\xbb\xbf"));
}
