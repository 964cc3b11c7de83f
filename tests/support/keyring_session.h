#pragma once

// A private desktop session bus for tests, started in the test process's environment
// (DBUS_SESSION_BUS_ADDRESS is set for this process, so it must exist before the first keyring
// call). With a keyring, gnome-keyring's Secret Service runs on it unlocked, with HOME and
// XDG_RUNTIME_DIR in a temporary folder; without, the bus offers no services at all, the
// situation of a desktop that has no keyring.
//
//   KeyringSession session(KeyringSession::WithKeyring);   // throws std::runtime_error
//   session.store("box:127.0.0.2", "s3cr3t");               // as other programs would
//   session.pauseKeyring();                                 // SIGSTOP: the keyring hangs

#include <QString>

#include <memory>

class QProcess;
class QTemporaryDir;

class KeyringSession
{
public:
    enum Kind
    {
        WithKeyring,
        WithoutKeyring
    };
    explicit KeyringSession(Kind kind);
    ~KeyringSession();
    KeyringSession(const KeyringSession &) = delete;
    KeyringSession &operator=(const KeyringSession &) = delete;

    // Stores and looks up a password of the program's service ("Boxvisor") with secret-tool,
    // in QtKeychain's schema, so that tests see what other programs see.
    void store(const QString &key, const QString &secret);
    QString lookup(const QString &key) const;

    void pauseKeyring();
    void resumeKeyring();

private:
    void stop();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
    QByteArray m_oldAddress;
};
