/*
 * Checks that decodeUtf8OrCp1252 reads bytes as UTF-8 when they form valid UTF-8 and as
 * Windows-1252 otherwise, and that encodeCp1252 gives back every byte decodeCp1252 read. Each
 * DecodeCase carries its own name, which the last argument of INSTANTIATE_TEST_SUITE_P turns into
 * the test's name, so a failure names its case.
 */
#include <gtest/gtest.h>

#include "common/windows1252.h"
#include "support/qt_printers.h"

namespace {

struct DecodeCase
{
    const char *name;
    QByteArray bytes;
    QString text;
};

class DecodeUtf8OrCp1252 : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(DecodeUtf8OrCp1252, GivesTheTextOfEitherEncoding)
{
    EXPECT_EQ(decodeUtf8OrCp1252(GetParam().bytes), GetParam().text);
}

// Utf8 and CodePage hold the same text in the two encodings and must decode to one QString; the
// empty array must give a null QString.
INSTANTIATE_TEST_SUITE_P(
    Files, DecodeUtf8OrCp1252,
    ::testing::Values(
        DecodeCase{"Utf8", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", QStringLiteral(u"Grüße €")},
        DecodeCase{"CodePage", "Gr\xFC\xDF" "e \x80", QStringLiteral(u"Grüße €")},
        DecodeCase{"Utf8ByteOrderMarkDropped", "\xEF\xBB\xBF" "abc", QStringLiteral("abc")},
        // A UTF-8 sequence cut off at the end is no UTF-8 file; its bytes must not vanish.
        DecodeCase{"CutSequenceAtTheEnd", "abc\xC3", QStringLiteral(u"abcÃ")},
        DecodeCase{"Empty", "", QString()}),
    [](const auto &info) { return std::string(info.param.name); });

// All 256 byte values in order. Decoding and encoding again must give the same array and set ok,
// so no byte is left without a character.
TEST(Cp1252, EveryByteSurvivesTheRoundTrip)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    bool ok = false;
    EXPECT_EQ(encodeCp1252(decodeCp1252(all), &ok), all);
    EXPECT_TRUE(ok);
}

} // namespace
