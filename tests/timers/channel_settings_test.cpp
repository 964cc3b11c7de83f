/*
 * Tests the channel-list layer: helpers that parse numbers and turn the box's name bytes into
 * entries, ServiceIndex lookups of service keys, readBouquets building ChannelSettings from a
 * bouquets file, the settings file's write and read, and CreateService producing the settings from
 * cached or downloaded box files. Real fixture files drive parameterised suites, and golden files
 * pin the exact output; one guard test makes sure every golden file in the folder is named by a
 * table. Each CreateService test gets a fresh temporary start folder and a box client whose calls
 * list shows whether the box was contacted.
 */
#include "timers/channel_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/error.h"
#include "common/text_lines.h"
#include "file_copy_box_client.h"
#include "golden_expect.h"
#include "receiver/enigma1_receiver.h"
#include "test_files.h"

namespace {

// Real services files; each becomes one RealServicesFile test entry.
const char *const RealServicesFiles[] = {
    "djgueto_ListaDeCanales/services",
    "djgueto_ListaDeCanales/services_org",
    "e2se-seeds_enigma_1/services",
};
// Real bouquets files; each becomes one RealBouquetsFile test entry.
const char *const RealBouquetsFiles[] = {
    "djgueto_ListaDeCanales/bouquets",
    "djgueto_ListaDeCanales/bouquets_org",
    "e2se-seeds_enigma_1/bouquets",
};

// The service records of a services file: key line and name line of each, in file order.
QList<std::pair<QByteArray, QByteArray>> serviceRecords(const QByteArray &services)
{
    // With no line reading exactly "services" the result is empty.
    QList<std::pair<QByteArray, QByteArray>> records;
    QList<QByteArray> lines = services.split('\n');
    const qsizetype start = lines.indexOf("services");
    if (start < 0)
        return records;
    // Each record spans three lines of which the first two are kept; i + 1 < size makes sure the
    // name line exists, and the loop also stops at the "end" line.
    for (qsizetype i = start + 1; i + 1 < lines.size() && lines.at(i) != "end"; i += 3)
        records.append({lines.at(i), lines.at(i + 1)});
    return records;
}

// A bouquets line as the box writes it from a services key line: sid:ns:tsid:onid:type.
QByteArray bouquetLine(const QByteArray &serviceKeyLine)
{
    // For "0001:00c00000:0001:0001:1:0" the last field goes and the result is
    // "0001:00c00000:0001:0001:1".
    QList<QByteArray> fields = serviceKeyLine.split(':');
    fields.removeLast(); // the service number
    return fields.join(':').toLower();
}

// The lookup key form used by this file: first 26 bytes, upper-cased, so
// "0001:00c00000:0001:0001:1" (25 bytes) becomes "0001:00C00000:0001:0001:1"; 26 bytes hold a key
// with a two-digit type such as "…:0001:25".
QByteArray upper26(const QByteArray &line)
{
    return line.left(26).toUpper();
}

// Sets up a start folder whose cache holds the given box files (null: missing).
struct StartDir
{
    // The folder layout is created at once, so a test can copy cache files into it before running
    // anything.
    StartDir()
    {
        EXPECT_TRUE(dir.isValid());
        folders.ensureExist();
    }
    // QFile::copy does not overwrite an existing file, so put() only succeeds on a path that is
    // still free.
    void put(const QString &file, const QString &source) { EXPECT_TRUE(QFile::copy(source, file)); }
    // The channel caches of a real box, as a download would leave them.
    void putCacheFiles()
    {
        put(folders.servicesFile(), enigmaFixture(QStringLiteral("djgueto_ListaDeCanales/services")));
        put(folders.bouquetsFile(), timersFixture(QStringLiteral("djgueto_bouquets")));
    }

    // dir is declared before folders, so the temporary folder already exists when folders is built
    // from its path.
    QTemporaryDir dir;
    TimerFolders folders{dir.path()};
};

} // namespace

