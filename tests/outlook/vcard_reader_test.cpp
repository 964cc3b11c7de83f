/*
 * Tests parseVCards and the VCardProperty accessors on inline byte input. The cases cover
 * unfolding of continuation lines, quoted-printable and charset decoding, and text escapes. They
 * also cover parameter parsing across vCard 2.1, 3.0 and 4.0, splitting of structured values, and
 * finding card boundaries in surrounding text. The helpers build raw bytes, so line endings and
 * encodings stay under each case's control. firstText reduces a case to the decoded text of one
 * property. The last test bounds the cost of long chains of folded lines through the suite's time
 * limit.
 */
#include "outlook/vcard_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include "support/qt_printers.h"

namespace {
// Lets cases be written with plain LF line ends. The array is taken by value because
// QByteArray::replace changes it in place.
QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// Writes the FF FE byte order mark, then each UTF-16 code unit low byte first. QString already
// stores characters outside the BMP as surrogate pairs, so each QChar gives exactly two bytes.
QByteArray utf16le(const QString &text)
{
    QByteArray bytes("\xff\xfe");
    for (const QChar ch : text) {
        bytes.append(static_cast<char>(ch.unicode() & 0xFF));
        bytes.append(static_cast<char>(ch.unicode() >> 8));
    }
    return bytes;
}

// The text of the first property called name in the first card, or a marker when absent.
QString firstText(const QByteArray &data, const QString &name)
{
    const QList<VCard> cards = parseVCards(data);
    if (cards.isEmpty())
        return QStringLiteral("<no card>");
    // first returns null when the card lacks the property. The marker text makes such a miss show
    // up in the EXPECT_EQ output instead of dereferencing a null pointer.
    const VCardProperty *property = cards.first().first(name);
    return property ? property->text() : QStringLiteral("<no %1>").arg(name);
}
} // namespace

