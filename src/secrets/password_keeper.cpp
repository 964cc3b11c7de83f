/*
 * Hands out passwords per key from run memory, the keyring or the user. It remembers which keys
 * were given, so a repeated request counts as a refusal. Answers go through the event loop on
 * m_context, so callbacks never run inside the call and stop with the keeper. The store is made
 * lazily, and any failure, missing factory or timeout marks the keyring unavailable for the rest
 * of the run.
 */
#include "secrets/password_keeper.h"

#include "common/error.h"

#include <QPointer>
#include <QTimer>

PasswordKeeper::PasswordKeeper(StoreFactory makeStore, std::chrono::milliseconds patience)
    : m_makeStore(std::move(makeStore)), m_patience(patience), m_context(std::make_unique<QObject>())
{
}

PasswordKeeper::~PasswordKeeper() = default;

QString PasswordKeeper::mailKey(const QString &user, const QString &server)
{
    return QStringLiteral("imap:%1@%2").arg(user.trimmed(), server.trimmed().toLower());
}

QString PasswordKeeper::calendarKey(const QString &user, const QString &host)
{
    // Unlike mailKey, the user is not trimmed; only the host is normalised.
    return QStringLiteral("calendar:%1@%2").arg(user, host.trimmed().toLower());
}

QString PasswordKeeper::boxKey(const QString &host)
{
    return QStringLiteral("box:%1").arg(host.trimmed().toLower());
}

void PasswordKeeper::later(std::function<void()> f)
{
    // The call is queued on m_context, so it runs from the event loop after the caller returns and
    // is dropped if the keeper is destroyed first.
    QMetaObject::invokeMethod(m_context.get(), std::move(f), Qt::QueuedConnection);
}

SecretStore *PasswordKeeper::store()
{
    if (m_state == State::Unavailable)
        return nullptr;
    if (!m_store) {
        try {
            m_store = m_makeStore ? m_makeStore() : nullptr;
        } catch (const BoxvisorError &e) {
            markUnavailable(e.message());
            return nullptr;
        }
        // A factory that returns nothing counts as no keyring set up.
        if (!m_store) {
            markUnavailable(QStringLiteral("keiner eingerichtet"));
            return nullptr;
        }
    }
    return m_store.get();
}

void PasswordKeeper::markUnavailable(const QString &why)
{
    // Only the first cause is logged.
    if (m_state == State::Unavailable)
        return;
    m_state = State::Unavailable;
    if (OnLog)
        OnLog(QStringLiteral("Schlüsselbund nicht verfügbar (%1); Passwörter gelten nur bis zum Programmende.").arg(why));
}

std::optional<QString> PasswordKeeper::known(const QString &key) const
{
    const auto it = m_memory.constFind(key);
    return it == m_memory.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

void PasswordKeeper::request(const QString &key, const QString &prompt, std::function<void(const QString &)> give)
{
    // Memory is cleared so the user's answer replaces it, and the keyring is not consulted.
    if (m_given.contains(key)) {
        // Given before and asked again: the server refused it. Neither copy is offered again.
        m_memory.remove(key);
        later([this, key, prompt, give] { ask(key, prompt, give); });
        return;
    }
    if (const auto it = m_memory.constFind(key); it != m_memory.constEnd()) {
        m_given.insert(key);
        later([give, password = *it] { give(password); });
        return;
    }
    // When the key is not in memory, the keyring is tried, and the user is asked when it yields
    // nothing.
    lookUp(key, [this, key, prompt, give](const std::optional<QString> &password) {
        if (!password) {
            ask(key, prompt, give);
            return;
        }
        m_given.insert(key);
        give(*password);
    });
}

void PasswordKeeper::refused(const QString &key)
{
    // Marking the key as given makes the next request take the refusal branch.
    m_given.insert(key);
}

void PasswordKeeper::lookUp(const QString &key, std::function<void(const std::optional<QString> &)> found)
{
    if (const auto it = m_memory.constFind(key); it != m_memory.constEnd()) {
        later([found, password = *it] { found(password); });
        return;
    }
    SecretStore *s = store();
    if (!s) {
        later([found] { found(std::nullopt); });
        return;
    }
    // One answer counts: the keyring's, or the end of the patience, whichever comes first.
    auto settled = std::make_shared<bool>(false);
    // The timer is parented to m_context, so it goes with the keeper; both paths delete it.
    auto *patience = new QTimer(m_context.get());
    patience->setSingleShot(true);
    QObject::connect(patience, &QTimer::timeout, m_context.get(), [this, found, settled, patience] {
        patience->deleteLater();
        if (*settled)
            return;
        *settled = true;
        // A silent keyring is treated as absent from now on, even if its answer arrives later.
        markUnavailable(QStringLiteral("keine Antwort"));
        found(std::nullopt);
    });
    patience->start(m_patience);
    QPointer<QObject> alive(m_context.get());
    s->read(key, [this, alive, key, found, settled, patience](const SecretResult &r) {
        // alive guards against the keeper being gone, and settled against an answer already given
        // by the timeout.
        if (!alive || *settled)
            return;
        *settled = true;
        patience->stop();
        patience->deleteLater();
        switch (r.status) {
        case SecretResult::Found:
            m_state = State::Available;
            // Found secrets are cached so that later lookups skip the keyring.
            m_memory.insert(key, r.secret);
            found(r.secret);
            return;
        case SecretResult::NotFound:
            m_state = State::Available;
            break;
        case SecretResult::Unavailable:
            markUnavailable(r.error);
            break;
        }
        found(std::nullopt);
    });
}

void PasswordKeeper::ask(const QString &key, const QString &prompt, const std::function<void(const QString &)> &give)
{
    const std::optional<QString> typed = askUser ? askUser(prompt) : std::nullopt;
    if (!typed) {
        if (OnLog)
            OnLog(QStringLiteral("%1: kein Passwort eingegeben.").arg(prompt));
        // Cancelling gives nothing at all, because give is never called.
        return;
    }
    remember(key, *typed);
    m_given.insert(key);
    give(*typed);
}

void PasswordKeeper::remember(const QString &key, const QString &password)
{
    m_memory.insert(key, password);
    // A changed password is a new one to try, not one the server refused.
    m_given.remove(key);
    SecretStore *s = store();
    if (!s)
        return;
    QPointer<QObject> alive(m_context.get());
    // The write's outcome only updates the state; the password stays in memory either way.
    s->write(key, password, [this, alive](const SecretResult &r) {
        if (!alive)
            return;
        if (r.status == SecretResult::Found)
            m_state = State::Available;
        else
            markUnavailable(r.error);
    });
}
