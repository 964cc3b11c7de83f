/*
 * Checks how text becomes a query value for the box. encodeQueryValue percent-encodes raw bytes,
 * applyLetterTable rewrites letters, and BoxText joins the program's own words with outside text
 * into a plain form and an encoded form. The last test sends a BoxMessage built from such texts
 * through a curl client to a simulated box. It then reads back what the box decoded, so the
 * encoding is checked end to end and not only byte for byte.
 */
#include "box/box_client.h"
#include "box/box_message.h"
#include "box/curl_box_client.h"
#include "support/simbox.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every byte other than letters, digits and -._~ becomes %XX with upper-case hex. Non-ASCII
// characters are encoded as their UTF-8 bytes, so one character yields two or three escapes.
TEST(EncodeQueryValue, EncodesEveryByteButTheUnreservedOnes)
{
    struct Case { const char *name; QString in; QByteArray out; };
    const Case cases[] = {
        {"Digits", QStringLiteral("0301234"), "0301234"},
        {"Unreserved", QStringLiteral("a-b.c_d~"), "a-b.c_d~"},
        // A "%XX" in outside text is text, never an escape of its own.
        {"EscapeLikeText", QStringLiteral("Baeckerei%20Gross"), "Baeckerei%2520Gross"},
        {"LineBreakEscape", QStringLiteral("Zeile,%20zwei%0a%00"), "Zeile%2C%2520zwei%250a%2500"},
        {"Ampersand", QStringLiteral("A&body=x"), "A%26body%3Dx"},
        {"PlusAndHash", QStringLiteral("+#1"), "%2B%231"},
        {"RequestLineBreakers", QStringLiteral("a b\r\nc"), "a%20b%0D%0Ac"},
        {"Nul", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "a%00b"},
        {"LoneAndBrokenPercent", QStringLiteral("100% %zz %4"), "100%25%20%25zz%20%254"},
        {"NonAscii", QStringLiteral("\u00e4\u674e"), "%C3%A4%E6%9D%8E"},
        {"Empty", QString(), ""},
    };
    for (const Case &c : cases) {
        // SCOPED_TRACE adds the case name to any failure message, so the failing row of the table
        // can be found.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeQueryValue(c.in), c.out);
    }
}

TEST(LetterTable, SpellsEveryLetterInAsciiInItsCase)
{
    // The trailing ñ has no entry in the expected spelling and must pass through unchanged.
    EXPECT_EQ(applyLetterTable(QStringLiteral("äüöÄÜÖß éèáíóúý ÁÍÓÚÝ ŠšŽž ñ")),
              QStringLiteral("aeueoeAEUEOEss eeaiouy AIOUY SsZz ñ"));
}

TEST(BoxText, OwnWordsKeepTheirPunctuationOutsideTextIsEscaped)
{
    struct Case { const char *name; BoxText text; QString plain; QByteArray encoded; };
    // Own words keep punctuation such as *, ;, ( and :, but space, &, =, +, # and % are still
    // escaped, and their line break comes out as lower-case %0a. Outside text goes through the
    // letter table and then encodeQueryValue, so its line break is %0A and its parentheses become
    // %28 and %29.
    const Case cases[] = {
        {"Caption", BoxText().words(QStringLiteral("*** Message by Boxvisor ***")), QStringLiteral("*** Message by Boxvisor ***"),
         "***%20Message%20by%20Boxvisor%20***"},
        {"OwnLineBreak", BoxText().words(QStringLiteral(";-)\n1.")), QStringLiteral(";-)\n1."), ";-)%0a1."},
        // Even the program's own words cannot end a parameter.
        {"OwnWordsBreakNoParameter", BoxText().words(QStringLiteral("a&b=c+d#e%f")), QStringLiteral("a&b=c+d#e%f"),
         "a%26b%3Dc%2Bd%23e%25f"},
        {"Mixed",
         BoxText().words(QStringLiteral("Anrufer: ")).text(QStringLiteral("0301234567")).words(QStringLiteral(" : ")).text(
             QStringLiteral("B\u00e4ckerei (Gro\u00df)\n")),
         QStringLiteral("Anrufer: 0301234567 : B\u00e4ckerei (Gro\u00df)\n"),
         "Anrufer:%200301234567%20:%20Baeckerei%20%28Gross%29%0A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // plain() joins the pieces without the letter table, as the ä and ß in the Mixed case
        // show.
        EXPECT_EQ(c.text.plain(), c.plain);
        EXPECT_EQ(c.text.encoded(), c.encoded);
    }
}

// What the TV shows after the box has decoded the request: the outside text, letter for letter
// (after the letter table), whatever it holds.
TEST(BoxMessage, SimulatedBoxShowsOutsideTextAsItIs)
{
    // The simulated box may fail to start where the test runs; the constructor's exception becomes
    // a skip and not a failure.
    std::unique_ptr<SimBox> box;
    try {
        box = std::make_unique<SimBox>();
    } catch (const std::exception &error) {
        GTEST_SKIP() << "simulated box not available: " << error.what();
    }
    // The lambda captures box by reference and reads the address only when called, so box must be
    // set before the first request.
    const auto client = makeCurlBoxClient([&] { return box->address(); });
    struct Case { const char *name; QString text; };
    const Case cases[] = {
        {"PercentEscapes", QStringLiteral("%0A%0d%00%25%zz%")},
        {"QueryBreakers", QStringLiteral("a&caption=b=c+d#e")},
        {"ControlBytes", QStringLiteral("a\r\nb\tc") + QChar(0) + QStringLiteral("d")},
        {"RequestLine", QStringLiteral(" HTTP/1.1\r\nHost: x\r\n\r\n")},
        {"Punctuation", QStringLiteral("(030) 12/34, ?:;*!'@$[]<>\"\\^`{|}")},
        {"NonLatin", QStringLiteral("\u0395\u03bb\u03ad\u03bd\u03b7 \u674e \u0416")},
        {"LettersSpelt", QStringLiteral("\u00c4rger \u00fcber \u0160imek")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoxMessage message;
        message.timeout = QStringLiteral("10");
        // The same outside text follows own words in the caption and precedes own words in the
        // body. This checks that text at either end of a parameter stays inside that parameter.
        message.caption.words(QStringLiteral("Test:")).text(c.text);
        message.body.text(c.text).words(QStringLiteral("\n;-)"));
        client->httpGet(messageTarget(message));
        // state() reports what the box decoded, so a query the text had broken would show here as
        // a split or cut-short field.
        const QJsonObject shown = box->state().value(QStringLiteral("message")).toObject();
        // The expected values pass through the letter table because BoxText applies it to outside
        // text before encoding.
        const QString spelt = applyLetterTable(c.text);
        EXPECT_EQ(shown.value(QStringLiteral("caption")).toString(), QStringLiteral("Test:") + spelt);
        EXPECT_EQ(shown.value(QStringLiteral("body")).toString(), spelt + QStringLiteral("\n;-)"));
        // The timeout is sent as the string "10" and must be read back as the number 10.
        EXPECT_EQ(shown.value(QStringLiteral("timeout")).toInt(), 10);
    }
}

} // namespace
