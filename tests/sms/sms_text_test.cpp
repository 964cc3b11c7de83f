// The text helpers both SMS devices share: where texts are split, which digits are dialled and
// what is left of a text after the filter.

#include <gtest/gtest.h>

#include "capi/capi_binding.h"
#include "sms/sms_sender.h"
#include "sms/sms_text.h"

namespace {

// One case for SplitPoint: the part starts at position from of text and may hold at most max
// characters, and end and more are what the call must return.
struct SplitRow
{
    const char *name;
    QString text;
    // Positions are 1-based: from = 1 is the first character, as the loop test's text.mid(from -
    // 1, ...) shows.
    int from;
    int max;
    // The 1-based position of the part's last character, so the part holds end - from + 1
    // characters; a break character within reach stays as that last character.
    int end;
    bool more;
};

// The text has 200 characters with one space at 1-based position 150 (index 149), so a reach of
// 160 splits there and leaves 50 characters.
QString withSpaceAt150()
{
    QString text(200, QLatin1Char('x'));
    text[149] = QLatin1Char(' ');
    return text;
}

TEST(SplitPoint, PartsEndAtTheLastBreakWithinReach)
{
    // In "Hallo,Welt und so" the first 9 characters end in "Wel" and the comma at 6 is the last
    // break, so end is 6. From 4 with max 3 covers "cde", and the space at 3 lies before from, so
    // the cut falls at 6. A max of zero or below still moves one character on, and a from past the
    // end gives end equal to the length with no more.
    const SplitRow rows[] = {
        {"ExactlyMaxLength", QString(160, QLatin1Char('a')), 1, 160, 160, false},
        {"ShorterThanMax", QStringLiteral("abc"), 1, 160, 3, false},
        {"SpaceAt150", withSpaceAt150(), 1, 160, 150, true},
        {"RestAfterSpaceAt150", withSpaceAt150(), 151, 160, 200, false},
        {"NoBreakCutsAtMax", QString(200, QLatin1Char('a')), 1, 160, 160, true},
        {"BreakCharacterStaysWithPart", QStringLiteral("Hallo,Welt und so"), 1, 9, 6, true},
        {"EveryBreakCharacterCounts", QStringLiteral("ab?cdefgh"), 1, 5, 3, true},
        {"NeverBeforeFrom", QStringLiteral("ab cdefghij"), 4, 3, 6, true},
        {"MaxZeroStillGivesOneCharacter", QStringLiteral("abc"), 1, 0, 1, true},
        {"NegativeMaxStillGivesOneCharacter", QStringLiteral("abc"), 2, -5, 2, true},
        {"FromPastTheEnd", QStringLiteral("abc"), 7, 5, 3, false},
    };
    for (const SplitRow &row : rows) {
        SCOPED_TRACE(row.name);
        const TSplitPoint p = SplitPoint(row.text, row.from, row.max);
        EXPECT_EQ(p.End, row.end);
        EXPECT_EQ(p.More, row.more);
    }
}

// Splitting a whole text in a loop always ends, with no empty part, whatever the length.
TEST(SplitPoint, LoopOverAnyTextEndsWithoutEmptyParts)
{
    const QString text = QStringLiteral("Ein Text, mit; Pausen! Und Fragen? Ja: viele. ") + QString(300, QLatin1Char('y'));
    for (int max : {1, 2, 7, 40, 160}) {
        SCOPED_TRACE(max);
        int from = 1;
        QString joined;
        // The guard caps the loop at 1000 rounds, so a split that stops advancing fails the
        // assertions instead of hanging the test.
        for (int guard = 0; guard < 1000; ++guard) {
            const TSplitPoint p = SplitPoint(text, from, max);
            ASSERT_GE(p.End, from);
            ASSERT_LE(p.End - from + 1, max);
            // Joined back, the parts give the whole text only if they neither overlap nor leave a
            // gap.
            joined += text.mid(from - 1, p.End - from + 1);
            if (!p.More)
                break;
            from = p.End + 1;
        }
        EXPECT_EQ(joined, text);
    }
}

// The parts both devices send: whole when the text fits, split at breaks, or cut when splitting is off.
TEST(SplitText, PartsAsTheDevicesSendThem)
{
    // An empty text gives one empty part, not an empty list. In "ThreeParts" the characters of the
    // unfiltered text are counted, so the first part, "Grüße § ", has 8 characters. With splitting
    // off, a long text is cut to its first max characters and the rest is dropped. A max of zero
    // gives one character per part.
    const struct
    {
        const char *name;
        QString text;
        int max;
        bool autoSplitting;
        QStringList parts;
    } rows[] = {
        {"Empty", QString(), 160, true, {QString()}},
        {"Fits", QStringLiteral("abc"), 160, true, {QStringLiteral("abc")}},
        {"ExactlyMax", QString(160, QLatin1Char('a')), 160, true, {QString(160, QLatin1Char('a'))}},
        {"SpaceAt150", withSpaceAt150(), 160, true, {withSpaceAt150().left(150), QString(50, QLatin1Char('x'))}},
        {"ThreeParts", QStringLiteral("Grüße § und mehr Text hier"), 10, true,
         {QStringLiteral("Grüße § "), QStringLiteral("und mehr "), QStringLiteral("Text hier")}},
        {"NoBreakCutsEveryMax", QString(7, QLatin1Char('a')), 3, true,
         {QStringLiteral("aaa"), QStringLiteral("aaa"), QStringLiteral("a")}},
        {"CutWithoutSplitting", QStringLiteral("Hallo Welt"), 4, false, {QStringLiteral("Hall")}},
        {"FitsWithoutSplitting", QStringLiteral("Hallo"), 5, false, {QStringLiteral("Hallo")}},
        {"MaxZeroOneCharacterEach", QStringLiteral("ab"), 0, true, {QStringLiteral("a"), QStringLiteral("b")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SplitText(row.text, row.max, row.autoSplitting), row.parts);
    }
}

// Everything but the digits goes: the plus, spaces, parentheses and the star. An empty number
// stays empty.
TEST(DigitsOnly, KeepsOnlyDigits)
{
    EXPECT_EQ(DigitsOnly(QStringLiteral("+49 171 123")), QStringLiteral("49171123"));
    EXPECT_EQ(DigitsOnly(QStringLiteral("+64 (26) 4001283")), QStringLiteral("64264001283"));
    EXPECT_EQ(DigitsOnly(QStringLiteral("017*")), QStringLiteral("017"));
    EXPECT_EQ(DigitsOnly(QString()), QString());
}

struct FilterRow
{
    const char *name;
    QString text;
    TTextFilter filter;
    // The bytes expected after filtering, compared as raw 8-bit data.
    QByteArray filtered;
};

TEST(FilterText, NationalLettersAndLineBreaks)
{
    // Under UCP, umlauts, ß and § become the ASCII bracket characters listed. Under TAP only ü in
    // "Grüße §" survives as '}', and ß and § are dropped. Both filters turn CR LF into one space.
    // UCP drops é and € but keeps the space, and TAP drops control characters, tab included.
    const FilterRow rows[] = {
        {"UcpGruesse", QStringLiteral("Grüße"), TTextFilter::Ucp, "Gr}~e"},
        {"UcpUmlautsAndParagraph", QStringLiteral("äöüÄÖÜß§"), TTextFilter::Ucp, "{|}[\\]~^"},
        {"TapGruesseParagraph", QStringLiteral("Grüße §"), TTextFilter::Tap, "Gr}e "},
        {"UcpCrLfIsOneSpace", QStringLiteral("a\r\nb"), TTextFilter::Ucp, "a b"},
        {"TapCrLfIsOneSpace", QStringLiteral("a\r\nb"), TTextFilter::Tap, "a b"},
        {"UcpOtherEightBitRemoved", QStringLiteral("café €5"), TTextFilter::Ucp, "caf 5"},
        {"TapControlCharactersRemoved", QStringLiteral("a\x02" "b\x03" "c\x1b" "d\td"), TTextFilter::Tap, "abcdd"},
    };
    for (const FilterRow &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FilterText(row.text, row.filter), row.filtered);
    }
}

TEST(FilterText, UcpTextIsSentAsIa5Hex)
{
    // HexEncode writes two uppercase hex digits per filtered byte, so the five bytes of "Gr}~e"
    // give ten digits.
    EXPECT_EQ(HexEncode(FilterText(QStringLiteral("Grüße"), TTextFilter::Ucp)), QByteArray("47727D7E65"));
    EXPECT_EQ(HexEncode("abc"), QByteArray("616263"));
}

// The text of the manager's error box: codes as unsigned decimals, each with the layer's text.
TEST(SmsSender, ManagerErrorText)
{
    // 0x2001 is 8193 and 0x8680 is 34432; the second would read -31104 as a signed 16-bit value,
    // so this checks that both print unsigned. Lines are split by a bare CR, and the text ends
    // with two.
    EXPECT_EQ(SmsSender::ManagerErrorText(0x2001, 0x8680, 3),
              QStringLiteral("OnERROR INDICATES A ERROR !\rCode 1: 8193, \t") + TISDNManager::ErrorText(0x2001) +
                  QStringLiteral("\rCode 2: 34432, \t") + TISDNManager::ErrorText(0x8680) +
                  QStringLiteral("\rConID : 3\r\r"));
    EXPECT_TRUE(TISDNManager::ErrorText(0x2001).contains(QStringLiteral("message not supported in current state")));
    EXPECT_EQ(TISDNManager::ErrorText(760), QStringLiteral("UCP: answer from the SMS centre without STX"));
    // Code 0x9003 takes its text from the driver state text for 3.
    EXPECT_EQ(TISDNManager::ErrorText(0x9003), CapiDriverStateText(3));
}

// Charges as the status bar shows them: 0.06 per unit, two decimals, the system's separator.
TEST(SmsSender, ChargeTexts)
{
    struct Row
    {
        const char *name;
        QLocale locale;
        int units;
        QString ucp;
        QString tap;
    };
    // At 0.06 per unit, 2 units give 0,12 and 3 give 0.18. 20000 units give 1200,00 with no group
    // separator, even though the German locale groups digits.
    const Row rows[] = {
        {"CommaSystem", QLocale(QLocale::German, QLocale::Germany), 2,
         QStringLiteral("Charge so far:2 Units, € 0,12"), QStringLiteral("Gebühr: 0,12 €")},
        {"PointSystem", QLocale::c(), 3, QStringLiteral("Charge so far:3 Units, € 0.18"),
         QStringLiteral("Gebühr: 0.18 €")},
        {"NoGroupSeparator", QLocale(QLocale::German, QLocale::Germany), 20000,
         QStringLiteral("Charge so far:20000 Units, € 1200,00"), QStringLiteral("Gebühr: 1200,00 €")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SmsSender::UcpChargeText(row.units, row.locale), row.ucp);
        EXPECT_EQ(SmsSender::TapChargeText(row.units, row.locale), row.tap);
    }
    // With no locale passed, the amount follows the system locale, so the expected text takes its
    // separator from QLocale::system().
    EXPECT_EQ(SmsSender::ChargeAmount(3),
              QStringLiteral("0") + QLocale::system().decimalPoint() + QStringLiteral("18"));
}

} // namespace
