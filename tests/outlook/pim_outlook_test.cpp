/*
 * Tests PimOutlook, which serves the Outlook interface from a configured contacts file, mailbox
 * and calendar whose sources it makes through factory functions. Rig supplies those functions:
 * account getters read its fields, factories make FakeMail and FakeCalendar and keep a pointer to
 * the newest one, and password requests are queued as callbacks that the test answers later. The
 * tests check when connect() makes, keeps, replaces or drops a source, how source events are
 * passed on, and that a late password reaches only the source that asked for it.
 */
#include "outlook/pim_outlook.h"

#include <gtest/gtest.h>


#include "common/error.h"

namespace {

MailItem unreadItem(const QString &id)
{
    MailItem item;
    item.unRead = true;
    item.entryId = id;
    return item;
}

struct FakeMail final : public MailSource
{
    // Counts each construction in the rig's counter, so tests can see whether connect made a new
    // source.
    explicit FakeMail(MailAccount a, int &made) : account(std::move(a)) { ++made; }
    void start() override { ++starts; }
    void setPassword(const QString &p) override { password = p; }
    // Connected once a non-empty password is set, so a password arriving is what the test sees as
    // the source coming up.
    bool isConnected() const override { return !password.isEmpty(); }
    int count() override { return 3; }
    int unseenCount() override { return 2; }
    // One entry for each position from first to last inclusive, with items only at 1 to 3; (0, 2)
    // gives an empty entry, then ids "1" and "2".
    QList<std::optional<MailItem>> items(int first, int last) override
    {
        QList<std::optional<MailItem>> out;
        for (int i = first; i <= last; ++i)
            out.append(i >= 1 && i <= 3 ? std::optional<MailItem>(unreadItem(QString::number(i))) : std::nullopt);
        return out;
    }
    // Every id is found; the body names the id so the test can tell which one was fetched.
    MailItem itemById(const QString &id) override
    {
        MailItem item = unreadItem(id);
        item.body = QStringLiteral("body ") + id;
        return item;
    }
    MailAccount account;
    QString password;
    int starts = 0;
};

struct FakeCalendar final : public CalendarSource
{
    explicit FakeCalendar(QStringList &given) : passwords(given) {}
    void start() override { ++starts; }
    QList<qint64> pendingAlarms() const override { return {}; }
    void setPassword(const QString &p) override { passwords.append(p); }
    QStringList &passwords; // the rig's, so that a password reaching a source already gone shows
    int starts = 0;
};

struct Rig
{
    QString contactsFile;
    MailAccount mailAccount;
    CalendarAccount calendarAccount;
    int mailsMade = 0;
    // The factories hand their unique_ptr to PimOutlook, so these pointers are valid only while it
    // keeps that source.
    FakeMail *mail = nullptr;
    FakeCalendar *calendar = nullptr;
    // Password requests wait here until the test answers them, to model an answer that comes later
    // from the keyring or the user.
    QList<std::function<void(const QString &)>> pendingPasswords;
    QList<std::pair<CalendarAccount, std::function<void(const QString &)>>> pendingCalendarPasswords;
    QStringList calendarPasswords;
    QStringList logged;
    // PimSources functions in order: contacts file, mail account, calendar account, mail factory,
    // calendar factory, mail password request, log, calendar password request.
    PimOutlook outlook{PimSources{
        [this] { return contactsFile; },
        [this] { return mailAccount; },
        [this] { return calendarAccount; },
        [this](const MailAccount &a) {
            auto m = std::make_unique<FakeMail>(a, mailsMade);
            mail = m.get();
            return m;
        },
        [this](const CalendarAccount &) {
            auto c = std::make_unique<FakeCalendar>(calendarPasswords);
            calendar = c.get();
            return c;
        },
        [this](const MailAccount &, std::function<void(const QString &)> give) { pendingPasswords.append(give); },
        [this](const QString &line) { logged.append(line); },
        [this](const CalendarAccount &a, std::function<void(const QString &)> give) {
            pendingCalendarPasswords.append({a, give});
        },
    }};

    static MailAccount account(const QString &server)
    {
        MailAccount a;
        a.server = server;
        a.user = QStringLiteral("anna");
        return a;
    }
};

TEST(PimOutlook, InstalledWithAnyOneSourceAndConnectsWhatIsConfigured)
{
    Rig none;
    // With no contacts file, mailbox or calendar configured, nothing counts as installed.
    EXPECT_FALSE(none.outlook.isInstalled());

    // Contacts only: installed, and connecting watches nothing instead of failing.
    Rig contacts;
    contacts.contactsFile = QStringLiteral("/tmp/x.vcf");
    EXPECT_TRUE(contacts.outlook.isInstalled());
    EXPECT_NO_THROW(contacts.outlook.connect());
    EXPECT_EQ(contacts.mailsMade, 0);
    EXPECT_EQ(contacts.calendar, nullptr);
    EXPECT_FALSE(contacts.outlook.isRunning());
    try {
        // Mail calls with no mailbox throw an error that says so.
        contacts.outlook.unreadItemCount();
        ADD_FAILURE() << "no mailbox is configured";
    } catch (const BoxvisorError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("kein Postfach"))) << e.what();
    }

    Rig calendar;
    calendar.calendarAccount.location = QStringLiteral("/tmp/t.ics");
    EXPECT_TRUE(calendar.outlook.isInstalled());
    calendar.outlook.connect();
    ASSERT_NE(calendar.calendar, nullptr);
    EXPECT_EQ(calendar.calendar->starts, 1);
    EXPECT_EQ(calendar.mailsMade, 0);
    QString reminded;
    calendar.outlook.OnReminder = [&](const QString &t) { reminded = t; };
    // The calendar source's reminder is passed on through PimOutlook's OnReminder.
    calendar.calendar->OnReminder(QStringLiteral("Zahnarzt"));
    EXPECT_EQ(reminded, QStringLiteral("Zahnarzt"));
}

