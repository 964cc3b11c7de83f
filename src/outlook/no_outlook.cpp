/*
 * Implements every NoOutlook call as a throw of the same "not installed" error. Also defines the
 * default Outlook::inboxItems, which reads positions one at a time through inboxItem.
 */
#include "outlook/outlook_interface.h"

#include "common/error.h"

namespace {
[[noreturn]] void notInstalled()
{
    throw BoxvisorError(QStringLiteral("Outlook ist nicht installiert (keine Quelle eingerichtet)."));
}
} // namespace

void NoOutlook::connect() { notInstalled(); }
void NoOutlook::displayInbox() { notInstalled(); }
int NoOutlook::unreadItemCount() { notInstalled(); }
std::unique_ptr<ContactFolder> NoOutlook::openContacts() { notInstalled(); }
int NoOutlook::inboxItemCount() { notInstalled(); }
MailItem NoOutlook::inboxItem(int) { notInstalled(); }
MailItem NoOutlook::inboxItemById(const QString &) { notInstalled(); }

QList<std::optional<MailItem>> Outlook::inboxItems(int first, int last)
{
    QList<std::optional<MailItem>> items;
    for (int i = first; i <= last; ++i) {
        try {
            // Positions below 1 give nullopt without a call, and a failed read also becomes
            // nullopt, so the list has last-first+1 entries (none when last < first).
            items.append(i >= 1 ? std::optional<MailItem>(inboxItem(i)) : std::nullopt);
        } catch (const BoxvisorError &) {
            items.append(std::nullopt);
        }
    }
    return items;
}