TEST(VCardReader, DecodesValuesAsWritersWriteThem)
{
    struct Case
    {
        const char *name;
        QByteArray data;
        QString property;
        QString expected;
    };
    // The expected values pin several rules. A continuation line loses exactly one leading blank
    // or tab, so "  def" keeps one space and "\tghi" keeps none. Folds are joined before
    // characters are decoded, which rejoins a split multibyte sequence. An "=" without two hex
    // digits after it stays literal. Bytes that are undeclared, or wrongly declared as UTF-8,
    // decode as Windows-1252. The backslash-n escape becomes CRLF.
    const Case cases[] = {
        {"FoldedLineLosesOneBlank", crlf("BEGIN:VCARD\nVERSION:3.0\nNOTE:abc\n  def\n\tghi\nEND:VCARD\n"),
         QStringLiteral("NOTE"), QStringLiteral("abc defghi")},
        {"FoldInsideUtf8Character",
         QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:K\xc3\r\n \xb6ln\r\nEND:VCARD\r\n"),
         QStringLiteral("FN"), QStringLiteral("K\u00f6ln")},
        {"QuotedPrintableSoftBreak",
         crlf("BEGIN:VCARD\nVERSION:2.1\nNOTE;ENCODING=QUOTED-PRINTABLE:Zeile eins=0D=0AZei=\nle "
              "zwei\nEND:VCARD\n"),
         QStringLiteral("NOTE"), QStringLiteral("Zeile eins\r\nZeile zwei")},
        {"QuotedPrintableBareParameter",
         crlf("BEGIN:VCARD\nVERSION:2.1\nFN;QUOTED-PRINTABLE:A=3DB\nEND:VCARD\n"), QStringLiteral("FN"),
         QStringLiteral("A=B")},
        {"QuotedPrintableStrayEquals",
         crlf("BEGIN:VCARD\nVERSION:2.1\nFN;ENCODING=QUOTED-PRINTABLE:50=% =ZZ\nEND:VCARD\n"),
         QStringLiteral("FN"), QStringLiteral("50=% =ZZ")},
        {"Windows1252InQuotedPrintable",
         crlf("BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=Windows-1252;ENCODING=QUOTED-PRINTABLE:=80 M=FCller "
              "=84x=93\n"
              "END:VCARD\n"),
         QStringLiteral("FN"), QStringLiteral("\u20ac M\u00fcller \u201ex\u201c")},
        {"RawWindows1252Bytes",
         crlf("BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=Windows-1252:Gro\xdf\nEND:VCARD\n"), QStringLiteral("FN"),
         QStringLiteral("Gro\u00df")},
        {"Latin1", crlf("BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=ISO-8859-1:\xc4nne\nEND:VCARD\n"),
         QStringLiteral("FN"), QStringLiteral("\u00c4nne")},
        {"Latin9Euro", crlf("BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=ISO-8859-15:\xa4\nEND:VCARD\n"),
         QStringLiteral("FN"), QStringLiteral("\u20ac")},
        {"UndeclaredEightBitIsWindows1252", crlf("BEGIN:VCARD\nVERSION:2.1\nFN:M\xfcller\nEND:VCARD\n"),
         QStringLiteral("FN"), QStringLiteral("M\u00fcller")},
        {"DeclaredUtf8ThatIsNot", crlf("BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=UTF-8:M\xfcller\nEND:VCARD\n"),
         QStringLiteral("FN"), QStringLiteral("M\u00fcller")},
        {"Utf8", crlf("BEGIN:VCARD\nVERSION:4.0\nFN:Zo\xc3\xab\nEND:VCARD\n"), QStringLiteral("FN"),
         QStringLiteral("Zo\u00eb")},
        {"TextEscapes", crlf("BEGIN:VCARD\nVERSION:3.0\nNOTE:a\\, b\\; c\\\\d\\ne\nEND:VCARD\n"),
         QStringLiteral("NOTE"), QStringLiteral("a, b; c\\d\r\ne")},
        {"LowerCaseNamesAndGroup", crlf("begin:vcard\nversion:3.0\nitem1.fn:x\nend:vcard\n"),
         QStringLiteral("FN"), QStringLiteral("x")},
        {"LfOnlyLineEnds", QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:lf\nEND:VCARD\n"), QStringLiteral("FN"),
         QStringLiteral("lf")},
        {"Utf8ByteOrderMark",
         QByteArray("\xef\xbb\xbf"
                    "BEGIN:VCARD\r\nFN:bom\r\nEND:VCARD\r\n"),
         QStringLiteral("FN"), QStringLiteral("bom")},
        {"Utf16LittleEndian", utf16le(QStringLiteral("BEGIN:VCARD\r\nFN:S\u00f8ren\r\nEND:VCARD\r\n")),
         QStringLiteral("FN"), QStringLiteral("S\u00f8ren")},
        {"CardCutOffKeepsWhatWasRead", QByteArray("BEGIN:VCARD\r\nFN:cut\r\nTEL:12"), QStringLiteral("TEL"),
         QStringLiteral("12")},
        {"NestedAgentSkipped",
         crlf("BEGIN:VCARD\nVERSION:2.1\nAGENT:\nBEGIN:VCARD\nFN:agent\nEND:VCARD\nFN:outer\nEND:VCARD\n"),
         QStringLiteral("FN"), QStringLiteral("outer")},
        {"Base64PhotoDoesNotSwallowNextProperty",
         crlf("BEGIN:VCARD\nVERSION:2.1\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\n /9j/4AAQ\n SkZJRg==\n\nFN:after\n"
              "END:VCARD\n"),
         QStringLiteral("FN"), QStringLiteral("after")},
    };
    // Each row is independent, and SCOPED_TRACE names the row that failed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstText(c.data, c.property), c.expected);
    }
}

TEST(VCardReader, ReadsParametersOfAllVersions)
{
    // One 4.0 card mixes a quoted comma-separated TYPE list, lower-case parameter names and a
    // PREF=1 parameter. It also has bare 2.1-style types and a LABEL using circumflex escapes.
    const QList<VCard> cards =
        parseVCards(crlf("BEGIN:VCARD\nVERSION:4.0\n"
                         "TEL;VALUE=uri;TYPE=\"voice,home\";PREF=1:tel:+49-30-1\n"
                         "ADR;LABEL=\"Weg 1^nStadt ^'A^'\";type=work;TYPE=Postal:;;Weg 1;Stadt;;;\n"
                         "TEL;WORK;VOICE:2\n"
                         "END:VCARD\n"));
    ASSERT_EQ(cards.size(), 1);
    const VCard &card = cards.first();
    EXPECT_EQ(card.version, QStringLiteral("4.0"));
    const QList<const VCardProperty *> tels = card.all(QStringLiteral("TEL"));
    ASSERT_EQ(tels.size(), 2);
    // types() upper-cases the values and keeps their order of appearance. PREF=1 shows up as PREF,
    // while VALUE=uri does not appear among the types.
    EXPECT_EQ(tels[0]->types(), (QStringList{"VOICE", "HOME", "PREF"}));
    EXPECT_EQ(tels[1]->types(), (QStringList{"WORK", "VOICE"}));
    const VCardProperty *adr = card.first(QStringLiteral("ADR"));
    ASSERT_NE(adr, nullptr);
    // Two TYPE parameters, one written in lower case, merge into a single upper-cased list.
    EXPECT_EQ(adr->types(), (QStringList{"WORK", "POSTAL"}));
    // LABEL is the first parameter in order of appearance. Its ^n escape decodes to a bare LF and
    // ^' to a double quote, unlike the CRLF that a backslash-n becomes in values.
    EXPECT_EQ(adr->parameters.first().values, QStringList{QStringLiteral("Weg 1\nStadt \"A\"")});
    // Empty components are kept, so each of the seven ADR fields stays at its position.
    EXPECT_EQ(adr->components(), (QStringList{"", "", "Weg 1", "Stadt", "", "", ""}));
}