TEST(PimOutlook, MailSourceEventsPasswordAndAccountChange)
{
    Rig rig;
    rig.mailAccount = Rig::account(QStringLiteral("imap.one"));
    EXPECT_TRUE(rig.outlook.isInstalled());
    rig.outlook.connect();
    ASSERT_EQ(rig.mailsMade, 1);
    FakeMail *first = rig.mail;
    EXPECT_EQ(first->starts, 1);
    int arrivals = 0;
    rig.outlook.OnNewMail = [&] { ++arrivals; };
    // Source events are forwarded to PimOutlook's own callbacks.
    first->OnNewMail();
    first->OnNewMail();
    EXPECT_EQ(arrivals, 2);
    first->OnLog(QStringLiteral("Postfach weg"));
    EXPECT_EQ(rig.logged, QStringList{QStringLiteral("Postfach weg")});

    // The password arrives later, from the keyring or the user.
    first->OnPasswordNeeded();
    ASSERT_EQ(rig.pendingPasswords.size(), 1);
    EXPECT_FALSE(rig.outlook.isRunning());
    // Answering the queued request sets the password on the source, which then counts as running.
    rig.pendingPasswords.takeFirst()(QStringLiteral("pw"));
    EXPECT_TRUE(rig.outlook.isRunning());

    // Connecting again with the same account keeps the source; a changed one replaces it, and a
    // late answer for the old source goes nowhere.
    rig.outlook.connect();
    EXPECT_EQ(rig.mailsMade, 1);
    // A request from the first source is left unanswered while the account changes.
    rig.mail->OnPasswordNeeded();
    rig.mailAccount = Rig::account(QStringLiteral("imap.two"));
    rig.outlook.connect();
    EXPECT_EQ(rig.mailsMade, 2);
    EXPECT_EQ(rig.mail->account.server, QStringLiteral("imap.two"));
    // The old source's answer is given only now; the new source must not receive it.
    rig.pendingPasswords.takeFirst()(QStringLiteral("old"));
    EXPECT_TRUE(rig.mail->password.isEmpty());

    EXPECT_EQ(rig.outlook.unreadItemCount(), 2);
    EXPECT_EQ(rig.outlook.inboxItemCount(), 3);
    // inboxItem(2) gives the full item with its body; 9 is beyond the count of 3 and throws.
    EXPECT_EQ(rig.outlook.inboxItem(2).body, QStringLiteral("body 2"));
    EXPECT_THROW(rig.outlook.inboxItem(9), BoxvisorError);
    const auto items = rig.outlook.inboxItems(0, 2);
    ASSERT_EQ(items.size(), 3);
    EXPECT_FALSE(items[0]);
    EXPECT_EQ(items[2]->entryId, QStringLiteral("2"));

    // The account removed: the watch ends.
    rig.mailAccount = MailAccount{};
    rig.outlook.connect();
    EXPECT_EQ(rig.outlook.mailSource(), nullptr);
}

TEST(PimOutlook, CalendarPasswordReachesOnlyTheSourceThatAskedForIt)
{
    Rig rig;
    rig.calendarAccount.location = QStringLiteral("https://anna@cloud.example.org/cal.ics");
    rig.outlook.connect();
    ASSERT_NE(rig.calendar, nullptr);
    rig.calendar->OnPasswordNeeded();
    ASSERT_EQ(rig.pendingCalendarPasswords.size(), 1);
    // The request carries the account it was made for.
    EXPECT_EQ(rig.pendingCalendarPasswords.at(0).first, rig.calendarAccount);
    rig.pendingCalendarPasswords.takeFirst().second(QStringLiteral("geheim"));
    EXPECT_EQ(rig.calendarPasswords, QStringList{QStringLiteral("geheim")});

    // Asked again, then the address changed or removed before the answer: it goes nowhere.
    for (const char *next : {"https://bert@cloud.example.org/cal.ics", ""}) {
        rig.calendar->OnPasswordNeeded();
        rig.calendarAccount.location = QLatin1String(next);
        rig.outlook.connect();
        ASSERT_EQ(rig.pendingCalendarPasswords.size(), 1);
        rig.pendingCalendarPasswords.takeFirst().second(QStringLiteral("spät"));
        EXPECT_EQ(rig.calendarPasswords, QStringList{QStringLiteral("geheim")}) << next;
    }
    EXPECT_EQ(rig.outlook.calendarSource(), nullptr);
}

TEST(PimOutlook, MailWindowWorksBeforeAnyWatch)
{
    Rig rig;
    rig.mailAccount = Rig::account(QStringLiteral("imap.one"));
    // Reading by id before connect makes the mail source on demand; connect then keeps it instead
    // of making a second one.
    EXPECT_EQ(rig.outlook.inboxItemById(QStringLiteral("7")).body, QStringLiteral("body 7"));
    EXPECT_EQ(rig.mailsMade, 1);
    rig.outlook.connect();
    EXPECT_EQ(rig.mailsMade, 1);
}

} // namespace
