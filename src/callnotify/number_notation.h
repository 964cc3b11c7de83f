#pragma once

// Whether two texts are notations of the same telephone number ("+49 30 1234567",
// "030/1234567", "(030) 123 45 67", "0049301234567"). Numbers without a country code are read
// as numbers of defaultRegion (an ISO 3166 code such as "DE"). Texts that are no possible
// number there (internal extensions, words) never match anything by notation.
//
// The matching is libphonenumber's; it lives in the module boxvisor_phonenumber, loaded when the
// first number is compared rather than at start-up. A module that cannot be loaded throws
// BoxvisorError naming it.

#include <QString>

// The number in one canonical form (international, with its extension), or empty when text is
// no possible number. Two texts are notations of the same number when their keys are equal
// and not empty.
QString numberNotationKey(const QString &text, const QString &defaultRegion = QStringLiteral("DE"));

bool sameNumberNotation(const QString &a, const QString &b,
                        const QString &defaultRegion = QStringLiteral("DE"));

// What the module makes (callnotify/phonenumber_notation.cpp): numberNotationKey for texts that
// are not blank.
class NumberNotation
{
public:
    virtual ~NumberNotation() = default;
    virtual QString key(const QString &text, const QString &defaultRegion) const = 0;
};
