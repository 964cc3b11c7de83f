/*
 * Case-insensitive wildcard matching for the planner search: itemTextMatches strips HTML tags from
 * an item's text, wraps the search text in '*' and passes both to wildcardMatch.
 */
#include "planner/wildcard.h"

namespace {

// Tests plain equality first and case-folds only when the characters differ.
bool sameChar(QChar a, QChar b)
{
    return a == b || a.toCaseFolded() == b.toCaseFolded();
}

} // namespace

bool wildcardMatch(QStringView pattern, QStringView text)
{
    // Greedy with one backtrack point: the last '*' and where its run would end next.
    qsizetype p = 0, t = 0;
    qsizetype star = -1, starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            starText = t;
        } else if (p < pattern.size() && (pattern[p] == u'?' || sameChar(pattern[p], text[t]))) {
            ++p;
            ++t;
        } else if (star >= 0) {
            // Backtrack: the last '*' takes one more character. With "*ab" against "aab", the
            // first 'a' fails at 'b', the star takes it, and the match goes on from the second
            // 'a'.
            p = star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

QString stripHtmlTags(QStringView text)
{
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'<') {
            const qsizetype close = text.indexOf(u'>', i + 1);
            if (close >= 0) {
                i = close + 1;
                continue;
            }
        }
        result += text[i++];
    }
    return result;
}

bool itemTextMatches(QStringView itemText, QStringView searched)
{
    // Searching "news" becomes "*news*", so it matches anywhere in the text.
    const QString pattern = u'*' + searched.toString() + u'*';
    return wildcardMatch(pattern, stripHtmlTags(itemText));
}
