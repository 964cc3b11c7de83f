#pragma once

// The box's log-in as the live settings give it: the user name (BoxUser) for the box at
// EdtBoxIP, both read at every request, the password
// through the password keeper (this run's copy, the desktop keyring, else the user, asked once).
// It answers every HTTP request and FTP connection of the box client and the page view's log-in
// prompt. Lives on
// the user-interface thread: finding a password waits there (the keyring answers later, the
// user types it), with the windows painting meanwhile.

#include <QString>

#include <functional>
#include <optional>

#include "box/box_client.h"

class LiveSettings;
class PasswordKeeper;

class BoxLoginKeeper
{
public:
    // An empty user means no log-in is sent.
    BoxLoginKeeper(PasswordKeeper &keeper, const LiveSettings &settings);

    // The log-in for the next request, nothing when no user is set. Throws CancelledError
    // naming the box when no password can be had (the user cancelled the prompt).
    std::optional<BoxLogin> login();
    // The box refused the last log-in: the next one asks the user instead of reusing it.
    void refused();
    // The FTP log-in: the user (empty: the box client's "root") and the password of this run or
    // the keyring, empty when neither has one, so that the box's built-in one is tried. After a
    // refusal the user is asked, with a prompt that says so; throws CancelledError when cancelled.
    BoxLogin ftpLogin(LoginAttempt attempt);
    // A password typed in the settings, for the box now configured.
    void setPassword(const QString &password);

    // For BoxClient::setLoginSource.
    BoxLoginSource source();

private:
    // The box address and the user without the blanks typed around them.
    QString address() const;
    QString key() const;
    // Waits for the keeper's answer to a request or look-up, the windows painting meanwhile.
    using Answer = std::function<void(const std::optional<QString> &)>;
    std::optional<QString> waitFor(const std::function<void(Answer)> &start);

    PasswordKeeper &m_keeper;
    const LiveSettings &m_settings;
    bool m_refused = false;
};