// Accepted forms in the table: decimal with an optional sign, "$" or "0x" hex, surrounding blanks;
// rejected are empty text, trailing garbage, decimals, exponents, doubled signs, non-ASCII digits
// and values too large to fit.
TEST(ChannelText, IsNumber)
{
    const std::pair<const char *, bool> cases[] = {
        {"0", true},
        {"42", true},
        {"-7", true},
        {"$1F", true},
        {"0x1f", true},
        {" 5 ", true},
        {"+3", true},
        {"0x-5", false},
        {"-0x-80000000", false},
        {"", false},
        {"abc", false},
        {"12a", false},
        {"/", false},
        {"end", false},
        {"1.5", false},
        {"1e3", false},
        {"+-5", false},
        {"- 5", false},
        {"99999999999", false},
        {"$", false},
        {"0x", false},
        {"\xd9\xa3", false}, // an Arabic-Indic digit
        {"2ee3:00c00000:0441:0001:1", false},
    };
    for (const auto &[text, number] : cases) {
        const QString t = QString::fromUtf8(text);
        EXPECT_EQ(IsNumber(t), number) << '"' << text << '"';
        // The same acceptance as the shared integer conversion.
        bool converts = true;
        // Only ConversionError marks text as not convertible; any other exception fails the test.
        try {
            strToInt(t);
        } catch (const ConversionError &) {
            converts = false;
        }
        EXPECT_EQ(IsNumber(t), converts) << '"' << text << '"';
    }
}

TEST(ChannelText, StripChar)
{
    // Every copy of the byte goes, adjacent repeats included; the other bytes keep their order.
    EXPECT_EQ(StripChar('\xc2', QByteArray("\xc2"
                                           "a\xc2\xc2"
                                           "b")),
              QByteArray("ab"));
    // Text without the byte comes back unchanged.
    EXPECT_EQ(StripChar('x', QByteArray("abc")), QByteArray("abc"));
}

// The entry reorders the key's fields and drops its type: 1197:00C00000:0406:0001:25 gives
// "1197:0406:0001:00C00000: " followed by the name. Only the emphasis marks are removed from
// names; characters whose bytes merely look like those marks stay whole, as the case names say.
TEST(ChannelText, ChannelEntryLayoutAndEmphasisMarks)
{
    const QByteArray key = "1197:00C00000:0406:0001:25";
    struct Case
    {
        const char *name;
        QByteArray nameLine;
        QString entryName;
    };
    const Case cases[] = {
        {"PlainName", "Das Erste", QStringLiteral("Das Erste")},
        {"EmphasisMarksAroundShortName",
         "\xc2\x86"
         "EDGE\xc2\x87sport",
         QStringLiteral("EDGEsport")},
        {"DegreeSignStaysWhole",
         "19.2\xc2\xb0"
         "E",
         QStringLiteral("19.2°E")},
        {"LetterWithContinuationByte86StaysWhole",
         "\xc4\x86"
         "iro",
         QStringLiteral("Ćiro")},
        {"DoubleEncodedTextStays",
         "19.2\xc3\x82\xc2\xb0"
         "E",
         QStringLiteral("19.2Â°E")},
        {"EightBitNameWithEmphasisBytes", "\x86Kabel\x87 1 \xe4", QStringLiteral("Kabel 1 ä")},
        {"EmptyName", "", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The expected prefix is the same for every case, so only the handling of the name varies.
        EXPECT_EQ(buildChannelEntry(key, c.nameLine),
                  QStringLiteral("1197:0406:0001:00C00000: ") + c.entryName);
    }
}

// Valid UTF-8, including four-byte sequences, decodes as such; truncated, overlong, surrogate or
// out-of-range sequences give Latin-1 text with one character per byte.
TEST(ChannelText, DecodeBoxText)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {"Ascii", "ZDF", QStringLiteral("ZDF")},
        {"Utf8", "M+ ACCI\xc3\x93N", QStringLiteral("M+ ACCIÓN")},
        {"FourByteUtf8", "\xf0\x9f\x93\xba TV", QStringLiteral("\U0001F4FA TV")},
        {"Latin1", "M\xfcnchen", QStringLiteral("München")},
        {"TruncatedSequenceIsLatin1", "Caf\xc3", QStringLiteral("Caf\u00c3")},
        {"OverlongIsLatin1", "\xc0\xaf", QStringLiteral("\u00c0\u00af")},
        {"SurrogateIsLatin1", "\xed\xa0\x80", QStringLiteral("\u00ed\u00a0\u0080")},
        {"BeyondUnicodeIsLatin1", "\xf4\x90\x80\x80", QStringLiteral("\u00f4\u0090\u0080\u0080")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeBoxText(c.bytes), c.text);
    }
}

// One test entry per real services file.
class RealServicesFile : public ::testing::TestWithParam<const char *>
{
};

