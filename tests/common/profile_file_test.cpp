/*
 * Pins down ProfileFile and ProfileBatch against INI files in a fresh temporary folder for each
 * test: how section and key lookups match, how values decode, and when integers and booleans fall
 * back to the default. An edit must change only the written line or insert one, and it keeps the
 * file's line endings, byte-order mark and encoding, turning a Windows-1252 file into UTF-8 when a
 * new value needs it. A ProfileBatch leaves the file alone until commit, and the result must equal
 * the same writes made one at a time through ProfileFile. Failing writes throw FileError or
 * BoxvisorError and leave the old bytes in place.
 */
#include "common/profile_file.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/error.h"
#include "support/test_files.h"

namespace {

// gtest builds a new fixture for every test, so each test has its own QTemporaryDir, removed
// afterwards. path() always names the same test.ini inside it, and the loops remove or overwrite
// that file for each case.
class ProfileFileTest : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("test.ini")); }
    QTemporaryDir m_dir;
};

// The file bytes are written raw, so encodings, byte-order marks and line endings are given here
// exactly as they lie on disk.
struct StringCase
{
    const char *name;
    QByteArray file; // empty: no file at all
    const char *section;
    const char *key;
    QString expected;
};

TEST_F(ProfileFileTest, ReadsStrings)
{
    const QString def = QStringLiteral("<default>");
    // Names match ignoring case and surrounding blanks, values lose their outer blanks, the first
    // matching section and key win, and a 3000-character value reads back as 2047 characters. The
    // same text decodes from Windows-1252 bytes as from UTF-8, so the decoding follows the bytes
    // of each file.
    const StringCase cases[] = {
        {"MissingFile", {}, "S", "K", def},
        {"PlainValue", "[S]\nK=value\n", "S", "K", QStringLiteral("value")},
        {"NamesIgnoreCase", "[frmCONFIG]\nedtboxip=1.2.3.4\n", "FrmConfig", "EdtBoxIP",
         QStringLiteral("1.2.3.4")},
        {"BlanksAroundNamesAndValue", "[ S ]\n  K  =  two words  \n", "S", "K", QStringLiteral("two words")},
        {"EmptyValueIsNotDefault", "[S]\nK=\n", "S", "K", QString()},
        {"KeyOfOtherSectionIgnored", "[A]\nK=a\n[S]\nX=1\n", "S", "K", def},
        {"MissingSection", "[A]\nK=a\n", "S", "K", def},
        {"FirstSectionAndKeyWin", "[S]\nK=first\nK=second\n[S]\nK=third\n", "S", "K",
         QStringLiteral("first")},
        {"CommentIsNotAKey", "[S]\n;K=commented\n", "S", "K", def},
        {"CrlfLineEndings", "[S]\r\nK=v\r\nL=w\r\n", "S", "K", QStringLiteral("v")},
        {"LastLineWithoutLineEnd", "[S]\nK=end", "S", "K", QStringLiteral("end")},
        {"Utf8BomBeforeFirstSection", "\xEF\xBB\xBF[S]\nK=v\n", "S", "K", QStringLiteral("v")},
        {"Utf8Value", "[S]\nK=Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC\n", "S", "K", QStringLiteral(u"Grüß €")},
        {"Windows1252Value", "[S]\nK=Gr\xFC\xDF \x80\n", "S", "K", QStringLiteral(u"Grüß €")},
        {"EqualsSignInValue", "[S]\nK=a=b\n", "S", "K", QStringLiteral("a=b")},
        {"LongValueCutTo2047", "[S]\nK=" + QByteArray(3000, 'x') + "\n", "S", "K", QString(2047, u'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed first, so a row with no bytes really has no file. The default is a
        // marker text, so a found empty value can be told apart from a miss.
        QFile::remove(path());
        if (!c.file.isEmpty())
            testfiles::write(path(), c.file);
        const ProfileFile ini(path());
        EXPECT_EQ(ini.readString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), def),
                  c.expected);
    }
}

// One row drives three reads of the same value: an integer with default 77, and a bool with each
// default, so a fallback shows as 77 or as that default.
struct NumberCase
{
    const char *name;
    QByteArray value;    // null: key missing
    int expectedInteger; // with default 77
    bool boolWithDefaultFalse;
    bool boolWithDefaultTrue;
};

