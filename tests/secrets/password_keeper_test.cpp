#include "secrets/password_keeper.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "common/error.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 5000;

// A keyring double that answers later, as the real one does, or never.
struct FakeKeyring
{
    enum Mode
    {
        Answers,
        Absent, // no service: every call fails
        Silent  // hangs: no answer until release()
    };
    Mode mode = Answers;
    QHash<QString, QString> entries;
    int reads = 0;
    int writes = 0;
    std::vector<std::function<void()>> held;

    struct Store final : SecretStore
    {
        FakeKeyring &k;
        QObject context;
        explicit Store(FakeKeyring &keyring) : k(keyring) {}
        void answer(std::function<void()> f)
        {
            if (k.mode == Silent)
                k.held.push_back(std::move(f));
            else
                QMetaObject::invokeMethod(&context, std::move(f), Qt::QueuedConnection);
        }
        void read(const QString &key, std::function<void(const SecretResult &)> done) override
        {
            ++k.reads;
            SecretResult r;
            if (k.mode == Absent)
                r.error = QStringLiteral("The name org.freedesktop.secrets was not provided by any .service files");
            else if (k.entries.contains(key))
                r = {SecretResult::Found, k.entries.value(key), {}};
            else
                r.status = SecretResult::NotFound;
            answer([done, r] { done(r); });
        }
        void write(const QString &key, const QString &secret, std::function<void(const SecretResult &)> done) override
        {
            ++k.writes;
            SecretResult r;
            if (k.mode == Absent) {
                r.error = QStringLiteral("no service");
            } else {
                k.entries.insert(key, secret);
                r.status = SecretResult::Found;
            }
            answer([done, r] { done(r); });
        }
    };
};

struct Keeper
{
    explicit Keeper(FakeKeyring &keyring, std::chrono::milliseconds patience = 5s)
        : keeper([&keyring] { return std::make_unique<FakeKeyring::Store>(keyring); }, patience)
    {
        keeper.askUser = [this](const QString &prompt) -> std::optional<QString> {
            prompts.append(prompt);
            return typed;
        };
        keeper.OnLog = [this](const QString &l) { log.append(l); };
    }
    // Requests and waits for the answer (or for the user to have been asked without answer).
    std::optional<QString> get(const QString &key)
    {
        std::optional<QString> given;
        const qsizetype asked = prompts.size();
        keeper.request(key, QStringLiteral("Passwort für ") + key, [&given](const QString &p) { given = p; });
        EXPECT_FALSE(given) << "given inside request()";
        waitUntil([&] { return given || (!typed && prompts.size() > asked); }, kWaitMs);
        QCoreApplication::processEvents();
        return given;
    }
    PasswordKeeper keeper;
    std::optional<QString> typed = QStringLiteral("getippt");
    QStringList prompts;
    QStringList log;
};

const QString Key = PasswordKeeper::mailKey(QStringLiteral("test@example.org"), QStringLiteral("Mail.Example.org"));

TEST(PasswordKeeper, KeyNamesTheAccount)
{
    EXPECT_EQ(Key, QStringLiteral("imap:test@example.org@mail.example.org"));
    EXPECT_EQ(PasswordKeeper::boxKey(QStringLiteral(" 192.168.0.12 ")), QStringLiteral("box:192.168.0.12"));
    EXPECT_EQ(PasswordKeeper::calendarKey(QStringLiteral("anna"), QStringLiteral("Cloud.Example.org")),
              QStringLiteral("calendar:anna@cloud.example.org"));
}

TEST(PasswordKeeper, KeyringPasswordIsGivenWithoutAskingAndARefusalAsksTheUser)
{
    FakeKeyring keyring;
    keyring.entries.insert(Key, QStringLiteral("vom-bund"));
    Keeper k(keyring);
    EXPECT_EQ(k.get(Key), QStringLiteral("vom-bund"));
    EXPECT_TRUE(k.prompts.isEmpty());

    // Asked again for the same account: the server refused it; the typed one replaces it.
    EXPECT_EQ(k.get(Key), QStringLiteral("getippt"));
    EXPECT_EQ(k.prompts, QStringList{QStringLiteral("Passwort für ") + Key});
    EXPECT_TRUE(waitUntil([&] { return keyring.entries.value(Key) == QStringLiteral("getippt"); }, kWaitMs));
}

