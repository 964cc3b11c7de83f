/*
 * Checks the reader of the box's recordings list. readRecordingsList loads a file and
 * parseRecordingsList turns bytes into RecordingEntry rows of description, service, type and file
 * name. The sample file must give five rows, and hand-made byte strings cover line endings,
 * cut-off entries and partial entries. Damaged copies of the sample are checked against a plain
 * count of service lines. A 50,000-entry list must be read whole, and unreadable or oversized
 * files must raise FileError.
 */
#include "boxtools/recordings_list.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "common/error.h"
#include "support/test_files.h"
#include "support/test_paths.h"

namespace {

// The FTP window test below copies this same sample onto its simulated box and expects the same
// five rows in its grid.
QString fixture()
{
    return testpaths::fixturesDir() + QStringLiteral("/boxtools/recordings.epl");
}

// Expected values of one entry, as UTF-8 literals so umlauts in the sample compare correctly after
// QString::fromUtf8. Each text is exactly what the reader returns, including the blank after the
// tag: "#DESCRIPTION: A" gives " A".
struct Row
{
    const char *description;
    const char *service;
    const char *type;
    const char *fileName;
};

void expectRows(const QList<RecordingEntry> &entries, std::initializer_list<Row> rows)
{
    // Asserting the count first stops the helper before entries.at(i) can run past the list; a
    // fatal assertion in a void helper returns only from the helper.
    ASSERT_EQ(entries.size(), static_cast<qsizetype>(rows.size()));
    qsizetype i = 0;
    for (const Row &row : rows) {
        // Labels any failure with the 1-based row number, so the third entry of the sample is
        // reported as 3.
        SCOPED_TRACE(i + 1);
        const RecordingEntry &e = entries.at(i++);
        EXPECT_EQ(e.description, QString::fromUtf8(row.description));
        EXPECT_EQ(e.service, QString::fromUtf8(row.service));
        EXPECT_EQ(e.type, QString::fromUtf8(row.type));
        EXPECT_EQ(e.fileName, QString::fromUtf8(row.fileName));
    }
}

} // namespace

TEST(RecordingsList, BoxLayoutGivesOneRowPerRecording)
{
    expectRows(readRecordingsList(fixture()),
               {
                   {" Tatort: Außer Gefecht", " 1:0:1:6dca:44d:1:c00000:0:0:0:", " 16385",
                    "20061231 2015 - Das Erste - Tatort.ts"},
                   {" heute", " 1:0:1:6d66:437:1:c00000:0:0:0:", " 16385", "20070102 1900 - ZDF - heute.ts"},
                   // Neither description nor type: the placeholders, and still the right file.
                   {"???", " 1:0:1:445d:453:1:c00000:0:0:0:", "0", "timeshift.ts"},
                   {" Film", " 1:0:1:2ee3:441:1:c00000:0:0:0:", " 16385", "20090101 2015 - RTL - Film.ts"},
                   {" Schöne Grüße", " 1:0:1:6d67:437:1:c00000:0:0:0:", " 16385", "gruss.ts"},
               });
}