TEST_F(ProfileFileTest, ReadsIntegersAndBooleans)
{
    // A text that is not a whole int falls back to the default in all three reads: a word,
    // trailing letters, overflow, a bare 0x, or a sign after the prefix. Otherwise a bool is true
    // for any non-zero integer, so 2 and -5 read true and 0x0 reads false.
    const NumberCase cases[] = {
        {"Missing", QByteArray(), 77, false, true},
        {"Empty", "", 77, false, true},
        {"One", "1", 1, true, true},
        {"Zero", "0", 0, false, false},
        {"Two", "2", 2, true, true},
        {"Negative", "-5", -5, true, true},
        {"BlanksAround", "  12  ", 12, true, true},
        {"HexLower", "0x1f", 31, true, true},
        {"HexUpper", "0X10", 16, true, true},
        {"HexZero", "0x0", 0, false, false},
        {"HexPrefixOnly", "0x", 77, false, true},
        {"BadHex", "0xZZ", 77, false, true},
        {"Word", "true", 77, false, true},
        {"NumberThenWord", "12abc", 77, false, true},
        {"TooLarge", "99999999999", 77, false, true},
        {"SignAfterHexPrefix", "0x-5", 77, false, true},
        {"SmallestIntNegatedTwice", "-0x-80000000", 77, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A null value writes a section without K, an empty one writes "K=" with nothing after it,
        // and both must give the defaults.
        testfiles::write(path(), c.value.isNull() ? QByteArray("[S]\nOther=1\n") : "[S]\nK=" + c.value + "\n");
        const ProfileFile ini(path());
        EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("K"), 77), c.expectedInteger);
        EXPECT_EQ(ini.readBool(QStringLiteral("S"), QStringLiteral("K"), false), c.boolWithDefaultFalse);
        EXPECT_EQ(ini.readBool(QStringLiteral("S"), QStringLiteral("K"), true), c.boolWithDefaultTrue);
    }
}

TEST_F(ProfileFileTest, WritesNewFileWithSectionsInOrder)
{
    ProfileFile ini(path());
    ini.writeString(QStringLiteral("A"), QStringLiteral("Text"), QStringLiteral("hello world "));
    ini.writeInteger(QStringLiteral("B"), QStringLiteral("Number"), -42);
    ini.writeBool(QStringLiteral("A"), QStringLiteral("Flag"), true);
    ini.writeBool(QStringLiteral("B"), QStringLiteral("Off"), false);
    // Sections appear in the order they were first written, a later key joins the end of its
    // section, a blank line separates sections, booleans are stored as 1 and 0, and the value's
    // trailing blank is kept.
    EXPECT_EQ(testfiles::readOrEmpty(path()), QByteArray("[A]\nText=hello world \nFlag=1\n\n[B]\nNumber=-42\nOff=0\n"));
    // Reading back through the same object, with the names in other case, sees the stored value.
    EXPECT_EQ(ini.readInteger(QStringLiteral("b"), QStringLiteral("NUMBER"), 0), -42);
}

// before is the file as written; after is the exact bytes expected once value is stored under
// section and key.
struct EditCase
{
    const char *name;
    QByteArray before;
    const char *section;
    const char *key;
    QString value;
    QByteArray after;
};