// Every service of a real file must resolve through a prepared index, agree with an unprepared
// scan, use the first name when a key repeats, and keep the layout of buildChannelEntry.
TEST_P(RealServicesFile, ResolvesEveryService)
{
    const char *file = GetParam();
    const QByteArray data = readBytes(enigmaFixture(QString::fromLatin1(file)));
    const auto records = serviceRecords(data);
    // More than 500 records shows serviceRecords found the list rather than returning an empty
    // result.
    ASSERT_GT(records.size(), 500);

    QList<QByteArray> keys;
    QHash<QByteArray, QByteArray> firstName; // some lists repeat a service: the first counts
    for (const auto &record : records) {
        keys.append(upper26(bouquetLine(record.first)));
        if (!firstName.contains(keys.last()))
            firstName.insert(keys.last(), record.second);
    }
    ServiceIndex prepared(data);
    // Only prepared is given the keys in advance, so the two indexes compare the prepared path
    // with the plain scan.
    prepared.prepare(keys);
    const ServiceIndex scanning(data);

    int resolved = 0;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const std::optional<QString> entry = prepared.LookupServiceName(keys.at(i));
        ASSERT_TRUE(entry.has_value()) << keys.at(i).toStdString();
        EXPECT_EQ(entry, scanning.LookupServiceName(keys.at(i)));
        EXPECT_EQ(*entry, buildChannelEntry(keys.at(i), firstName.value(keys.at(i))));
        // The blank sits at index 24 because 4+1+4+1+4+1+8+1 = 24 characters precede it; an entry
        // shorter than 25 yields QChar() and fails.
        EXPECT_EQ(entry->size() >= 25 ? entry->at(24) : QChar(), QChar(u' '));
        ++resolved;
    }
    EXPECT_EQ(resolved, records.size());
}

INSTANTIATE_TEST_SUITE_P(Enigma1, RealServicesFile, ::testing::ValuesIn(RealServicesFiles),
                         [](const auto &info) { return testfiles::caseName(QLatin1String(info.param)); });

TEST(ServiceIndex, PreparedLookupMatchesTheScanForOddKeys)
{
    const QByteArray data = readBytes(enigmaFixture(QStringLiteral("djgueto_ListaDeCanales/services")));
    const QList<QByteArray> keys = {
        "1197:00C00000:0406:0001:25", // the emphasis-marked name
        "1197:00C00000:0406:0001:2",  // a prefix of a longer type
        "00C00000:0406:0001:25",      // found inside the line, not at its start
        "EDVB SERVICES",              // the header line: the next line is the name
        "HAVE A LOT OF FUN!",         // not in this file
        "P:SES",                      // a provider line
        "DEAD:00C00000:03F0:0001:1",
        "1",
        "",
    };
    // Every key, odd or not, must give the scan's answer, whether that is an entry or nothing.
    ServiceIndex prepared(data);
    prepared.prepare(keys);
    const ServiceIndex scanning(data);
    for (const QByteArray &key : keys)
        EXPECT_EQ(prepared.LookupServiceName(key), scanning.LookupServiceName(key)) << key.toStdString();
    EXPECT_EQ(prepared.LookupServiceName("1197:00C00000:0406:0001:25"),
              QStringLiteral("1197:0406:0001:00C00000: EDGEsport"));
    // An empty key and a key absent from the file both find nothing.
    EXPECT_EQ(prepared.LookupServiceName(""), std::nullopt);
    EXPECT_EQ(prepared.LookupServiceName("DEAD:00C00000:03F0:0001:1"), std::nullopt);

    // A later round with known, new and repeated keys answers each in its own place.
    QList<QByteArrayView> again = {
        "7474:00C00000:03F0:0001:1", keys.at(0), "DEAD:00C00000:03F0:0001:1", "", keys.at(0),
        "7474:00C00000:03F0:0001:1", "X:1"};
    // lookupAll answers in input order with one slot per key, repeats included; index 5 repeats
    // index 0, a key never given to prepare().
    const QList<std::optional<QString>> entries = prepared.lookupAll(again);
    ASSERT_EQ(entries.size(), again.size());
    for (qsizetype i = 0; i < again.size(); ++i)
        EXPECT_EQ(entries.at(i), scanning.LookupServiceName(again.at(i))) << i;
    EXPECT_EQ(entries.at(5), QStringLiteral("7474:03F0:0001:00C00000: LA 2"));
}

// One test entry per real bouquets file.
class RealBouquetsFile : public ::testing::TestWithParam<const char *>
{
};

