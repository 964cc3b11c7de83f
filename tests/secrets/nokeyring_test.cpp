#include "secrets/password_keeper.h"
#include "secrets/secret_store.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/keyring_session.h"
#include "support/wait.h"

namespace {

constexpr int kWaitMs = 20000;

// A desktop session whose bus offers no keyring at all.
KeyringSession *session = nullptr;
struct SessionEnvironment : testing::Environment
{
    void SetUp() override { session = new KeyringSession(KeyringSession::WithoutKeyring); }
    void TearDown() override
    {
        delete session;
        session = nullptr;
    }
};
[[maybe_unused]] testing::Environment *const environment = testing::AddGlobalTestEnvironment(new SessionEnvironment);

TEST(NoKeyring, StoreReportsTheServiceMissing)
{
    std::unique_ptr<SecretStore> store = makeKeyringStore();
    std::optional<SecretResult> r;
    store->read(QStringLiteral("imap:test@example.org"), [&r](const SecretResult &x) { r = x; });
    ASSERT_TRUE(waitUntil([&] { return r.has_value(); }, kWaitMs));
    EXPECT_EQ(r->status, SecretResult::Unavailable);
    EXPECT_TRUE(r->error.contains(QStringLiteral("org.freedesktop.secrets"))) << r->error.toStdString();
}

TEST(NoKeyring, UserIsAskedOnceAndThePasswordKeptOnlyInMemory)
{
    PasswordKeeper keeper;
    QStringList log;
    keeper.OnLog = [&log](const QString &l) { log.append(l); };
    int asked = 0;
    keeper.askUser = [&asked](const QString &) -> std::optional<QString> {
        ++asked;
        return QStringLiteral("nur-im-speicher");
    };
    const QString key = PasswordKeeper::mailKey(QStringLiteral("test"), QStringLiteral("127.0.0.5"));
    QString given;
    keeper.request(key, QStringLiteral("Postfach"), [&given](const QString &p) { given = p; });
    ASSERT_TRUE(waitUntil([&] { return !given.isEmpty(); }, kWaitMs));
    EXPECT_EQ(given, QStringLiteral("nur-im-speicher"));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(keeper.keyringUnavailable());
    EXPECT_EQ(keeper.known(key), QStringLiteral("nur-im-speicher"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().contains(QStringLiteral("Schlüsselbund nicht verfügbar")));
    EXPECT_FALSE(log.first().contains(QStringLiteral("nur-im-speicher")));
}

} // namespace
