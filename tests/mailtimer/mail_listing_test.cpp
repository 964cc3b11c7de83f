#include "mailtimer/mail_listing.h"
#include "outlook/outlook_interface.h"

#include <gtest/gtest.h>

#include "common/error.h"

namespace {

// An inbox whose items are given; an item without entry id fails to read.
class FakeInbox final : public Outlook
{
public:
    bool isInstalled() const override { return true; }
    bool isRunning() const override { return true; }
    void connect() override {}
    void displayInbox() override {}
    int unreadItemCount() override { return 0; }
    std::unique_ptr<ContactFolder> openContacts() override { return nullptr; }
    int inboxItemCount() override { return int(items.size()); }
    MailItem inboxItem(int position) override
    {
        ++reads;
        const MailItem &item = items.at(position - 1);
        if (item.entryId.isEmpty())
            throw BoxvisorError(QStringLiteral("unreadable"));
        return item;
    }
    MailItem inboxItemById(const QString &) override { throw BoxvisorError(QStringLiteral("no")); }

    QList<MailItem> items;
    int reads = 0;
};

MailItem item(const char *id, bool unread, const char *subject = "Hallo")
{
    MailItem m;
    m.entryId = QLatin1String(id);
    m.unRead = unread;
    m.senderName = QStringLiteral("Anna");
    m.subject = QLatin1String(subject);
    m.receivedTime = QDateTime(QDate(2026, 1, 2), QTime(10, 11, 12));
    return m;
}

TEST(MailListing, ListsTheUnreadAmongTheNewestItemsAndTheLastCommandMail)
{
    FakeInbox inbox;
    inbox.items = {item("1", true, "Mail2BoxTimer"), item("2", true), item("3", false), item("4", true, "Mail2BoxTimer"),
                   item("5", true, "Mail2BoxTimer"), item("6", true, "mail2boxtimer")};
    const MailListing listing = listNewMails(inbox, 4, true);
    ASSERT_EQ(listing.rows.size(), 3);
    EXPECT_EQ(listing.rows.at(0).entryId, QStringLiteral("4"));
    EXPECT_EQ(listing.rows.at(0).number, QStringLiteral("1"));
    EXPECT_EQ(listing.rows.at(2).number, QStringLiteral("3"));
    EXPECT_EQ(listing.rows.at(0).received, QStringLiteral("10:11:12"));
    EXPECT_EQ(listing.commandEntryId, QStringLiteral("5"));
    EXPECT_FALSE(listing.readFailed);

    EXPECT_TRUE(listNewMails(inbox, 4, false).commandEntryId.isEmpty());
    inbox.reads = 0;
    EXPECT_TRUE(listNewMails(inbox, 0, true).rows.isEmpty());
    EXPECT_EQ(inbox.reads, 0);
}

TEST(MailListing, CommandMailsCountOnlyFromAllowedSenders)
{
    FakeInbox inbox;
    MailItem own = item("1", true, "Mail2BoxTimer");
    own.senderAddress = QStringLiteral("ich@example.org");
    MailItem stranger = item("2", true, "Mail2BoxTimer");
    stranger.senderName = QStringLiteral("ich@example.org"); // a name is no address
    stranger.senderAddress = QStringLiteral("x@elsewhere.example");
    inbox.items = {own, stranger};

    const MailListing listing = listNewMails(inbox, 2, true, {QStringLiteral("Ich@Example.ORG")});
    EXPECT_EQ(listing.rows.size(), 2) << "both are listed";
    EXPECT_EQ(listing.commandEntryId, QStringLiteral("1")) << "the stranger's later mail does not replace it";
    EXPECT_EQ(listing.refusedSenders, QStringList{QStringLiteral("x@elsewhere.example")});

    const MailListing open = listNewMails(inbox, 2, true);
    EXPECT_EQ(open.commandEntryId, QStringLiteral("2")) << "no list: any sender";
    EXPECT_TRUE(open.refusedSenders.isEmpty());
    EXPECT_TRUE(listNewMails(inbox, 2, false, {QStringLiteral("a@b.c")}).refusedSenders.isEmpty())
        << "switch off: no command mails, nothing refused";
}

TEST(MailListing, ReadFailedOnlyWhenEveryNewItemFailed)
{
    FakeInbox inbox;
    inbox.items = {item("1", true), item("", true), item("3", true)};
    EXPECT_FALSE(listNewMails(inbox, 2, false).readFailed);
    inbox.items = {item("1", true), item("", true), item("", true)};
    EXPECT_TRUE(listNewMails(inbox, 2, false).readFailed);
    // More new mails than items: the positions before the first item count as failures.
    inbox.items = {item("1", true)};
    const MailListing beyond = listNewMails(inbox, 3, false);
    EXPECT_FALSE(beyond.readFailed);
    EXPECT_EQ(beyond.rows.size(), 1);
    inbox.items = {item("", true)};
    EXPECT_TRUE(listNewMails(inbox, 3, false).readFailed);
}

} // namespace