TEST(PasswordKeeper, MissingEntryIsAskedForAndStored)
{
    FakeKeyring keyring;
    Keeper k(keyring);
    EXPECT_EQ(k.get(Key), QStringLiteral("getippt"));
    EXPECT_EQ(k.prompts.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return keyring.entries.value(Key) == QStringLiteral("getippt"); }, kWaitMs));
    EXPECT_FALSE(k.keeper.keyringUnavailable());
}

TEST(PasswordKeeper, RememberedPasswordComesFromMemoryFirst)
{
    FakeKeyring keyring;
    keyring.entries.insert(Key, QStringLiteral("alt"));
    Keeper k(keyring);
    k.keeper.remember(Key, QStringLiteral("aus-dem-dialog"));
    EXPECT_EQ(k.get(Key), QStringLiteral("aus-dem-dialog"));
    EXPECT_EQ(keyring.reads, 0);
    EXPECT_TRUE(k.prompts.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return keyring.entries.value(Key) == QStringLiteral("aus-dem-dialog"); }, kWaitMs));
}

TEST(PasswordKeeper, WithoutKeyringTheUserIsAskedOnceAndTheAnswerKeptForTheRun)
{
    FakeKeyring keyring;
    keyring.mode = FakeKeyring::Absent;
    Keeper k(keyring);
    EXPECT_EQ(k.get(Key), QStringLiteral("getippt"));
    EXPECT_TRUE(k.keeper.keyringUnavailable());
    EXPECT_EQ(k.keeper.known(Key), QStringLiteral("getippt"));
    // Later needs of the run do not try the missing keyring again.
    const int reads = keyring.reads;
    EXPECT_EQ(k.get(PasswordKeeper::boxKey(QStringLiteral("127.0.0.2"))), QStringLiteral("getippt"));
    EXPECT_EQ(keyring.reads, reads);
    EXPECT_EQ(keyring.writes, 0);
    EXPECT_EQ(k.log.filter(QStringLiteral("Schlüsselbund nicht verfügbar")).size(), 1);
    EXPECT_TRUE(k.log.first().contains(QStringLiteral("not provided"))) << k.log.join(u'\n').toStdString();
    for (const QString &line : k.log)
        EXPECT_FALSE(line.contains(QStringLiteral("getippt"))) << line.toStdString();
}

TEST(PasswordKeeper, SilentKeyringIsNotWaitedForAndItsLateAnswerIgnored)
{
    FakeKeyring keyring;
    keyring.mode = FakeKeyring::Silent;
    keyring.entries.insert(Key, QStringLiteral("zu-spät"));
    Keeper k(keyring, 50ms);
    int gives = 0;
    QString given;
    k.keeper.request(Key, QStringLiteral("p"), [&](const QString &p) {
        ++gives;
        given = p;
    });
    ASSERT_TRUE(waitUntil([&] { return gives == 1; }, kWaitMs));
    EXPECT_EQ(given, QStringLiteral("getippt"));
    EXPECT_TRUE(k.keeper.keyringUnavailable());
    for (auto &answer : keyring.held)
        answer();
    QCoreApplication::processEvents();
    EXPECT_EQ(gives, 1);
    EXPECT_EQ(given, QStringLiteral("getippt"));
}

TEST(PasswordKeeper, CancelledPromptGivesNothingAndModuleFailureCountsAsNoKeyring)
{
    PasswordKeeper keeper([]() -> std::unique_ptr<SecretStore> { throw BoxvisorError(QStringLiteral("Modul fehlt")); });
    QStringList log;
    keeper.OnLog = [&log](const QString &l) { log.append(l); };
    int asked = 0;
    keeper.askUser = [&asked](const QString &) -> std::optional<QString> {
        ++asked;
        return std::nullopt;
    };
    bool given = false;
    keeper.request(Key, QStringLiteral("Postfach"), [&given](const QString &) { given = true; });
    ASSERT_TRUE(waitUntil([&] { return asked == 1; }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_FALSE(given);
    EXPECT_TRUE(keeper.keyringUnavailable());
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].contains(QStringLiteral("Modul fehlt")));
    EXPECT_EQ(log[1], QStringLiteral("Postfach: kein Passwort eingegeben."));
}

} // namespace
