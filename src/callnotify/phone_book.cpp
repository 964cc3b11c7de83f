/*
 * Imports the contacts of an Outlook contacts folder as rows of index, name, number and full name,
 * and searches those rows for a calling number. The search matches exactly or, with AnyNotation,
 * by canonical keys from number_notation. The keys form a cache that each import invalidates; they
 * are rebuilt right after the import when AnyNotation is set, or else at the next search by
 * notation. Static helpers map a choice index to the property read and give the item texts for the
 * choice combos.
 */
#include "callnotify/phone_book.h"

#include "callnotify/number_notation.h"
#include "outlook/outlook_interface.h"
#include "outlook/vcard_contacts.h"

#include <exception>

namespace {
const QStringList numberProperties = {
    QStringLiteral("Business2TelephoneNumber"), QStringLiteral("BusinessFaxNumber"),
    QStringLiteral("BusinessTelephoneNumber"),  QStringLiteral("CompanyMainTelephoneNumber"),
    QStringLiteral("Home2TelephoneNumber"),     QStringLiteral("HomeFaxNumber"),
    QStringLiteral("HomeTelephoneNumber"),      QStringLiteral("ISDNNumber"),
    QStringLiteral("PrimaryTelephoneNumber")};

QStringList itemTexts(const QStringList &names)
{
    QStringList items;
    for (const QString &name : names)
        items.append(name == u"Birthday" || name == u"WebPage" ? name : name + u' ');
    return items;
}
} // namespace

const QStringList &PhoneBook::nameItems()
{
    // Built on first use and kept for the program's life.
    static const QStringList items = itemTexts(contactPropertyNames());
    return items;
}

const QStringList &PhoneBook::numberItems()
{
    static const QStringList items = itemTexts(numberProperties);
    return items;
}

QString PhoneBook::nameProperty(int choice)
{
    const QStringList &names = contactPropertyNames();
    // A choice out of range, such as -1, falls back to FirstName.
    return choice >= 0 && choice < names.size() ? names[choice] : QStringLiteral("FirstName");
}

QString PhoneBook::numberProperty(int choice)
{
    return choice >= 0 && choice < numberProperties.size() ? numberProperties[choice]
                                                           : QStringLiteral("HomeTelephoneNumber");
}

void PhoneBook::ReadTelefonnumber(Outlook &outlook, int nameChoice, const QString &nameHeader,
                                  int numberChoice, const ImportProgress &progress)
{
    // Paired with suspendConfirmation(true) at the end of the import.
    outlook.suspendConfirmation(false);
    // Opened before anything is cleared, so a failure to open keeps the previous rows.
    const std::unique_ptr<ContactFolder> folder = outlook.openContacts();
    m_rows.clear();
    m_headers.clear();
    m_imported = false;
    m_notationKeys.clear();
    m_notationKeysValid = false;

    const int count = folder->count();
    if (progress.start)
        progress.start(count);
    const QString nameName = nameProperty(nameChoice);
    const QString numberName = numberProperty(numberChoice);
    // Folder positions run from 1 to count, and row.index keeps the position even when a contact
    // is skipped. If contact 2 is a list, the rows read 1, 3, …
    for (int i = 1; i <= count; ++i) {
        PhoneBookRow row;
        row.index = QString::number(i);
        bool readable = true;
        try {
            row.name = folder->property(i, nameName);
            row.number = folder->property(i, numberName);
            row.fullName = folder->property(i, QStringLiteral("FullName"));
        } catch (const std::exception &) {
            // Not a contact (a distribution list): left out without a word.
            readable = false;
        }
        if (progress.setValue)
            progress.setValue(i);
        // Checks folder->count() again and hides the progress at the last position, whether or not
        // that contact was readable.
        if (i == folder->count() && progress.hide)
            progress.hide();
        if (readable)
            m_rows.append(row);
    }
    // Set only after the loop, so an exception from count() leaves the headers empty and
    // m_imported false.
    m_headers = {QStringLiteral("Index"), nameHeader, QStringLiteral("Telefonnummer"),
                 QStringLiteral("e@Mail")};
    m_imported = true;
    // The keys were invalidated above, so with AnyNotation they are rebuilt from the new rows
    // here.
    if (m_matching == NumberMatching::AnyNotation)
        prepareNotationKeys(); // now rather than during the first call
    outlook.suspendConfirmation(true);
}

std::optional<PhoneBook::Match> PhoneBook::find(const QString &text) const
{
    std::optional<Match> match;
    if (text.isEmpty())
        return match;
    QString searchKey;
    if (m_matching == NumberMatching::AnyNotation) {
        prepareNotationKeys();
        searchKey = numberNotationKey(text);
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const PhoneBookRow &row = m_rows[i];
        // m_notationKeys lines up with m_rows because both come from the same rows. An unparsable
        // text gets an empty searchKey and so matches only exactly.
        const bool same = row.number == text || (!searchKey.isEmpty() && m_notationKeys[i] == searchKey);
        if (same)
            match = Match{text, callerNameLine(row.name)}; // the last match wins
    }
    return match;
}

void PhoneBook::prepareNotationKeys() const
{
    // Stays valid until the next import clears it, so each import costs one parse per row at most.
    if (m_notationKeysValid)
        return;
    m_notationKeys.clear();
    for (const PhoneBookRow &row : m_rows)
        m_notationKeys.append(numberNotationKey(row.number));
    m_notationKeysValid = true;
}

QString callerNameLine(const QString &name)
{
    // Example: "Street 1\r\nCity" becomes "Street 1, City"; a lone "\n" is left as it is.
    return QString(name).replace(QStringLiteral("\r\n"), QStringLiteral(", "));
}