TEST(VCardReader, SplitsComponentsOnlyAtUnescapedSemicolons)
{
    // Only semicolons that are not escaped split the value. A backslash-semicolon stays inside the
    // field. A double backslash followed by a semicolon is an escaped backslash and then a real
    // separator, giving "Steuer\". A backslash-n becomes CRLF.
    VCardProperty org;
    org.value = QStringLiteral("Schmidt\\; Partner;Steuer\\\\;Rest\\nZeile");
    EXPECT_EQ(org.components(), (QStringList{"Schmidt; Partner", "Steuer\\", "Rest\r\nZeile"}));
}

TEST(VCardReader, SeparatesCardsAndIgnoresTextAroundThem)
{
    // Text before, between and after the cards is ignored, including a stray END:VCARD that closes
    // no open card.
    const QList<VCard> cards =
        parseVCards(crlf("Kopfzeile eines Mailprogramms\nBEGIN:VCARD\nFN:eins\nEND:VCARD\n"
                         "dazwischen: Unsinn\nBEGIN:VCARD\nFN:zwei\nEND:VCARD\nEND:VCARD\n"));
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0].first(QStringLiteral("FN"))->text(), QStringLiteral("eins"));
    EXPECT_EQ(cards[1].first(QStringLiteral("FN"))->text(), QStringLiteral("zwei"));
}

TEST(VCardReader, CardWithoutEndEndsAtTheNextCard)
{
    // The first card has no END line. The next BEGIN:VCARD closes it and starts a new card, and
    // TEL:1, read before that, stays with the first card.
    const QList<VCard> cards = parseVCards(crlf("BEGIN:VCARD\nFN:eins\nTEL:1\n"
                                                "BEGIN:VCARD\nFN:zwei\nEND:VCARD\n"
                                                "BEGIN:VCARD\nFN:drei\nEND:VCARD\n"));
    QStringList names;
    for (const VCard &card : cards)
        names.append(card.first(QStringLiteral("FN"))->text());
    EXPECT_EQ(names, (QStringList{"eins", "zwei", "drei"}));
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0].first(QStringLiteral("TEL"))->text(), QStringLiteral("1"));
}

// Folded lines that keep ending in "=" without a property name before them are joined in one
// pass. These files are 8 MiB each: a reader that rescans the joined line per fold needs hours
// for them, and the suite's time limit catches it.
TEST(VCardReader, ManyFoldsWithoutAPropertyNameReadInOnePass)
{
    // 2^21 is 2,097,152 folds, which makes the input large enough that rescanning the joined line
    // per fold would exceed the time limit.
    const qsizetype folds = qsizetype(1) << 21;
    // Both shapes unfold into one long line that yields no property. The first never reaches a
    // colon, and the second starts with a quote before its colon.
    const QByteArray shapes[] = {"NOTE" + QByteArray("\r\n =").repeated(folds),
                                 "\"NOTE:" + QByteArray("\r\n :=").repeated(folds)};
    for (const QByteArray &shape : shapes) {
        SCOPED_TRACE(shape.left(8).toStdString());
        const QList<VCard> cards = parseVCards("BEGIN:VCARD\r\n" + shape + "\r\nFN:after\r\nEND:VCARD\r\n");
        ASSERT_EQ(cards.size(), 1);
        // Exactly one property, the FN after the long line, shows that the line was dropped rather
        // than taken as a property. It also shows that reading resumed at the next line.
        ASSERT_EQ(cards.first().properties.size(), 1) << "the nameless line is no property";
        EXPECT_EQ(cards.first().first(QStringLiteral("FN"))->text(), QStringLiteral("after"));
    }
}
