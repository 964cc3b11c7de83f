/*
 * Supplies box logins from the user named in the live settings and passwords held by a password
 * keeper, prompting through the keeper when none is known or the box refused one. login serves the
 * web interface and returns nothing without a user name; ftpLogin first tries a known or stored
 * password, and on a retry tells the keeper of the refusal and prompts. Both block in waitFor
 * until the keeper answers, and a cancelled prompt ends in CancelledError.
 */
#include "boxtools/box_login.h"

#include <QEventLoop>

#include "common/error.h"
#include "settings/live_settings.h"
#include "secrets/password_keeper.h"

BoxLoginKeeper::BoxLoginKeeper(PasswordKeeper &keeper, const LiveSettings &settings)
    : m_keeper(keeper), m_settings(settings)
{
}

QString BoxLoginKeeper::address() const
{
    return m_settings.values().EdtBoxIP.trimmed();
}

QString BoxLoginKeeper::key() const
{
    return PasswordKeeper::boxKey(address());
}

std::optional<BoxLogin> BoxLoginKeeper::login()
{
    const QString user = m_settings.values().BoxUser.trimmed();
    if (user.isEmpty())
        return std::nullopt;
    const QString key = this->key();
    // After refused() the known password is skipped so the user is asked again; the flag clears
    // only when a password is given or set.
    if (!m_refused) {
        if (const std::optional<QString> known = m_keeper.known(key))
            return BoxLogin{user, *known};
    }

    const QString address = this->address();
    const std::optional<QString> given = waitFor([&](auto done) {
        m_keeper.request(key, QStringLiteral("Passwort für \"%1\" an der Box %2").arg(user, address), done);
    });
    if (!given)
        throw CancelledError(
            QStringLiteral("Ohne Passwort keine Anmeldung an der Box %1 als \"%2\".").arg(address, user));
    m_refused = false;
    return BoxLogin{user, *given};
}

BoxLogin BoxLoginKeeper::ftpLogin(LoginAttempt attempt)
{
    const QString user = m_settings.values().BoxUser.trimmed();
    const QString key = this->key();
    if (attempt == LoginAttempt::First) {
        if (const std::optional<QString> known = m_keeper.known(key))
            return BoxLogin{user, *known};
        // On the first FTP try a missing stored password becomes an empty one rather than a
        // prompt, leaving the box to accept or refuse it.
        const std::optional<QString> kept = waitFor([&](auto done) { m_keeper.lookUp(key, done); });
        return BoxLogin{user, kept.value_or(QString())};
    }

    // An empty user is shown as root only in the prompt; the returned login keeps the empty user.
    const QString shownUser = user.isEmpty() ? QStringLiteral("root") : user;
    const QString address = this->address();
    m_keeper.refused(key);
    const std::optional<QString> given = waitFor([&](auto done) {
        m_keeper.request(
            key,
            QStringLiteral("Die Box %2 hat die FTP-Anmeldung als \"%1\" abgelehnt. Passwort für \"%1\" "
                           "an der Box %2")
                .arg(shownUser, address),
            done);
    });
    if (!given)
        throw CancelledError(QStringLiteral("Ohne Passwort keine Anmeldung an der Box %1 als \"%2\".")
                                 .arg(address, shownUser));
    m_refused = false;
    return BoxLogin{user, *given};
}

std::optional<QString> BoxLoginKeeper::waitFor(const std::function<void(Answer)> &start)
{
    // The keeper answers later (keyring) or not at all (a cancelled prompt): wait for either.
    std::optional<QString> given;
    bool finished = false;
    QEventLoop loop;
    const auto previousAsk = m_keeper.askUser;
    // The wrapper is put back at the end, so each wait hooks only its own prompt.
    m_keeper.askUser = [&](const QString &prompt) {
        std::optional<QString> typed = previousAsk ? previousAsk(prompt) : std::nullopt;
        if (!typed) {
            finished = true;
            loop.quit();
        }
        return typed;
    };
    start([&](const std::optional<QString> &password) {
        given = password;
        finished = true;
        loop.quit();
    });
    // The flag is tested before exec, so an answer given synchronously inside start never enters
    // the loop; user input is held back while waiting.
    while (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_keeper.askUser = previousAsk;
    return given;
}

void BoxLoginKeeper::refused()
{
    m_refused = true;
}

void BoxLoginKeeper::setPassword(const QString &password)
{
    m_keeper.remember(key(), password);
    m_refused = false;
}

BoxLoginSource BoxLoginKeeper::source()
{
    // The three callbacks capture this, so this keeper must outlive the returned source.
    return {[this] { return login(); }, [this] { refused(); },
            [this](LoginAttempt attempt) { return ftpLogin(attempt); }};
}
