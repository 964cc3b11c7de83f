#include "secrets/password_keeper.h"
#include "secrets/secret_store.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/keyring_session.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 20000;

// One session for the program: the keyring library keeps its first bus connection.
KeyringSession *session = nullptr;
struct SessionEnvironment : testing::Environment
{
    void SetUp() override { session = new KeyringSession(KeyringSession::WithKeyring); }
    void TearDown() override
    {
        delete session;
        session = nullptr;
    }
};
[[maybe_unused]] testing::Environment *const environment = testing::AddGlobalTestEnvironment(new SessionEnvironment);

SecretResult call(const std::function<void(std::function<void(const SecretResult &)>)> &op)
{
    std::optional<SecretResult> r;
    op([&r](const SecretResult &x) { r = x; });
    EXPECT_FALSE(r) << "answered inside the call";
    EXPECT_TRUE(waitUntil([&] { return r.has_value(); }, kWaitMs));
    return r.value_or(SecretResult{});
}

TEST(Keyring, StoresAndReadsThroughTheModuleWhereOtherProgramsSeeIt)
{
    std::unique_ptr<SecretStore> store = makeKeyringStore();
    const QString key = PasswordKeeper::mailKey(QStringLiteral("test@example.org"), QStringLiteral("127.0.0.5"));
    const QString secret = QStringLiteral("s3cr3t-pässword");
    EXPECT_EQ(call([&](auto done) { store->write(key, secret, done); }).status, SecretResult::Found);
    EXPECT_EQ(session->lookup(key), secret);

    const SecretResult read = call([&](auto done) { store->read(key, done); });
    EXPECT_EQ(read.status, SecretResult::Found);
    EXPECT_EQ(read.secret, secret);

    session->store(PasswordKeeper::boxKey(QStringLiteral("127.0.0.2")), QStringLiteral("box-pw"));
    EXPECT_EQ(call([&](auto done) { store->read(PasswordKeeper::boxKey(QStringLiteral("127.0.0.2")), done); }).secret,
              QStringLiteral("box-pw"));
    EXPECT_EQ(call([&](auto done) { store->read(QStringLiteral("imap:nobody@nowhere"), done); }).status,
              SecretResult::NotFound);
}

TEST(Keyring, KeeperTakesTheStoredPasswordAndStoresWhatTheUserTypes)
{
    const QString key = PasswordKeeper::mailKey(QStringLiteral("anna"), QStringLiteral("imap.example.org"));
    session->store(key, QStringLiteral("alt"));
    PasswordKeeper keeper;
    QStringList prompts;
    keeper.askUser = [&prompts](const QString &p) -> std::optional<QString> {
        prompts.append(p);
        return QStringLiteral("neu");
    };
    QStringList given;
    keeper.request(key, QStringLiteral("Postfach"), [&given](const QString &p) { given.append(p); });
    ASSERT_TRUE(waitUntil([&] { return given.size() == 1; }, kWaitMs));
    EXPECT_EQ(given.first(), QStringLiteral("alt"));
    EXPECT_TRUE(prompts.isEmpty());

    // Refused by the server: the user's new password replaces the stored one.
    keeper.request(key, QStringLiteral("Postfach"), [&given](const QString &p) { given.append(p); });
    ASSERT_TRUE(waitUntil([&] { return given.size() == 2; }, kWaitMs));
    EXPECT_EQ(given.last(), QStringLiteral("neu"));
    EXPECT_EQ(prompts.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return session->lookup(key) == QStringLiteral("neu"); }, kWaitMs));
}

// A keyring that hangs would take some 50 s to fail; the keeper asks the user instead.
TEST(Keyring, HangingKeyringIsNotWaitedFor)
{
    PasswordKeeper keeper(makeKeyringStore, 500ms);
    QStringList log;
    keeper.OnLog = [&log](const QString &l) { log.append(l); };
    keeper.askUser = [](const QString &) -> std::optional<QString> { return QStringLiteral("getippt"); };
    session->pauseKeyring();
    QString given;
    keeper.request(QStringLiteral("imap:hang@example.org"), QStringLiteral("Postfach"), [&given](const QString &p) { given = p; });
    const bool answered = waitUntil([&] { return !given.isEmpty(); }, 10000);
    session->resumeKeyring();
    ASSERT_TRUE(answered);
    EXPECT_EQ(given, QStringLiteral("getippt"));
    EXPECT_TRUE(keeper.keyringUnavailable());
    EXPECT_EQ(log.filter(QStringLiteral("keine Antwort")).size(), 1) << log.join(u'\n').toStdString();
}

} // namespace