// Only the written line changes (or one line is inserted); everything else stays as it was.
TEST_F(ProfileFileTest, EditsKeepTheRestOfTheFile)
{
    // A replaced line keeps the key text up to the equals sign, blank included, and drops the
    // blank after it, so "Key = old" becomes "Key =new". A new key goes after the section's last
    // key, ahead of blank lines or comments that precede the next section, and a last line without
    // a line end gets one first.
    const EditCase cases[] = {
        {"ReplaceValueKeepsKeySpelling", "; my settings\n[S]\nKey = old\nOther=x\n", "s", "KEY",
         QStringLiteral("new"), "; my settings\n[S]\nKey =new\nOther=x\n"},
        {"NewKeyAtEndOfSection", "[S]\nA=1\nB=2\n\n[T]\nC=3\n", "S", "New", QStringLiteral("v"),
         "[S]\nA=1\nB=2\nNew=v\n\n[T]\nC=3\n"},
        {"NewKeyBeforeTrailingComment", "[S]\nA=1\n; about T\n[T]\n", "S", "New", QStringLiteral("v"),
         "[S]\nA=1\nNew=v\n; about T\n[T]\n"},
        {"NewKeyInEmptySection", "[S]\n[T]\nC=3\n", "S", "New", QStringLiteral("v"),
         "[S]\nNew=v\n[T]\nC=3\n"},
        {"NewKeyInLastSectionWithoutLineEnd", "[S]\nA=1", "S", "New", QStringLiteral("v"),
         "[S]\nA=1\nNew=v\n"},
        {"NewSectionAtEnd", "[S]\nA=1\n", "T", "New", QStringLiteral("v"), "[S]\nA=1\n\n[T]\nNew=v\n"},
        {"CrlfFileGetsCrlfLines", "[S]\r\nA=1\r\n", "S", "New", QStringLiteral("v"),
         "[S]\r\nA=1\r\nNew=v\r\n"},
        {"BomKept", "\xEF\xBB\xBF[S]\nA=1\n", "S", "A", QStringLiteral("2"), "\xEF\xBB\xBF[S]\nA=2\n"},
        {"Utf8FileGetsUtf8", "[S]\nA=\xC3\xA4\n", "S", "B", QStringLiteral(u"Ü"),
         "[S]\nA=\xC3\xA4\nB=\xC3\x9C\n"},
        {"Windows1252FileGetsWindows1252", "[S]\nA=\xE4\n", "S", "B", QStringLiteral(u"Ü€"),
         "[S]\nA=\xE4\nB=\xDC\x80\n"},
        {"Windows1252FileTurnsUtf8WhenNeeded", "; \xFC\n[S]\nA=\xE4\n", "S", "B", QStringLiteral(u"Ω"),
         "; \xC3\xBC\n[S]\nA=\xC3\xA4\nB=\xCE\xA9\n"},
        {"UnknownLinesKept", "garbage line\n[S]\n\tA=1\n", "S", "A", QStringLiteral("2"),
         "garbage line\n[S]\n\tA=2\n"},
    };
    // A CRLF file gets CRLF lines, and a Windows-1252 file stays Windows-1252 unless the value
    // cannot be encoded in it. Then the whole file, comments included, is rewritten as UTF-8.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::write(path(), c.before);
        ProfileFile ini(path());
        ini.writeString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(testfiles::readOrEmpty(path()), c.after);
        // The same object must return the new value at once.
        EXPECT_EQ(ini.readString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), {}), c.value);
    }
}

// Files that are not profile text at all (binary junk, NUL bytes, lone CRs, a huge line):
// reads give the default or some value, a write appends its section and keeps every old byte.
TEST_F(ProfileFileTest, JunkFilesAreReadSafelyAndKeptOnWrite)
{
    // A linear congruential generator with a fixed seed gives the same 4096 bytes on every run,
    // taking the top byte of each state, so a failure repeats.
    QByteArray random(4096, '\0');
    quint32 seed = 12345;
    for (char &c : random) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"RandomBytes", random},
        {"NulBytesInLines", QByteArray("[S]\nK=a\0b\n\0\0[T\0]\n", 17)},
        {"LoneCarriageReturns", "[S]\rK=v\r[T]\rX=1"},
        {"UnclosedSectionAndBareEquals", "[S\n=\n=x\n[\n]\n"},
        {"HugeLine", "[S]\nK=" + QByteArray(1 << 20, 'y')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::write(path(), c.bytes);
        ProfileFile ini(path());
        // Whatever is found, the 2047-character cut still holds, also on the line of 1 MiB.
        EXPECT_LE(ini.readString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("d")).size(), 2047);
        // The result is not checked: the read only has to return without crashing or throwing.
        ini.readInteger(QStringLiteral("T"), QStringLiteral("X"), 0);
        ini.writeString(QStringLiteral("New Section"), QStringLiteral("Key"), QStringLiteral("value"));
        const QByteArray after = testfiles::readOrEmpty(path());
        // The old bytes must remain a prefix of the new file, so the write only appends. On
        // failure, the last 40 bytes are printed as hex.
        EXPECT_TRUE(after.startsWith(c.bytes));
        EXPECT_TRUE(after.endsWith("[New Section]\nKey=value\n")) << after.right(40).toHex().constData();
        EXPECT_EQ(ini.readString(QStringLiteral("new section"), QStringLiteral("KEY"), {}),
                  QStringLiteral("value"));
    }
}

