/*
 * Checks wildcardMatch, where '*' stands for any run of characters and '?' for exactly one and the
 * pattern must cover the whole text regardless of case, and itemTextMatches, which searches item
 * text with its HTML tags removed.
 */
#include "planner/wildcard.h"

#include <gtest/gtest.h>

namespace {

TEST(Wildcard, MatchesWithoutRegardToCase)
{
    // Case is folded per character, so 'ß' does not match "SS" but does match itself; "*ab"
    // against "aab" needs the star to give back a character it first took.
    const struct
    {
        const char *pattern;
        const char *text;
        bool match;
    } cases[] = {
        {"*", "", true},
        {"**", "abc", true},
        {"*ring*", "Der Herr der RINGE", true},
        {"*Größe*", "GRÖSSE", false},
        {"*größe*", "GRÖßE", true},
        {"*a?c*", "xxabcxx", true},
        {"*a?c*", "xxacxx", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"*ab", "aab", true},
        {"?", "", false},
        {"abc", "abcd", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " / " << c.text);
        EXPECT_EQ(wildcardMatch(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)), c.match);
    }
}

TEST(Wildcard, ItemSearchIgnoresHtmlTagsAndSpansLines)
{
    const QString text = QStringLiteral("Tatort\n--------\nSchimanski <b>ermittelt</b> in Duisburg");
    // Without wildcards the pattern may match any part of the text, and a star also runs across
    // newlines.
    EXPECT_TRUE(itemTextMatches(text, QStringLiteral("ERMITTELT in")));
    EXPECT_TRUE(itemTextMatches(text, QStringLiteral("tatort*duisburg")));
    EXPECT_TRUE(itemTextMatches(text, QString()));
    EXPECT_FALSE(itemTextMatches(text, QStringLiteral("<b>")));
    // A '<' is removed together with everything up to the next '>', so "< b <i>" goes as one
    // piece; a '<' with no '>' after it stays.
    EXPECT_EQ(stripHtmlTags(QStringLiteral("a < b <i>c</i> <x")), QStringLiteral("a c <x"));
}

} // namespace
