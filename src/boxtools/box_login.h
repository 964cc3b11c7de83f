#pragma once

// The box's web log-in as the settings give it: the user name from the settings, the password
// through the password keeper (this run's copy, the desktop keyring, else the user, asked once).
// It answers every HTTP request of the box client and the page view's log-in prompt. Lives on
// the user-interface thread: finding a password waits there (the keyring answers later, the
// user types it), with the windows painting meanwhile.

#include <QString>

#include <functional>
#include <optional>

#include "box/box_client.h"

class PasswordKeeper;

class BoxLoginKeeper
{
public:
    // user and address are read at every request; an empty user means no log-in is sent.
    BoxLoginKeeper(PasswordKeeper &keeper, std::function<QString()> user, std::function<QString()> address);

    // The log-in for the next request, nothing when no user is set. Throws CancelledError
    // naming the box when no password can be had (the user cancelled the prompt).
    std::optional<BoxLogin> login();
    // The box refused the last log-in: the next one asks the user instead of reusing it.
    void refused();
    // A password typed in the settings, for the box now configured.
    void setPassword(const QString &password);

    // For BoxClient::setLoginSource.
    BoxLoginSource source();

private:
    QString key() const;

    PasswordKeeper &m_keeper;
    std::function<QString()> m_user;
    std::function<QString()> m_address;
    bool m_refused = false;
};