TEST_F(ProfileFileTest, BatchGivesTheSameFileAsSingleWrites)
{
    // The start file uses CRLF, a lowercase [one] and a lowercase key b, so the writes must match
    // names ignoring case and keep the line endings.
    const QByteArray start = "; keep me\r\n[Two]\r\nb=old\r\n[one]\r\nx=1\r\n";
    const QString single = m_dir.filePath(QStringLiteral("single.ini"));
    testfiles::write(single, start);
    testfiles::write(path(), start);

    ProfileFile ini(single);
    ini.writeString(QStringLiteral("One"), QStringLiteral("a"), QStringLiteral("text"));
    ini.writeInteger(QStringLiteral("Two"), QStringLiteral("B"), 7);
    ini.writeBool(QStringLiteral("Three"), QStringLiteral("c"), true);
    ini.writeString(QStringLiteral("One"), QStringLiteral("a"), QStringLiteral("again"));

    ProfileBatch batch(path());
    batch.writeString(QStringLiteral("One"), QStringLiteral("a"), QStringLiteral("text"));
    batch.writeInteger(QStringLiteral("Two"), QStringLiteral("B"), 7);
    batch.writeBool(QStringLiteral("Three"), QStringLiteral("c"), true);
    batch.writeString(QStringLiteral("One"), QStringLiteral("a"), QStringLiteral("again"));
    EXPECT_EQ(testfiles::readOrEmpty(path()), start) << "nothing is written before commit";
    batch.commit();

    EXPECT_EQ(testfiles::readOrEmpty(path()), testfiles::readOrEmpty(single));
    // The first value of a is replaced by the later one, B=7 rewrites the existing b line and
    // keeps its spelling, a joins [one] despite the case difference, and [Three] is appended after
    // a blank line, all with CRLF.
    EXPECT_EQ(testfiles::readOrEmpty(path()),
              QByteArray("; keep me\r\n[Two]\r\nb=7\r\n[one]\r\nx=1\r\na=again\r\n\r\n[Three]\r\nc=1\r\n"));
}

