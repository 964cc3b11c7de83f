/*
 * Checks the phone book that imports contacts from a vCard file and answers caller lookups, along
 * with the helpers that put a name on one line and compare two number notations. Most imports go
 * through Imported, whose source asks a lambda for the file path on each read, so a test can point
 * it at another file and import again into the same book. The tests assert the property lists
 * behind the two choices, the rows and headers an import yields, progress callbacks, a failed
 * import that keeps earlier rows, and how find resolves a number under Exact and AnyNotation
 * matching.
 */
#include "callnotify/number_notation.h"
#include "callnotify/phone_book.h"

#include "common/error.h"
#include "outlook/vcard_outlook.h"
#include "support/test_paths.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include "support/qt_printers.h"

namespace {
// Positions in the two property choices.
constexpr int FullNameChoice = 28;
// Index into nameItems; paired with BusinessPhoneChoice it reads a multi-line address as the
// caller name.
constexpr int BusinessAddressChoice = 2;
// Index into numberItems, the number used with the address choice.
constexpr int BusinessPhoneChoice = 2;
// Index into numberItems; the window test shows index 6 as "HomeTelephoneNumber ".
constexpr int HomePhoneChoice = 6;

// Joins the fixtures directory with the vcard subfolder, so name is a bare file name.
QString fixture(const QString &name)
{
    return testpaths::fixturesDir() + QStringLiteral("/vcard/") + name;
}

// file is declared before source and book, so it is set before the source's lambda can be called,
// and the import in the constructor runs only after all three exist. The lambda captures this and
// reads file at call time, so the object must stay where it was built.
struct Imported
{
    QString file;
    VCardOutlook source{[this] { return file; }};
    PhoneBook book;

    Imported(const QString &name, int nameChoice, int numberChoice) : file(fixture(name))
    {
        // The header text comes from nameItems().value(), which yields an empty QString for an
        // out-of-range index such as -1; the invalid-choice test relies on that for header 1.
        book.ReadTelefonnumber(source, nameChoice, PhoneBook::nameItems().value(nameChoice), numberChoice);
    }
};

// Lists the row fields in header order, so a whole row can be compared with one QStringList.
QStringList cells(const PhoneBookRow &row)
{
    return {row.index, row.name, row.number, row.fullName};
}
} // namespace

// Most entries end in a blank, which the comparisons keep. Indexes just outside either list, -1
// and the list size, fall back to FirstName and HomeTelephoneNumber instead of failing.
TEST(PhoneBook, ChoicesListThePropertiesWithTheirBlanks)
{
    const QStringList &names = PhoneBook::nameItems();
    ASSERT_EQ(names.size(), 65);
    EXPECT_EQ(names[0], QStringLiteral("Birthday"));
    EXPECT_EQ(names[1], QStringLiteral("Business2TelephoneNumber "));
    EXPECT_EQ(names[FullNameChoice], QStringLiteral("FullName "));
    EXPECT_EQ(names[64], QStringLiteral("WebPage"));
    const QStringList &numbers = PhoneBook::numberItems();
    ASSERT_EQ(numbers.size(), 9);
    EXPECT_EQ(numbers[1], QStringLiteral("BusinessFaxNumber "));
    EXPECT_EQ(numbers[8], QStringLiteral("PrimaryTelephoneNumber "));
    EXPECT_EQ(PhoneBook::nameProperty(-1), QStringLiteral("FirstName"));
    EXPECT_EQ(PhoneBook::nameProperty(65), QStringLiteral("FirstName"));
    EXPECT_EQ(PhoneBook::numberProperty(-1), QStringLiteral("HomeTelephoneNumber"));
    EXPECT_EQ(PhoneBook::numberProperty(9), QStringLiteral("HomeTelephoneNumber"));
}

