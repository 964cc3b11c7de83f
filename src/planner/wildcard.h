#pragma once

// The planner's search: wildcard patterns ('*' any run of characters, '?' one character)
// matched against a whole text without regard to case, and texts with their HTML tags removed.

#include <QString>
#include <QStringView>

bool wildcardMatch(QStringView pattern, QStringView text);
// The text without anything from '<' to the next '>'; an unclosed '<' is kept as text.
QString stripHtmlTags(QStringView text);
// What "Suche" looks for in an item: "*" + text + "*".
bool itemTextMatches(QStringView itemText, QStringView searched);
