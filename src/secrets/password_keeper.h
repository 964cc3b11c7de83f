#pragma once

// Where the program's passwords come from (the mailbox's, a calendar address's, the box's log-in): this run's memory,
// then the desktop keyring, then the user, asked once per run. What the user types is kept in
// memory and written to the keyring when there is one; without a keyring it lasts until the
// program ends. The keyring is loaded at the first request, never at start-up, and is not
// waited for: one that stays silent longer than the patience counts as absent for the rest of
// the run. No password ever reaches OnLog, an error text or the settings file.
//
// Lives on the user-interface thread; give and askUser are called there, never inside request().

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "secrets/secret_store.h"

class PasswordKeeper
{
public:
    using StoreFactory = std::function<std::unique_ptr<SecretStore>()>;
    explicit PasswordKeeper(StoreFactory makeStore = makeKeyringStore,
                            std::chrono::milliseconds patience = std::chrono::seconds(10));
    ~PasswordKeeper();
    PasswordKeeper(const PasswordKeeper &) = delete;
    PasswordKeeper &operator=(const PasswordKeeper &) = delete;

    // The password for key, handed to give. A second request for a key already given means the
    // server refused it: the user is asked (prompt names the account). Nothing is given when the
    // user cancels.
    void request(const QString &key, const QString &prompt, std::function<void(const QString &)> give);
    // The password for key from this run's memory or the keyring, never from the user; nothing
    // when neither holds one. Handed to found later, as request() does.
    void lookUp(const QString &key, std::function<void(const std::optional<QString> &)> found);
    // The server refused the key's password: the next request asks the user.
    void refused(const QString &key);
    // A password the user entered elsewhere (the configuration dialog): kept, and stored.
    void remember(const QString &key, const QString &password);
    // This run's copy, without asking anyone (for showing that one is set).
    std::optional<QString> known(const QString &key) const;
    // The keyring was found missing, locked or silent during this run.
    bool keyringUnavailable() const { return m_state == State::Unavailable; }

    // Asks the user (a modal password box); nullopt when cancelled.
    std::function<std::optional<QString>(const QString &prompt)> askUser;
    std::function<void(const QString &)> OnLog;

    // Key names: the mailbox "imap:<user>@<server>", the box's log-in "box:<host>", a calendar
    // address's log-in "calendar:<user>@<host>".
    static QString mailKey(const QString &user, const QString &server);
    static QString boxKey(const QString &host);
    static QString calendarKey(const QString &user, const QString &host);

private:
    enum class State
    {
        Unknown,
        Available,
        Unavailable
    };
    SecretStore *store();
    void markUnavailable(const QString &why);
    void ask(const QString &key, const QString &prompt, const std::function<void(const QString &)> &give);
    void later(std::function<void()> f);

    StoreFactory m_makeStore;
    std::chrono::milliseconds m_patience;
    std::unique_ptr<SecretStore> m_store;
    State m_state = State::Unknown;
    QHash<QString, QString> m_memory;
    QSet<QString> m_given;
    std::unique_ptr<QObject> m_context; // deferred calls end with the keeper
};