// Rows keep file order and are numbered from 1. A contact without the chosen number still gets a
// row with an empty number. The last column holds the full name whichever name property was
// chosen.
TEST(PhoneBook, ImportsTheContactsInFolderOrder)
{
    Imported outlook(QStringLiteral("outlook21.vcf"), FullNameChoice, HomePhoneChoice);
    ASSERT_TRUE(outlook.book.isImported());
    EXPECT_EQ(outlook.book.headers(), (QStringList{"Index", "FullName ", "Telefonnummer", "e@Mail"}));
    const QList<PhoneBookRow> &rows = outlook.book.rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(cells(rows[0]),
              (QStringList{"1", "B\u00e4ckerei Gro\u00df", "030 7654321", "B\u00e4ckerei Gro\u00df"}));
    EXPECT_EQ(cells(rows[1]), (QStringList{"2", "Dr. J\u00fcrgen Karl M\u00fcller", "+49 (89) 2233-44",
                                           "Dr. J\u00fcrgen Karl M\u00fcller"}));
    EXPECT_EQ(cells(rows[2]),
              (QStringList{"3", "\u00c4nne \u00d6zt\u00fcrk", "030 7654321", "\u00c4nne \u00d6zt\u00fcrk"}));
    EXPECT_EQ(cells(rows[3]), (QStringList{"4", "Paul Lehmann", "", "Paul Lehmann"}));
}

