// The keyring module: SecretStore over QtKeychain, which reaches the Secret Service through
// libsecret (loaded by QtKeychain itself at run time). secrets/keyring_module.cpp loads it.

#include "secrets/secret_store.h"

#include <qt6keychain/keychain.h>

#include <QObject>

namespace {

const QString ServiceName = QStringLiteral("Boxvisor");

SecretResult resultOf(QKeychain::Job *job)
{
    SecretResult r;
    switch (job->error()) {
    case QKeychain::NoError:
        r.status = SecretResult::Found;
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
            r.secret = read->textData();
        break;
    case QKeychain::EntryNotFound:
        r.status = SecretResult::NotFound;
        break;
    default:
        r.status = SecretResult::Unavailable;
        r.error = job->errorString();
        break;
    }
    return r;
}

class KeychainStore final : public SecretStore
{
public:
    void read(const QString &key, std::function<void(const SecretResult &)> done) override
    {
        auto *job = new QKeychain::ReadPasswordJob(ServiceName);
        job->setKey(key);
        run(job, std::move(done));
    }

    void write(const QString &key, const QString &secret, std::function<void(const SecretResult &)> done) override
    {
        auto *job = new QKeychain::WritePasswordJob(ServiceName);
        job->setKey(key);
        job->setTextData(secret);
        run(job, std::move(done));
    }

private:
    void run(QKeychain::Job *job, std::function<void(const SecretResult &)> done)
    {
        job->setAutoDelete(true);
        // Never a plain-text file in place of the keyring.
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, &m_context, [this, done = std::move(done)](QKeychain::Job *j) {
            // Some failures finish inside start(); the answer still comes after the call.
            QMetaObject::invokeMethod(
                &m_context, [done, r = resultOf(j)] { if (done) done(r); }, Qt::QueuedConnection);
        });
        job->start();
    }

    // Answers end with the store. The jobs themselves run to their end and then delete
    // themselves: the keyring library still calls back into a job deleted while it waits.
    QObject m_context;
};

} // namespace

extern "C" __attribute__((visibility("default"))) SecretStore *boxvisorMakeKeyringStore()
{
    return new KeychainStore;
}