TEST(RecordingsList, UnusualFiles)
{
    struct Case
    {
        const char *name;
        QByteArray data;
        std::initializer_list<Row> rows;
    };
    // A row starts only at a "#SERVICE: " line, so empty input and a list of only #NAME,
    // #DESCRIPTION and #TYPE lines give nothing. In these cases the service text is the reference
    // without its path, and CRLF and LF line ends give the same row.
    const Case cases[] = {
        {"NoServiceLine", "#NAME Aufgenommene Filme\r\n#DESCRIPTION: x\r\n#TYPE 1\r\n/hdd/movie/x.ts\r\n", {}},
        {"Empty", "", {}},
        // "#SERVICE" without the colon and blank is not an entry.
        {"ServiceWithoutColon", "#SERVICE 1:0:1:1:1:1:c00000:0:0:0:/hdd/movie/a.ts\n/hdd/movie/a.ts\n", {}},
        {"LfLineEnds",
         "#SERVICE: 1:0:1:1:1:1:c00000:0:0:0:/hdd/movie/a.ts\n#DESCRIPTION: A\n#TYPE 16385\n/hdd/movie/a.ts\n",
         {{" A", " 1:0:1:1:1:1:c00000:0:0:0:", " 16385", "a.ts"}}},
        // The last entry is cut off after its reference: the reference names the file.
        {"CutAfterService",
         "#SERVICE: 1:0:1:1:1:1:c00000:0:0:0:/hdd/movie/a.ts",
         {{"???", " 1:0:1:1:1:1:c00000:0:0:0:", "0", "a.ts"}}},
        // A reference without a path has no service text and no file.
        {"ReferenceWithoutPath",
         "#SERVICE: 1:0:1:1:1:1:c00000:0:0:0:\r\n#DESCRIPTION: B\r\n",
         {{" B", "", "0", ""}}},
        // A path line outside /hdd/movie/ is not the recording's file.
        {"PathElsewhere",
         "#SERVICE: 1:0:1:1:1:1:c00000:0:0:0:/media/usb/c.ts\r\n#TYPE 16385\r\n/media/usb/c.ts\r\n",
         {{"???", " 1:0:1:1:1:1:c00000:0:0:0:", " 16385", ""}}},
        // Two entries back to back: each keeps its own lines.
        {"EntriesBackToBack",
         "#SERVICE: 1:0:1:1:1:1:c00000:0:0:0:/hdd/movie/a.ts\r\n"
         "#SERVICE: 1:0:1:2:2:2:c00000:0:0:0:/hdd/movie/b.ts\r\n#DESCRIPTION: B\r\n/hdd/movie/b.ts\r\n",
         {{"???", " 1:0:1:1:1:1:c00000:0:0:0:", "0", "a.ts"}, {" B", " 1:0:1:2:2:2:c00000:0:0:0:", "0", "b.ts"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectRows(parseRecordingsList(c.data), c.rows);
    }
}

// Truncated and bit-flipped copies of the sample never crash the reader and never make up
// entries: every row comes from a "#SERVICE: " line.
TEST(RecordingsList, DamagedCopiesGiveAtMostOneRowPerServiceLine)
{
    // readOrEmpty gives an empty array when the sample is missing; the assert stops the test
    // there, where both counts would be zero and every check would pass.
    const QByteArray original = testfiles::readOrEmpty(fixture());
    ASSERT_FALSE(original.isEmpty());
    // Counts lines that hold "#SERVICE: " anywhere, case-sensitively, splitting on LF only. The
    // reader must return exactly this many rows, so it neither drops an intact entry nor invents
    // one.
    const auto serviceLines = [](const QByteArray &data) {
        qsizetype n = 0;
        for (const QByteArray &line : data.split('\n'))
            n += line.contains("#SERVICE: ") ? 1 : 0;
        return n;
    };
    // Cuts at offsets 0, 7, 14 and so on. A cut inside "#SERVICE: " leaves a line the count
    // ignores, and it must then give no row.
    for (qsizetype cut = 0; cut <= original.size(); cut += 7) {
        const QByteArray data = original.left(cut);
        EXPECT_EQ(parseRecordingsList(data).size(), serviceLines(data)) << "cut at " << cut;
    }
    for (qsizetype at = 0; at < original.size(); ++at) {
        // Each byte is XORed with 0x01, 0x20 and 0x80 in turn. With 0x20 an ASCII letter changes
        // case, so "#SERVICE: " can become "#sERVICE: " and must then yield no row; an LF becomes
        // '*' and joins two lines, which the count sees the same way.
        for (const char flip : {'\x01', '\x20', '\x80'}) {
            QByteArray data = original;
            data[at] = static_cast<char>(data[at] ^ flip);
            EXPECT_EQ(parseRecordingsList(data).size(), serviceLines(data)) << "flip at " << at;
        }
    }
}

TEST(RecordingsList, LargeListReadsWhole)
{
    QByteArray data = "#NAME recorded movies\r\n";
    constexpr int Count = 50000;
    for (int i = 0; i < Count; ++i) {
        const QByteArray name = "rec" + QByteArray::number(i) + ".ts";
        data += "#SERVICE: 1:0:1:6dca:44d:1:c00000:0:0:0:/hdd/movie/" + name + "\r\n#DESCRIPTION: Film " +
                QByteArray::number(i) + "\r\n#TYPE 16385\r\n/hdd/movie/" + name + "\r\n";
    }
    const QList<RecordingEntry> entries = parseRecordingsList(data);
    // The count together with the last entry shows that the whole input was read and not just a
    // prefix; entry 49999 is the final one because numbering starts at 0.
    ASSERT_EQ(entries.size(), Count);
    EXPECT_EQ(entries.last().fileName, QStringLiteral("rec49999.ts"));
    EXPECT_EQ(entries.last().description, QStringLiteral(" Film 49999"));
}

TEST(RecordingsList, UnreadableFilesAreErrorsNamingTheFile)
{
    // The temporary folder starts empty, so recordings.epl inside it is missing while its folder
    // exists.
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("recordings.epl"));
    try {
        readRecordingsList(missing);
        FAIL() << "no error for a missing file";
    } catch (const FileError &e) {
        EXPECT_TRUE(e.message().contains(missing)) << e.what();
    }
    // Far beyond any list the box writes: refused before it is read into memory.
    const QString huge = dir.filePath(QStringLiteral("huge.epl"));
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Grows the file to 1 << 31 bytes, 2 GiB, by resize alone; the assert stops the test if the
    // file system will not allow that length.
    ASSERT_TRUE(file.resize(qint64(1) << 31));
    file.close();
    EXPECT_THROW(readRecordingsList(huge), FileError);
}