// Group entries get no row but still count in the numbering, so the contact after a group at
// position 2 keeps index 3.
TEST(PhoneBook, LeavesGroupEntriesOutAndKeepsFolderPositions)
{
    struct Case
    {
        const char *name;
        QString file;
        QStringList indexes;
        QStringList names;
    };
    const Case cases[] = {
        {"AddressBookServerGroup",
         QStringLiteral("with_group.vcf"),
         {"1", "3"},
         {"Eva Fischer", "Tom Wagner"}},
        {"Version4Group",
         QStringLiteral("contacts40.vcf"),
         {"1", "3"},
         {QStringLiteral("Zo\u00eb Kr\u00e4mer"), QStringLiteral("Ole S\u00f8rensen")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Imported imported(c.file, FullNameChoice, HomePhoneChoice);
        QStringList indexes;
        QStringList names;
        for (const PhoneBookRow &row : imported.book.rows()) {
            indexes.append(row.index);
            names.append(row.name);
        }
        EXPECT_EQ(indexes, c.indexes);
        EXPECT_EQ(names, c.names);
    }
}

// Both choices are out of range: -1 for the name and 99 for the number read FirstName and
// HomeTelephoneNumber. The header stays empty because value(-1) returns an empty string.
TEST(PhoneBook, InvalidChoicesReadFirstNameAndHomeNumber)
{
    Imported imported(QStringLiteral("with_group.vcf"), -1, 99);
    ASSERT_EQ(imported.book.rows().size(), 2);
    EXPECT_EQ(imported.book.rows()[0].name, QStringLiteral("Eva"));
    EXPECT_EQ(imported.book.rows()[0].number, QStringLiteral("0711 123456"));
    EXPECT_EQ(imported.book.headers()[1], QString()); // the empty text of "no selection"
}

// The first case has a null QByteArray and reads the fixture. The second has a non-null empty one
// and writes an empty file. start receives the entry count including the group (3) and setValue
// runs once per entry. hide comes only after a last entry, so an empty file never hides the bar.
TEST(PhoneBook, ReportsProgressAndHidesTheBarAtTheLastContact)
{
    struct Case
    {
        const char *name;
        QByteArray data;
        QStringList expected;
    };
    const Case cases[] = {
        {"ThreeEntriesOneAGroup", {}, {"start 3", "value 1", "value 2", "value 3", "hide"}},
        {"EmptyFolderLeavesTheBarShowing", QByteArray(""), {"start 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QString path = fixture(QStringLiteral("with_group.vcf"));
        // isNull separates {} (use the fixture) from QByteArray("") (write an empty file); isEmpty
        // would treat both alike.
        if (!c.data.isNull()) {
            path = dir.filePath(QStringLiteral("leer.vcf"));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.data);
        }
        // The lambda captures path by reference, so the source sees the path chosen above.
        VCardOutlook source([&] { return path; });
        QStringList events;
        ImportProgress progress;
        progress.start = [&](int maximum) { events.append(QStringLiteral("start %1").arg(maximum)); };
        progress.setValue = [&](int value) { events.append(QStringLiteral("value %1").arg(value)); };
        progress.hide = [&] { events.append(QStringLiteral("hide")); };
        PhoneBook book;
        book.ReadTelefonnumber(source, FullNameChoice, QStringLiteral("FullName "), HomePhoneChoice,
                               progress);
        EXPECT_EQ(events, c.expected);
        // An import that read zero contacts still counts as done.
        EXPECT_TRUE(book.isImported());
    }
}

// The book first holds 2 rows. Pointing the same source at an absent file makes the next import
// throw FileError, and the earlier rows stay in place.
TEST(PhoneBook, FailedImportThrowsAndKeepsTheRowsItHad)
{
    Imported imported(QStringLiteral("with_group.vcf"), FullNameChoice, HomePhoneChoice);
    imported.file = fixture(QStringLiteral("fehlt.vcf"));
    EXPECT_THROW(imported.book.ReadTelefonnumber(imported.source, FullNameChoice, QString(), HomePhoneChoice),
                 FileError);
    EXPECT_EQ(imported.book.rows().size(), 2);
}

// The phone book has "030 7654321" on rows 1 and 3, and the expected name is the one on row 3.
// Exact compares characters, so the same digits without the blank miss. AnyNotation returns the
// number as searched, not as stored. Neither an empty nor a blank search matches the contact with
// no number.
TEST(PhoneBook, FindsTheCallerWithThePlainName)
{
    struct Case
    {
        const char *name;
        NumberMatching matching;
        QString search;
        std::optional<PhoneBook::Match> expected;
    };
    const Case cases[] = {
        {"LaterDuplicateWins", NumberMatching::Exact, QStringLiteral("030 7654321"),
         PhoneBook::Match{QStringLiteral("030 7654321"), QStringLiteral("\u00c4nne \u00d6zt\u00fcrk")}},
        {"SameCharactersOnly", NumberMatching::Exact, QStringLiteral("0307654321"), std::nullopt},
        {"EmptySearchNeverMatchesEmptyNumber", NumberMatching::Exact, QString(), std::nullopt},
        {"EmptySearchWithNotations", NumberMatching::AnyNotation, QString(), std::nullopt},
        {"BlankSearchIsNoEmptyNumber", NumberMatching::Exact, QStringLiteral(" "), std::nullopt},
        {"OtherNotationKeepsDeliveredNumber", NumberMatching::AnyNotation, QStringLiteral("0307654321"),
         PhoneBook::Match{QStringLiteral("0307654321"), QStringLiteral("\u00c4nne \u00d6zt\u00fcrk")}},
        {"InternationalNotation", NumberMatching::AnyNotation, QStringLiteral("+49892233-44"),
         PhoneBook::Match{QStringLiteral("+49892233-44"), QStringLiteral("Dr. J\u00fcrgen Karl M\u00fcller")}},
        {"InternationalNotationOff", NumberMatching::Exact, QStringLiteral("+49892233-44"), std::nullopt},
        {"OtherNumberStillNoMatch", NumberMatching::AnyNotation, QStringLiteral("0307654322"), std::nullopt},
    };
    Imported outlook(QStringLiteral("outlook21.vcf"), FullNameChoice, HomePhoneChoice);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One import serves all cases; only the matching mode changes between them.
        outlook.book.setMatching(c.matching);
        const std::optional<PhoneBook::Match> found = outlook.book.find(c.search);
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(found->number, c.expected->number);
            EXPECT_EQ(found->name, c.expected->name);
        }
    }
}

// After a second import, the notation from the first file must no longer match, so whatever find
// compares against is rebuilt from the new rows.
TEST(PhoneBook, NotationsFollowANewImport)
{
    Imported imported(QStringLiteral("with_group.vcf"), FullNameChoice, HomePhoneChoice);
    imported.book.setMatching(NumberMatching::AnyNotation);
    ASSERT_TRUE(imported.book.find(QStringLiteral("+49 711 123456")).has_value());
    imported.file = fixture(QStringLiteral("export30.vcf"));
    imported.book.ReadTelefonnumber(imported.source, FullNameChoice, QString(), HomePhoneChoice);
    EXPECT_FALSE(imported.book.find(QStringLiteral("+49 711 123456")).has_value());
    const auto found = imported.book.find(QStringLiteral("+49 30 1234567"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, QStringLiteral("Bj\u00f6rn Wei\u00df"));
}

// Reading the business address as the name turns its CRLF-separated lines into one comma-separated
// line.
TEST(PhoneBook, MultiLineNameJoinsItsLines)
{
    Imported outlook(QStringLiteral("outlook21.vcf"), BusinessAddressChoice, BusinessPhoneChoice);
    const auto found = outlook.book.find(QStringLiteral("0301234567"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, QStringLiteral("Hauptstra\u00dfe 5, 10115 Berlin, Deutschland"));
}

// Only CR LF pairs become ", "; a lone LF and percent signs pass through unchanged, and an empty
// input stays empty.
TEST(PhoneBook, NameOnOneLine)
{
    struct Case
    {
        const char *name;
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"LettersAndBlanksStay", QStringLiteral("B\u00e4ckerei Gro\u00df & Co"),
         QStringLiteral("B\u00e4ckerei Gro\u00df & Co")},
        {"EscapesAreText", QStringLiteral("50%20Rabatt"), QStringLiteral("50%20Rabatt")},
        {"TwoLines", QStringLiteral("Zeile 1\r\nZeile 2"), QStringLiteral("Zeile 1, Zeile 2")},
        {"LoneLineFeedStays", QStringLiteral("a\nb"), QStringLiteral("a\nb")},
        {"Empty", QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(callerNameLine(c.in), c.out);
    }
}

// Each pair is checked in both orders, so the relation must be symmetric. A +49 or 0049 prefix
// equals a leading 0. A foreign country code does not equal the bare number. Short numbers, empty
// strings and text never count as the same number.
TEST(NumberNotation, RecognisesNotationsOfTheSameNumber)
{
    struct Case
    {
        const char *name;
        QString a;
        QString b;
        bool same;
    };
    const Case cases[] = {
        {"InternationalAndSlash", QStringLiteral("+49 30 1234567"), QStringLiteral("030/1234567"), true},
        {"BracketsAndGroups", QStringLiteral("(030) 123 45 67"), QStringLiteral("0301234567"), true},
        {"DoubleZeroPrefix", QStringLiteral("0049301234567"), QStringLiteral("030 1234567"), true},
        {"HyphenatedInternational", QStringLiteral("+49-30-1234567"), QStringLiteral("030-1234567"), true},
        {"LastDigitDiffers", QStringLiteral("030 1234567"), QStringLiteral("030 1234568"), false},
        {"OtherAreaCode", QStringLiteral("030 1234567"), QStringLiteral("040 1234567"), false},
        {"ForeignNumberIsNotNational", QStringLiteral("+45 32 12 34 56"), QStringLiteral("32123456"), false},
        {"ShortExtensionsNeverByNotation", QStringLiteral("41"), QStringLiteral("041"), false},
        {"Empty", QString(), QString(), false},
        {"Words", QStringLiteral("privat"), QStringLiteral("privat"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sameNumberNotation(c.a, c.b), c.same);
        EXPECT_EQ(sameNumberNotation(c.b, c.a), c.same);
    }
}
