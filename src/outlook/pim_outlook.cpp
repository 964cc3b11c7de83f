/*
 * Holds at most one mailbox source and one calendar source, each paired with the account it was
 * made for and a generation token. connect() and mail() compare the current settings with that
 * account. They replace the source when the settings differ, and drop it when the account is no
 * longer configured. A new token is made whenever a source goes away, so password answers that
 * arrive later for the old source are ignored. Contacts are opened afresh from the vCard file on
 * each call.
 */
#include "outlook/pim_outlook.h"

#include "common/error.h"
#include "outlook/pim_module.h"
#include "outlook/vcard_outlook.h"

namespace {

// Only the fields compared here restart a running source when they change; any other account field
// can change without a new connection.
bool sameAccount(const MailAccount &a, const MailAccount &b)
{
    return a.server == b.server && a.port == b.port && a.security == b.security && a.user == b.user &&
           a.mailbox == b.mailbox && a.caFile == b.caFile && a.pollSeconds == b.pollSeconds;
}

bool sameAccount(const CalendarAccount &a, const CalendarAccount &b)
{
    return a.location == b.location && a.refreshSeconds == b.refreshSeconds;
}

} // namespace

PimOutlook::PimOutlook(PimSources sources) : m_sources(std::move(sources))
{
    // Unset factories fall back to the module, so callers such as tests need to set only the ones
    // they replace.
    if (!m_sources.makeMailSource)
        m_sources.makeMailSource = [](const MailAccount &account) { return makeMailSource(account); };
    if (!m_sources.makeCalendarSource)
        m_sources.makeCalendarSource = [](const CalendarAccount &account) { return makeCalendarSource(account); };
}

PimOutlook::~PimOutlook() = default;

MailAccount PimOutlook::mailAccount() const
{
    return m_sources.mailAccount ? m_sources.mailAccount() : MailAccount{};
}

CalendarAccount PimOutlook::calendarAccount() const
{
    return m_sources.calendarAccount ? m_sources.calendarAccount() : CalendarAccount{};
}

bool PimOutlook::isInstalled() const
{
    // A contacts file counts only when its name is not blank.
    const bool contacts = m_sources.contactsFile && !m_sources.contactsFile().trimmed().isEmpty();
    return contacts || mailAccount().isConfigured() || calendarAccount().isConfigured();
}

bool PimOutlook::isRunning() const
{
    return m_mail && m_mail->isConnected();
}

void PimOutlook::startMail(const MailAccount &account)
{
    // The old source's late password answer must not reach the new one.
    m_mailGeneration = std::make_shared<int>(0);
    m_mail.reset();
    m_mail = m_sources.makeMailSource(account);
    m_mailAccount = account;
    MailSource *source = m_mail.get();
    source->OnNewMail = [this] {
        if (OnNewMail)
            OnNewMail();
    };
    source->OnLog = [this](const QString &line) {
        if (m_sources.log)
            m_sources.log(line);
    };
    const std::weak_ptr<int> alive = m_mailGeneration;
    // The raw source pointer is used only while alive has not expired, that is, until a later
    // startMail, connect or the destructor replaces or destroys this token.
    source->OnPasswordNeeded = [this, source, account, alive] {
        if (!m_sources.requestPassword)
            return;
        m_sources.requestPassword(account, [source, alive](const QString &password) {
            if (!alive.expired())
                source->setPassword(password);
        });
    };
    source->start();
}

void PimOutlook::startCalendar(const CalendarAccount &account)
{
    m_calendarGeneration = std::make_shared<int>(0);
    m_calendar.reset();
    m_calendar = m_sources.makeCalendarSource(account);
    m_calendarAccount = account;
    CalendarSource *source = m_calendar.get();
    const std::weak_ptr<int> alive = m_calendarGeneration;
    m_calendar->OnPasswordNeeded = [this, source, account, alive] {
        if (!m_sources.requestCalendarPassword)
            return;
        m_sources.requestCalendarPassword(account, [source, alive](const QString &password) {
            if (!alive.expired())
                source->setPassword(password);
        });
    };
    m_calendar->OnReminder = [this](const QString &text) {
        if (OnReminder)
            OnReminder(text);
    };
    m_calendar->OnLog = [this](const QString &line) {
        if (m_sources.log)
            m_sources.log(line);
    };
    m_calendar->start();
}

void PimOutlook::connect()
{
    const MailAccount mailNow = mailAccount();
    if (!mailNow.isConfigured()) {
        // Dropping an unconfigured source also renews the token, so a pending password answer has
        // no source to reach.
        m_mailGeneration = std::make_shared<int>(0);
        m_mail.reset();
    } else if (!m_mail || !sameAccount(mailNow, m_mailAccount)) {
        startMail(mailNow);
    }
    const CalendarAccount calendarNow = calendarAccount();
    if (!calendarNow.isConfigured()) {
        m_calendarGeneration = std::make_shared<int>(0);
        m_calendar.reset();
    } else if (!m_calendar || !sameAccount(calendarNow, m_calendarAccount)) {
        startCalendar(calendarNow);
    }
}

MailSource &PimOutlook::mail()
{
    const MailAccount now = mailAccount();
    if (!now.isConfigured())
        throw BoxvisorError(QStringLiteral("Es ist kein Postfach eingerichtet (Server und Benutzer fehlen)."));
    // The mail window may be used before (or without) the watch.
    if (!m_mail || !sameAccount(now, m_mailAccount))
        startMail(now);
    return *m_mail;
}

int PimOutlook::unreadItemCount()
{
    return mail().unseenCount();
}

std::unique_ptr<ContactFolder> PimOutlook::openContacts()
{
    return VCardOutlook(m_sources.contactsFile).openContacts();
}

int PimOutlook::inboxItemCount()
{
    return mail().count();
}

MailItem PimOutlook::inboxItem(int position)
{
    MailSource &source = mail();
    // Only the entryId of this one row is used, and the item returned is read again through
    // itemById. An empty list or an empty optional means there is no mail at that position.
    const QList<std::optional<MailItem>> items = source.items(position, position);
    if (items.isEmpty() || !items.first())
        throw BoxvisorError(QStringLiteral("Das Postfach hat keine Mail Nummer %1.").arg(position));
    return source.itemById(items.first()->entryId);
}

MailItem PimOutlook::inboxItemById(const QString &entryId)
{
    return mail().itemById(entryId);
}

QList<std::optional<MailItem>> PimOutlook::inboxItems(int first, int last)
{
    return mail().items(first, last);
}
