#pragma once

// The personal-information layer over the sources the user configured: a vCard file for the
// contacts, an IMAP mailbox for the inbox and its new-mail events, an iCalendar file or address
// for the reminders. Any one of them makes the layer "installed"; connect() starts what is
// configured and leaves the rest alone, so a contacts-only set-up connects without an error and
// simply watches nothing. The settings are asked at every use; a source whose account changed
// since it was started is replaced at the next connect().
//
// The mailbox and calendar sources come from factories (by default the module of
// outlook/pim_module.h, loaded on first use); the password for the mailbox is asked through
// requestPassword, that of a calendar address naming a user through requestCalendarPassword;
// both answer later and never block. Reading an item never marks it read.

#include "outlook/mail_source.h"
#include "outlook/outlook_interface.h"

#include <functional>
#include <memory>

struct PimSources
{
    std::function<QString()> contactsFile;
    std::function<MailAccount()> mailAccount;
    std::function<CalendarAccount()> calendarAccount;
    std::function<std::unique_ptr<MailSource>(const MailAccount &)> makeMailSource;
    std::function<std::unique_ptr<CalendarSource>(const CalendarAccount &)> makeCalendarSource;
    // The mailbox needs its password: call give with it, now or later.
    std::function<void(const MailAccount &, std::function<void(const QString &)> give)> requestPassword;
    // A line for the activity log (the sources' connection reports).
    std::function<void(const QString &)> log;
    // The calendar address names a user and needs the password: call give with it, now or later.
    std::function<void(const CalendarAccount &, std::function<void(const QString &)> give)> requestCalendarPassword;
};

class PimOutlook final : public Outlook
{
public:
    explicit PimOutlook(PimSources sources);
    ~PimOutlook() override;

    bool isInstalled() const override;
    // The mailbox connection is up.
    bool isRunning() const override;
    // Starts the configured mailbox and calendar sources; throws only when a configured
    // source cannot be made (its module missing).
    void connect() override;
    // A mailbox on a server has no window to open; nothing to do.
    void displayInbox() override {}
    int unreadItemCount() override;
    std::unique_ptr<ContactFolder> openContacts() override;
    int inboxItemCount() override;
    MailItem inboxItem(int position) override;
    MailItem inboxItemById(const QString &entryId) override;
    QList<std::optional<MailItem>> inboxItems(int first, int last) override;

    // The running sources, or nullptr (for tests and benchmarks).
    MailSource *mailSource() const { return m_mail.get(); }
    CalendarSource *calendarSource() const { return m_calendar.get(); }
    // The account the running mailbox source was made for.
    const MailAccount &mailAccountInUse() const { return m_mailAccount; }
    // The account the running calendar source was made for.
    const CalendarAccount &calendarAccountInUse() const { return m_calendarAccount; }

private:
    MailAccount mailAccount() const;
    CalendarAccount calendarAccount() const;
    // The mailbox source, started on first use when configured; throws when none is.
    MailSource &mail();
    void startMail(const MailAccount &account);
    void startCalendar(const CalendarAccount &account);

    PimSources m_sources;
    std::unique_ptr<MailSource> m_mail;
    MailAccount m_mailAccount;
    std::unique_ptr<CalendarSource> m_calendar;
    CalendarAccount m_calendarAccount;
    // Tells a late password answer whether its source still exists.
    std::shared_ptr<int> m_mailGeneration = std::make_shared<int>(0);
    std::shared_ptr<int> m_calendarGeneration = std::make_shared<int>(0);
};
