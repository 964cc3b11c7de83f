/*
 * Checks strToInt from both sides: one table lists texts it must turn into the given int, and the
 * other lists texts it must refuse by throwing ConversionError whose message quotes the text as
 * given.
 */
#include "common/error.h"

#include <gtest/gtest.h>

TEST(StrToInt, AcceptsWhatTheRunTimeAccepts)
{
    struct Case { const char *name; QString text; int value; };
    // Smallest is written as -2147483647 - 1 because 2147483648 does not fit an int before
    // negation. SmallestHex shows that a signed hex magnitude may reach INT_MIN, even though
    // 0x80000000 without a sign is refused in the next test.
    const Case cases[] = {
        {"Decimal", QStringLiteral("10"), 10},
        {"Negative", QStringLiteral("-7"), -7},
        {"Hex0x", QStringLiteral("0x1F"), 31},
        {"HexDollar", QStringLiteral("$10"), 16},
        {"SurroundingBlanks", QStringLiteral(" 42 "), 42},
        {"NegativeHex", QStringLiteral("-0x10"), -16},
        {"Largest", QStringLiteral("2147483647"), 2147483647},
        {"Smallest", QStringLiteral("-2147483648"), -2147483647 - 1},
        {"SmallestHex", QStringLiteral("-$80000000"), -2147483647 - 1},
    };
    for (const Case &c : cases) {
        // Each row is tagged with its name, so a failure points at the one text that broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strToInt(c.text), c.value);
    }
}

TEST(StrToInt, RejectsNonIntegersWithTheConversionText)
{
    // One sign only, before the digits or the hexadecimal prefix; the value must fit an int.
    const QString texts[] = {QString(),
                             QStringLiteral("abc"),
                             QStringLiteral("1.5"),
                             QStringLiteral("0x"),
                             QStringLiteral("0x-5"),
                             QStringLiteral("-0x-80000000"),
                             QStringLiteral("$+1"),
                             QStringLiteral("--5"),
                             QStringLiteral("- 5"),
                             QStringLiteral("0x 5"),
                             QStringLiteral("2147483648"),
                             QStringLiteral("-2147483649"),
                             QStringLiteral("0x80000000"),
                             QStringLiteral("1 2")};
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        try {
            strToInt(text);
            // This line is reached only when strToInt returns instead of throwing, and FAIL ends
            // the test at once.
            FAIL() << "no error";
        } catch (const ConversionError &e) {
            // The message holds the text exactly as given, inner blanks included, as in "- 5".
            EXPECT_EQ(e.message(), QStringLiteral("'") + text + QStringLiteral("' is not a valid integer value"));
        }
    }
}
