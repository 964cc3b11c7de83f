#pragma once

// Passwords in the desktop keyring (the Secret Service, through QtKeychain). The keyring code
// and its libraries live in a module loaded at the first use (makeKeyringStore), never while
// the program starts. Every call answers later, on the calling thread: a keyring that hangs
// takes some 50 s to fail, so nothing may wait for it.

#include <QString>

#include <functional>
#include <memory>

struct SecretResult
{
    enum Status
    {
        Found,
        NotFound,    // the keyring answered and holds nothing under the key
        Unavailable, // no keyring service, locked, or any other failure: see error
    };
    Status status = Unavailable;
    QString secret;
    QString error; // never contains the secret
};

class SecretStore
{
public:
    virtual ~SecretStore() = default;
    // done runs on the calling thread after the call has returned, not after the store is gone.
    virtual void read(const QString &key, std::function<void(const SecretResult &)> done) = 0;
    virtual void write(const QString &key, const QString &secret, std::function<void(const SecretResult &)> done) = 0;
};

// The keyring store (service name "Boxvisor"). Throws BoxvisorError when the module cannot be loaded.
std::unique_ptr<SecretStore> makeKeyringStore();