TEST_P(RealBouquetsFile, Reads)
{
    // The services of one real list serve every bouquets file; with the box's empty bouquets files
    // no key is ever looked up, so nothing can be missing.
    ServiceIndex services(readBytes(enigmaFixture(QStringLiteral("djgueto_ListaDeCanales/services"))));
    const BouquetsReadResult result =
        readBouquets(readBytes(enigmaFixture(QString::fromLatin1(GetParam()))), services);
    EXPECT_TRUE(result.settings.isEmpty()) << "the box's provider bouquets files are empty";
    EXPECT_TRUE(result.missingKeys.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Enigma1, RealBouquetsFile, ::testing::ValuesIn(RealBouquetsFiles),
                         [](const auto &info) { return testfiles::caseName(QLatin1String(info.param)); });

// Six channel lines give progress 0 through 6 against a maximum of 6, then a final 0; the one key
// not in the services file is reported as missing.
TEST(Bouquets, ReadsBouquetsFromRealServices)
{
    ServiceIndex services(readBytes(enigmaFixture(QStringLiteral("djgueto_ListaDeCanales/services"))));
    QList<std::pair<int, int>> progress;
    const BouquetsReadResult result = readBouquets(
        readBytes(timersFixture(QStringLiteral("djgueto_bouquets"))), services, [&](int p, int m) {
            progress.append({p, m});
        });

    expectGolden(result.settings.toFileData(), "timers/djgueto_BVSettings.set");
    EXPECT_EQ(result.missingKeys, QStringList{QStringLiteral("DEAD:00C00000:03F0:0001:1")});
    EXPECT_EQ(result.channelLines, 6);
    const QList<std::pair<int, int>> expectedProgress = {{0, 6}, {1, 6}, {2, 6}, {3, 6},
                                                         {4, 6}, {5, 6}, {6, 6}, {0, 6}};
    EXPECT_EQ(progress, expectedProgress);
}

// One test entry per channel list with a golden settings file.
class SettingsGoldenFile : public ::testing::TestWithParam<goldens::SettingsGolden>
{
};

TEST_P(SettingsGoldenFile, BuildsItsGoldenSettings)
{
    // Each table row names a golden settings file and how many channels its list cannot resolve.
    const goldens::SettingsGolden &g = GetParam();
    const BouquetsReadResult result = goldens::buildSettings(testpaths::fixturesDir(), g);
    ASSERT_FALSE(result.settings.isEmpty());
    expectGolden(result.settings.toFileData(), g.settings);
    // Reading the golden file back must give the same tree, so reader and writer agree as well.
    EXPECT_EQ(ChannelSettings::fromFileData(goldens::readFile(goldenPath(g.settings))), result.settings);
    EXPECT_EQ(result.missingKeys.size(), g.missingChannels);
}

INSTANTIATE_TEST_SUITE_P(RealChannelLists, SettingsGoldenFile, ::testing::ValuesIn(goldens::SettingsGoldens),
                         [](const auto &info) {
                             return testfiles::caseName(QLatin1String(info.param.settings));
                         });

// A golden file in the folder that no table names would never be compared: it would pass unseen.
TEST(GoldenFiles, EveryGoldenFileInTheFolderIsCompared)
{
    // Collects every file the two tables name, each with its "timers/" prefix.
    QStringList listed;
    for (const goldens::SettingsGolden &g : goldens::SettingsGoldens)
        listed.append(QLatin1String(g.settings));
    for (const goldens::TimerGolden &g : goldens::TimerGoldens)
        listed << QLatin1String(g.entries) << QLatin1String(g.written);
    const QDir folder(timersFixture(QString()));
    // Only these three suffixes are golden outputs; other fixtures in the folder are not checked
    // here.
    const QStringList found = folder.entryList(
        {QStringLiteral("*.set"), QStringLiteral("*.entries"), QStringLiteral("*.written.epl")}, QDir::Files);
    ASSERT_FALSE(found.isEmpty()) << "no golden files in " << folder.path().toStdString();
    // Names found on disk lack the prefix, so it is added before the lookup.
    for (const QString &name : found)
        EXPECT_TRUE(listed.contains(QStringLiteral("timers/") + name))
            << name.toStdString() << " is compared by no test";
}

// The progress never passes its maximum: every channel line counts, with a colon or without.
TEST(Bouquets, ProgressStaysWithinItsMaximum)
{
    // One service only, so just that key can resolve.
    ServiceIndex services("services\n0001:00c00000:0001:0001:1:0\nOne\nend\n");
    // The first input is a bouquet number followed by empty lines; the second mixes a name, plain
    // text, a known key, "/" and a stray line with a colon.
    for (const QByteArray &bouquets :
         {QByteArray("1\n\n\n"), QByteArray("1\nA\nx\n0001:00c00000:0001:0001:1\ny\n/\nstray:line\n")}) {
        SCOPED_TRACE(bouquets.toStdString());
        QList<std::pair<int, int>> progress;
        const BouquetsReadResult result = readBouquets(bouquets, services, [&](int p, int m) {
            progress.append({p, m});
        });
        ASSERT_FALSE(progress.isEmpty());
        for (const auto &[position, maximum] : progress) {
            EXPECT_LE(position, maximum);
            EXPECT_EQ(maximum, result.channelLines);
        }
        // The next-to-last report is the full count because the very last one resets to 0.
        EXPECT_EQ(progress.at(progress.size() - 2).first, result.channelLines) << "the bar ends full";
    }
}

// A bouquet keeps at most 1001 channels and drops the rest until a number line starts the next
// bouquet; "/" ends a bouquet and channel lines after it join none; the end of the file also ends
// one; a lone number gives an unnamed empty bouquet; CR LF lines read like LF ones.
TEST(Bouquets, ChannelLimitAndEndOfFile)
{
    // The "p:x" line fills the third line of the record, which serviceRecords would skip.
    const QByteArray services = "services\n0001:00c00000:0001:0001:1:0\nOne\np:x\nend\n";
    const QByteArray channel = "0001:00c00000:0001:0001:1\n";
    struct Case
    {
        const char *name;
        QByteArray bouquets;
        QList<std::pair<QString, int>> expected; // bouquet name, number of channels
    };
    const Case cases[] = {
        {"LimitSkipsTheRest", "1\nBig\n" + channel.repeated(1003) + "/\n", {{QStringLiteral("Big"), 1001}}},
        {"LimitThenANumberStartsABouquet",
         "1\nBig\n" + channel.repeated(1001) + "2\nNext\n" + channel + "/\n",
         {{QStringLiteral("Big"), 1001}, {QStringLiteral("Next"), 1}}},
        {"SlashEndsTheBouquet",
         "1\nA\n" + channel + "/\n" + channel + "2\nB\n/\n",
         {{QStringLiteral("A"), 1}, {QStringLiteral("B"), 0}}},
        {"EndOfFileEndsTheBouquet", "1\nA\n" + channel + channel, {{QStringLiteral("A"), 2}}},
        {"NumberAtTheVeryEnd", "5", {{QString(), 0}}},
        {"CrLfLines", "1\r\nA\r\n" + channel.chopped(1) + "\r\n/\r\n", {{QStringLiteral("A"), 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceIndex index(services);
        const BouquetsReadResult result = readBouquets(c.bouquets, index);
        // Stopping on a size mismatch keeps the index loop from running past the list.
        ASSERT_EQ(result.settings.bouquets.size(), c.expected.size());
        for (qsizetype i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(result.settings.bouquets.at(i).name, c.expected.at(i).first);
            EXPECT_EQ(result.settings.bouquets.at(i).channels.size(), c.expected.at(i).second);
        }
    }
}

// Bouquet names start in column 0 and channels are indented by one TAB, every line ends in CR LF
// and text is written as UTF-8; an empty bouquet keeps its name line.
TEST(SettingsFile, WritesTabIndentedCrLfLinesAndReadsThemBack)
{
    ChannelSettings settings;
    settings.bouquets = {
        {QStringLiteral("Favourites"),
         {QStringLiteral("2EE3:0441:0001:00C00000: Das Erste"),
          QStringLiteral("1197:0406:0001:00C00000: EDGEsport")}},
        {QStringLiteral("Leer"), {}},
        {QStringLiteral("Spanien ñ"), {QStringLiteral("746C:03F0:0001:00C00000: M+ ACCIÓN")}},
    };
    const QByteArray data = settings.toFileData();
    EXPECT_EQ(data, QByteArray("Favourites\r\n"
                               "\t2EE3:0441:0001:00C00000: Das Erste\r\n"
                               "\t1197:0406:0001:00C00000: EDGEsport\r\n"
                               "Leer\r\n"
                               "Spanien \xc3\xb1\r\n"
                               "\t746C:03F0:0001:00C00000: M+ ACCI\xc3\x93N\r\n"));
    EXPECT_EQ(ChannelSettings::fromFileData(data), settings);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("BVSettings.set"));
    // The same round trip through a real file; loading a path that does not exist throws
    // FileError.
    settings.save(path);
    EXPECT_EQ(ChannelSettings::load(path), settings);
    EXPECT_THROW(ChannelSettings::load(dir.filePath(QStringLiteral("none.set"))), FileError);
}

// Names that start with a blank or TAB, or with the escape that marks them, come back as they
// were written; a name read from the box must not turn into a channel of the bouquet before it.
TEST(SettingsFile, EveryTreeReadsBackTheSame)
{
    const struct
    {
        const char *name;
        QList<ChannelBouquet> bouquets;
    } cases[] = {
        {"BlankBeforeBouquetName", {{"Favourites", {}}, {" Sport", {}}}},
        {"TabOnlyName", {{"\t", {}}}},
        {"EmptyNames", {{"", {""}}, {"", {}}}},
        {"ChannelEntryStartingWithBlanks", {{"A", {" \t x", "\tY"}}}},
        {"Backslashes", {{"\\ a", {"\\\\b", "\\"}}, {"\\", {"\\\t"}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ChannelSettings settings;
        settings.bouquets = c.bouquets;
        // The hex dump on failure shows exactly which bytes were written for the tree.
        EXPECT_EQ(ChannelSettings::fromFileData(settings.toFileData()), settings)
            << settings.toFileData().toHex(' ').constData();
    }

    // The same through the bouquets reader, from the box's bytes.
    ServiceIndex none("");
    // The second input is a bouquet number followed by a name that is just a TAB, at the end of
    // the file.
    for (const QByteArray &bouquets : {QByteArray("1\nFavourites\n/\n2\n Sport\n/\n"), QByteArray("5\n\t")}) {
        const ChannelSettings read = readBouquets(bouquets, none).settings;
        EXPECT_EQ(ChannelSettings::fromFileData(read.toFileData()), read) << bouquets.toHex(' ').constData();
    }
    ServiceIndex services("services\n0001:00c00000:0001:0001:1:0\nOne\nend\n");
    const ChannelSettings two = readBouquets("1\nFavourites\n/\n2\n Sport\n/\n", services).settings;
    ASSERT_EQ(two.bouquets.size(), 2);
    // The leading blank stays part of the second bouquet's name instead of being taken for
    // indentation.
    EXPECT_EQ(two.bouquets.at(1).name, QStringLiteral(" Sport"));
}

// Files written before names were escaped read as they always did.
TEST(SettingsFile, ReadsFilesOfEarlierVersions)
{
    // Files with no escapes: a backslash in a name or a channel reads literally.
    const ChannelSettings settings = ChannelSettings::fromFileData(
        "Favourites\r\n\t2EE3:0441:0001:00C00000: Das Erste\r\nC:\\Sender\r\n\t\\x\r\n");
    const QList<ChannelBouquet> expected = {
        {"Favourites", {"2EE3:0441:0001:00C00000: Das Erste"}},
        {"C:\\Sender", {"\\x"}},
    };
    EXPECT_EQ(settings.bouquets, expected);
}

TEST(SettingsFile, ReadsOtherIndentation)
{
    // An indented line before any bouquet becomes a bouquet name; any mix of blanks and TABs
    // indents a channel and is stripped; an empty line is a bouquet without a name; a byte that is
    // not UTF-8 reads as Latin-1.
    const ChannelSettings settings =
        ChannelSettings::fromFileData("\tOrphan\n  A\nB\n  one\n\t\ttwo\n \tthree\n\nC \xe4\n");
    const QList<ChannelBouquet> expected = {
        {QStringLiteral("Orphan"), {QStringLiteral("A")}},
        {QStringLiteral("B"), {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}},
        {QString(), {}},
        {QStringLiteral("C ä"), {}},
    };
    EXPECT_EQ(settings.bouquets, expected);
}

// findByKey searches channel entries only, never bouquet names, and returns the first one in order
// that starts with the key; findByName compares the text after ": " exactly and case-sensitively,
// so the shorter name does not find the longer one and the first of two equal names wins.
TEST(SettingsFile, FindByKeyAndByName)
{
    ChannelSettings settings;
    settings.bouquets = {
        {QStringLiteral("2EE3:0441:0001: a bouquet named like a key and like Das Erste"), {}},
        {QStringLiteral("Favourites"),
         {QStringLiteral("2EE3:0441:0001:00C00000: Das Erste"),
          QStringLiteral("2EE3:0441:0001:00C00000: Das Erste HD"),
          QStringLiteral("7474:03F0:0001:00C00000: "), QStringLiteral("short")}},
        {QStringLiteral("Zweite"), {QStringLiteral("2EE3:0441:0001:00820000: Das Erste")}},
    };
    // Three bouquets and five channels give eight nodes.
    EXPECT_EQ(settings.nodesInOrder().size(), 8);
    EXPECT_EQ(settings.findByKey(QStringLiteral("2EE3:0441:0001:")),
              QStringLiteral("2EE3:0441:0001:00C00000: Das Erste"));
    EXPECT_EQ(settings.findByKey(QStringLiteral("FFFF:0441:0001:")), std::nullopt);
    EXPECT_EQ(settings.findByKey(QString()), std::nullopt);
    EXPECT_EQ(settings.findByName(QStringLiteral("Das Erste")),
              QStringLiteral("2EE3:0441:0001:00C00000: Das Erste"));
    EXPECT_EQ(settings.findByName(QStringLiteral("Das Erste HD")),
              QStringLiteral("2EE3:0441:0001:00C00000: Das Erste HD"));
    EXPECT_EQ(settings.findByName(QStringLiteral("das erste")), std::nullopt);
    EXPECT_EQ(settings.findByName(QString()), std::nullopt);
}

// With both cache files present the box client gets no call and no message is shown; the written
// settings match the golden file.
TEST(CreateService, BuildsFromTheCacheWithoutTheBox)
{
    StartDir start;
    start.putCacheFiles();
    FileCopyBoxClient box;
    Enigma1Receiver receiver(box, {}, start.folders.startDir);
    CreateService create(start.folders, channelListReader(receiver));
    QStringList messages;
    create.setInform([&](const QString &m) { messages.append(m); });
    int lastPosition = -1;
    create.setProgress([&](int p, int) { lastPosition = p; });

    const BouquetsReadResult result = create.run();
    EXPECT_TRUE(box.calls.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(lastPosition, 0);
    EXPECT_EQ(result.settings.bouquets.size(), 2);
    expectGolden(readBytes(start.folders.settingsFile()), "timers/djgueto_BVSettings.set");
}

// Although the bouquets cache exists, one missing file leads to a single message and a fresh
// download of both files before the box session is closed.
TEST(CreateService, DownloadsWhenACacheFileIsMissing)
{
    StartDir start;
    start.put(start.folders.bouquetsFile(), timersFixture(QStringLiteral("djgueto_bouquets")));
    FileCopyBoxClient box;
    box.files.insert(QStringLiteral("/var/tuxbox/config/enigma/bouquets"),
                     timersFixture(QStringLiteral("djgueto_bouquets")));
    box.files.insert(QStringLiteral("/var/tuxbox/config/enigma/services"),
                     enigmaFixture(QStringLiteral("djgueto_ListaDeCanales/services")));
    Enigma1Receiver receiver(box, {}, start.folders.startDir);
    CreateService create(start.folders, channelListReader(receiver));
    QStringList messages;
    create.setInform([&](const QString &m) { messages.append(m); });

    create.run();
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "Es sind keine Settings im Verzeichnis -MorvelSettings- vorhanden !\n"
                            "Die Settigs werden nun von der DB geladen !")});
    EXPECT_EQ(
        box.calls,
        (QStringList{QStringLiteral("connect"), QStringLiteral("RETR /var/tuxbox/config/enigma/bouquets"),
                     QStringLiteral("RETR /var/tuxbox/config/enigma/services"), QStringLiteral("ABOR"),
                     QStringLiteral("QUIT")}));
    EXPECT_EQ(readBytes(start.folders.servicesFile()),
              readBytes(enigmaFixture(QStringLiteral("djgueto_ListaDeCanales/services"))));
    EXPECT_EQ(ChannelSettings::load(start.folders.settingsFile()).bouquets.size(), 2);
}

// Each failure, from a refused connection to a file that is still missing after the download, must
// leave an existing settings file byte for byte as it was.
TEST(CreateService, FailuresLeaveTheSettingsFileAlone)
{
    struct Case
    {
        const char *name;
        bool refuse;
        bool silent;
        bool serveBouquets;
        bool serveServices;
        const char *message; // null: the box's TransferError
    };
    const Case cases[] = {
        {"BoxUnreachable", true, false, true, true, nullptr},
        {"ServicesTransferFails", false, false, true, false, nullptr},
        {"NoServicesAfterDownload", false, true, true, false,
         "Datei -> services <- ist nicht vorhanden ...\nDie gibt unter SETTINGS bei Morvel ;-)"},
        {"NoBouquetsAfterDownload", false, true, false, true,
         "Datei -> bouquets <- ist nicht vorhanden ...\nDie gibt unter SETTINGS bei Morvel ;-)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartDir start;
        // A known old settings file, checked after each case to be untouched.
        testfiles::write(start.folders.settingsFile(), "old\r\n");
        FileCopyBoxClient box;
        box.refuseConnection = c.refuse;
        box.silentMissing = c.silent;
        if (c.serveBouquets)
            box.files.insert(QString::fromLatin1(BoxBouquetsPath),
                             timersFixture(QStringLiteral("djgueto_bouquets")));
        if (c.serveServices)
            box.files.insert(QString::fromLatin1(BoxServicesPath),
                             enigmaFixture(QStringLiteral("djgueto_ListaDeCanales/services")));
        Enigma1Receiver receiver(box, {}, start.folders.startDir);
        CreateService create(start.folders, channelListReader(receiver));
        if (c.message) {
            try {
                create.run();
                ADD_FAILURE() << "no error";
            } catch (const TimerNotice &e) {
                EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
            }
        } else {
            // A refused connection or a failed transfer keeps the box's TransferError instead of
            // turning it into a notice.
            EXPECT_THROW(create.run(), TransferError);
        }
        EXPECT_EQ(readBytes(start.folders.settingsFile()), QByteArray("old\r\n"));
    }
}

// A cache file that cannot be read gives a notice naming which file, and no settings file appears.
TEST(CreateService, UnreadableCacheFiles)
{
    // A folder where a file is expected cannot be opened as a file.
    for (const bool bouquetsBroken : {true, false}) {
        SCOPED_TRACE(bouquetsBroken ? "bouquets" : "services");
        StartDir start;
        start.putCacheFiles();
        const QString broken = bouquetsBroken ? start.folders.bouquetsFile() : start.folders.servicesFile();
        QFile::remove(broken);
        ASSERT_TRUE(QDir().mkdir(broken));
        FileCopyBoxClient box;
        Enigma1Receiver receiver(box, {}, start.folders.startDir);
        CreateService create(start.folders, channelListReader(receiver));
        try {
            create.run();
            ADD_FAILURE() << "no error";
        } catch (const TimerNotice &e) {
            EXPECT_EQ(e.message(), bouquetsBroken ? QStringLiteral("Fehler ... Bouqets")
                                                  : QStringLiteral("Fehler ... service"));
        }
        EXPECT_FALSE(QFileInfo::exists(start.folders.settingsFile()));
    }
}

// A too-large cache file throws FileTooLargeError naming the file, not a notice, and no settings
// file is written.
TEST(CreateService, OversizedCacheFileStaysAnErrorNamingTheFile)
{
    StartDir start;
    start.putCacheFiles();
    {
        QFile file(start.folders.bouquetsFile());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(textlines::MaxFileSize + 1)); // sparse: no real disk use
    }
    FileCopyBoxClient box;
    Enigma1Receiver receiver(box, {}, start.folders.startDir);
    CreateService create(start.folders, channelListReader(receiver));
    try {
        create.run();
        ADD_FAILURE() << "no error";
    } catch (const TimerNotice &e) {
        ADD_FAILURE() << "a notice: " << e.message().toStdString();
    } catch (const FileTooLargeError &e) {
        EXPECT_TRUE(e.message().contains(start.folders.bouquetsFile())) << e.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(start.folders.settingsFile()));
}

TEST(TimerFolders, CreatesTheThreeFolders)
{
    QTemporaryDir dir;
    // ensureExist runs twice so a second call on existing folders must pass too; the result is
    // exactly three folders and the three file paths inside them.
    const TimerFolders folders(dir.path());
    folders.ensureExist();
    folders.ensureExist();
    QStringList made = QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    made.sort();
    EXPECT_EQ(made, (QStringList{QStringLiteral("MorvelSettings"), QStringLiteral("TVGenial"),
                                 QStringLiteral("Timer_epl")}));
    EXPECT_EQ(folders.settingsFile(), dir.path() + QStringLiteral("/MorvelSettings/BVSettings.set"));
    EXPECT_EQ(folders.timerFile(), dir.path() + QStringLiteral("/Timer_epl/timer.epl"));
    EXPECT_EQ(folders.guideFile(), dir.path() + QStringLiteral("/TVGenial/i_REMOTE.txt"));
}