// Writing one key must not change what any other key or section reads, even when the write
// takes away the only bytes that marked an old file as Windows-1252.
TEST_F(ProfileFileTest, WritesKeepWhatOtherKeysRead)
{
    struct Other
    {
        QString section, key, value;
    };
    const struct
    {
        const char *name;
        QByteArray before;
        QList<Other> others;
    } cases[] = {
        {"ValueThatLooksLikeUtf8", "[S]\na=\xC3\xA9\nb=\xE9\n", {{"S", "a", QStringLiteral(u"Ã©")}}},
        {"SectionThatLooksLikeUtf8",
         "[\xE2\x82\xAC]\nk=1\n[S]\nb=\xE9\n",
         {{QStringLiteral(u"â‚¬"), "k", "1"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::write(path(), c.before);
        ProfileFile ini(path());
        // The check runs before the write as well, so a later mismatch comes from the write and
        // not from a wrong first reading.
        for (const Other &o : c.others)
            ASSERT_EQ(ini.readString(o.section, o.key, {}), o.value);
        ini.writeString("S", "b", "x");
        EXPECT_EQ(ini.readString("S", "b", {}), "x");
        for (const Other &o : c.others)
            EXPECT_EQ(ini.readString(o.section, o.key, {}), o.value) << o.key.toStdString();
    }
}

// A batch must store exactly what the same writes give one at a time, whatever the file held.
TEST_F(ProfileFileTest, BatchMatchesSingleWritesOnOddFiles)
{
    struct Write
    {
        QString section, key, value;
    };
    const struct
    {
        const char *name;
        QByteArray start;
        QList<Write> writes;
    } cases[] = {
        {"LastLineEndsInLoneCr", "[S]\nA=1\r", {{"S", "B", "2"}, {"S", "C", "3"}}},
        {"LoneCrBeforeNewSection", "[S]\nA=1\r", {{"T", "B", "2"}, {"T", "C", "3"}}},
        {"WindowsFileLosesItsMark",
         "[S]\na=\xC3\xA9\nb=\xE9\n",
         {{"S", "b", "x"}, {"S", "c", QStringLiteral(u"é")}}},
        {"AsciiAfterTheWrite", "[S]\nb=\xE9\n", {{"S", "b", "x"}, {"S", "c", QStringLiteral(u"é")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString single = m_dir.filePath(QStringLiteral("single.ini"));
        testfiles::write(single, c.start);
        testfiles::write(path(), c.start);
        ProfileFile ini(single);
        ProfileBatch batch(path());
        for (const Write &w : c.writes) {
            ini.writeString(w.section, w.key, w.value);
            batch.writeString(w.section, w.key, w.value);
        }
        batch.commit();
        // The files are compared as spaced hex, so a mismatch prints readable bytes, including
        // line-ending and encoding differences.
        EXPECT_EQ(testfiles::readOrEmpty(path()).toHex(' ').toStdString(),
                  testfiles::readOrEmpty(single).toHex(' ').toStdString());
        // A fresh ProfileFile over the committed file must read every written value back.
        for (const Write &w : c.writes)
            EXPECT_EQ(ProfileFile(path()).readString(w.section, w.key, {}), w.value);
    }
}

TEST_F(ProfileFileTest, LineBreakInValueIsRefusedAndFileKept)
{
    testfiles::write(path(), "[S]\nA=1\n");
    ProfileFile ini(path());
    for (const QString &value : {QStringLiteral("a\nb"), QStringLiteral("a\rb")}) {
        // Both a line feed and a lone carriage return are refused with BoxvisorError, and the file
        // keeps its old bytes.
        EXPECT_THROW(ini.writeString(QStringLiteral("S"), QStringLiteral("A"), value), BoxvisorError);
        EXPECT_EQ(testfiles::readOrEmpty(path()), QByteArray("[S]\nA=1\n"));
    }
}

TEST_F(ProfileFileTest, ParentIsAFileThrowsFileErrorNamingTheFile)
{
    testfiles::write(m_dir.filePath(QStringLiteral("plain")), "x");
    // The parent of the target is a regular file, so the write cannot succeed. The error must name
    // the full target path, and the blocking file must keep its single byte.
    const QString bad = m_dir.filePath(QStringLiteral("plain/test.ini"));
    ProfileFile ini(bad);
    try {
        ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
        FAIL() << "no error";
    } catch (const FileError &e) {
        EXPECT_TRUE(e.message().contains(bad)) << e.what();
    }
    EXPECT_EQ(testfiles::readOrEmpty(m_dir.filePath(QStringLiteral("plain"))), QByteArray("x"));
}

// Restores a folder's permissions when the test ends, also on failure.
struct PermissionGuard
{
    QString path;
    QFile::Permissions saved;
    // The destructor runs when the test leaves early on a failed assertion too, and before
    // QTemporaryDir removes the folder.
    ~PermissionGuard() { QFile::setPermissions(path, saved); }
};

TEST_F(ProfileFileTest, ReadOnlyFolderThrowsFileErrorAndKeepsOldFile)
{
    // Root ignores folder write permission, so the expected failure would not happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write into read-only folders";
    const QString sub = m_dir.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString file = sub + QStringLiteral("/test.ini");
    testfiles::write(file, "[S]\nA=1\n");
    // The guard is made before the permissions change, so it holds the original ones.
    PermissionGuard guard{sub, QFile::permissions(sub)};
    // The owner may list and enter the folder but may not write in it, so no file can be created
    // there.
    ASSERT_TRUE(QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner));
    ProfileFile ini(file);
    try {
        ini.writeString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("2"));
        FAIL() << "no error";
    } catch (const FileError &e) {
        EXPECT_TRUE(e.message().contains(file)) << e.what();
    }
    // The old contents must survive the failed write unchanged.
    EXPECT_EQ(testfiles::readOrEmpty(file), QByteArray("[S]\nA=1\n"));
}

TEST_F(ProfileFileTest, UnreadableFileIsNotOverwritten)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    testfiles::write(path(), "[S]\nA=1\n");
    PermissionGuard guard{path(), QFile::permissions(path())};
    // With the file write-only for the owner, reading fails, so readString gives the default, and
    // writeString must throw FileError instead of writing over contents it could not read.
    ASSERT_TRUE(QFile::setPermissions(path(), QFile::WriteOwner));
    ProfileFile ini(path());
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("def")),
              QStringLiteral("def"));
    EXPECT_THROW(ini.writeString(QStringLiteral("S"), QStringLiteral("B"), QStringLiteral("2")), FileError);
    // Read permission is restored before the check because readOrEmpty has to read the file; the
    // guard sets the same permissions again at the end.
    QFile::setPermissions(path(), guard.saved);
    EXPECT_EQ(testfiles::readOrEmpty(path()), QByteArray("[S]\nA=1\n"));
}

} // namespace
