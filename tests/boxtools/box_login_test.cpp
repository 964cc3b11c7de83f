#include <gtest/gtest.h>

#include <QHash>
#include <QTimer>

#include "box/curl_box_client.h"
#include "boxtools/box_login.h"
#include "boxtools/box_requests.h"
#include "common/error.h"
#include "secrets/password_keeper.h"
#include "settings/live_settings.h"
#include "support/simbox.h"

// A box whose web interface asks for a log-in, as builds since mid-2004 do by default.
TEST(BoxLogin, EveryRequestCarriesTheLogInAndWithoutItTheErrorSaysWhy)
{
    SimBox::Options options;
    options.auth = QStringLiteral("root:dreambox");
    options.bigScreen = true;
    options.volume63 = true;
    SimBox box(options);
    auto client = makeCurlBoxClient([&] { return box.address(); });

    try {
        client->httpGet(volumeTarget(3, BoxFirmware::Firmware2003));
        FAIL() << "no error without a log-in";
    } catch (const TransferError &e) {
        EXPECT_EQ(e.code(), 401);
        EXPECT_TRUE(e.message().contains(QStringLiteral("verlangt eine Anmeldung"))) << e.what();
    }

    QString password = QStringLiteral("falsch");
    int refusals = 0;
    client->setLoginSource({[&] {
                                return std::optional<BoxLogin>(BoxLogin{QStringLiteral("root"), password});
                            },
                            [&] { ++refusals; },
                            {}});
    try {
        client->httpGet("/cgi-bin/currentService");
        FAIL() << "no error for a wrong password";
    } catch (const TransferError &e) {
        EXPECT_EQ(e.code(), 401);
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"root\" abgelehnt"))) << e.what();
    }
    EXPECT_EQ(refusals, 1);

    password = QStringLiteral("dreambox");
    const QString entry = QStringLiteral("6dca:044d:0001:00c00000: Das Erste");
    EXPECT_NO_THROW(client->httpGet(zapTarget(entry, BoxFirmware::Firmware2004), AfterRequest::KeepOpen));
    EXPECT_NO_THROW(client->httpGet(volumeTarget(10, BoxFirmware::Firmware2004), AfterRequest::KeepOpen));
    EXPECT_EQ(client->httpGet("/cgi-bin/currentService"), QByteArray("1:0:1:6dca:44d:1:c00000:0:0:0:"));
    EXPECT_EQ(box.state().value(QStringLiteral("volume")).toInt(), 63);
    EXPECT_EQ(refusals, 1);
}

namespace {

// A keyring in memory that answers later, as the real one does.
class MemoryStore final : public SecretStore
{
public:
    explicit MemoryStore(QHash<QString, QString> &secrets) : m_secrets(secrets) {}
    void read(const QString &key, std::function<void(const SecretResult &)> done) override
    {
        SecretResult r;
        r.status = m_secrets.contains(key) ? SecretResult::Found : SecretResult::NotFound;
        r.secret = m_secrets.value(key);
        QTimer::singleShot(0, &m_context, [done, r] { done(r); });
    }
    void write(const QString &key, const QString &secret, std::function<void(const SecretResult &)> done) override
    {
        m_secrets.insert(key, secret);
        QTimer::singleShot(0, &m_context, [done] { done(SecretResult{SecretResult::Found, {}, {}}); });
    }

private:
    QHash<QString, QString> &m_secrets;
    QObject m_context;
};

class BoxLoginKeeperTest : public ::testing::Test
{
protected:
    BoxLoginKeeperTest()
    {
        settings.update([this](ConfigSettings &s) {
            s.BoxUser = QStringLiteral("root");
            s.EdtBoxIP = box.address();
        });
        keeper.askUser = [this](const QString &prompt) {
            prompts.append(prompt);
            return typed;
        };
        keeper.OnLog = [this](const QString &line) { logLines.append(line); };
        client->setLoginSource(logins.source());
    }
    // The box's root password guards the web interface and FTP alike, and is not the one the
    // program has built in.
    static SimBox::Options protectedBox()
    {
        SimBox::Options options;
        options.auth = QStringLiteral("root:dreambox");
        options.ftpPassword = QStringLiteral("dreambox");
        return options;
    }
    // Every text the user or a log could see: no password in any of them.
    void expectNoPasswordIn(const QStringList &texts) const
    {
        for (const QString &text : texts + prompts + logLines) {
            EXPECT_FALSE(text.contains(QStringLiteral("dreambox"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("falsch"))) << text.toStdString();
        }
    }

    SimBox box{protectedBox()};
    std::unique_ptr<BoxClient> client = makeCurlBoxClient([this] { return box.address(); });
    QHash<QString, QString> keyring;
    PasswordKeeper keeper{[this] { return std::make_unique<MemoryStore>(keyring); }};
    QStringList prompts;
    QStringList logLines;
    std::optional<QString> typed;
    LiveSettings settings; // the user and the box address
    BoxLoginKeeper logins{keeper, settings};
};

} // namespace

// The keyring's password is tried first; refused, the user is asked once, and what the user
// typed serves every later request and goes to the keyring.
TEST_F(BoxLoginKeeperTest, KeyringFirstThenTheUserOnceAfterARefusal)
{
    // Blanks typed around the box address and the user are not part of them.
    settings.update([this](ConfigSettings &s) {
        s.BoxUser = QStringLiteral(" root ");
        s.EdtBoxIP = QLatin1Char(' ') + box.address() + QLatin1Char(' ');
    });
    const QString key = PasswordKeeper::boxKey(box.address());
    keyring.insert(key, QStringLiteral("alt"));
    typed = QStringLiteral("dreambox");

    try {
        client->httpGet("/cgi-bin/currentService");
        FAIL() << "the old password was taken";
    } catch (const TransferError &e) {
        EXPECT_EQ(e.code(), 401);
    }
    EXPECT_TRUE(prompts.isEmpty());

    EXPECT_EQ(client->httpGet("/cgi-bin/currentService"), QByteArray("1:0:1:6dca:44d:1:c00000:0:0:0:"));
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_TRUE(prompts.first().endsWith(QStringLiteral("\" an der Box ") + box.address()))
        << prompts.first().toStdString();
    EXPECT_NO_THROW(client->httpGet(volumeTarget(5, BoxFirmware::Firmware2003), AfterRequest::KeepOpen));
    EXPECT_EQ(prompts.size(), 1);
    EXPECT_EQ(box.state().value(QStringLiteral("volume")).toInt(), 5);
    EXPECT_EQ(keyring.value(key), QStringLiteral("dreambox"));
}

TEST_F(BoxLoginKeeperTest, NoUserSendsNoLogInAndACancelledPromptSaysWhy)
{
    settings.set(&ConfigSettings::BoxUser, QString());
    try {
        client->httpGet("/cgi-bin/currentService");
        FAIL() << "answered without a log-in";
    } catch (const TransferError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("verlangt eine Anmeldung"))) << e.what();
    }
    EXPECT_TRUE(prompts.isEmpty());

    settings.set(&ConfigSettings::BoxUser, QStringLiteral("root"));
    typed.reset(); // the user cancels the prompt
    try {
        client->httpGet("/cgi-bin/currentService");
        FAIL() << "answered without a password";
    } catch (const CancelledError &e) {
        EXPECT_TRUE(e.message().contains(box.address())) << e.what();
    }
    EXPECT_EQ(prompts.size(), 1);
    // Only the first request reached the box.
    EXPECT_EQ(box.requests().size(), 1);
}

// A password typed in the settings is the one used, without asking.
TEST_F(BoxLoginKeeperTest, PasswordFromTheSettings)
{
    logins.setPassword(QStringLiteral("dreambox"));
    EXPECT_NO_THROW(client->httpGet("/cgi-bin/currentService"));
    EXPECT_TRUE(prompts.isEmpty());
}

// FTP with nothing kept tries the built-in password; the box refuses it, the user is asked once
// (the prompt says why), and the typed password logs in, goes to the keyring and serves the next
// connection without asking.
TEST_F(BoxLoginKeeperTest, FtpRefusedWithTheBuiltInPasswordAsksOnceAndTheAnswerServes)
{
    settings.set(&ConfigSettings::BoxUser, QString()); // FTP as root
    QStringList errors;
    auto bare = makeCurlBoxClient([this] { return box.address(); });
    try {
        bare->ftpConnect();
        FAIL() << "the built-in password was taken";
    } catch (const LoginRefusedError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("FTP-Anmeldung als \"root\" abgelehnt"))) << e.what();
        errors.append(e.message());
    }

    typed = QStringLiteral("dreambox");
    std::unique_ptr<FtpSession> session = client->ftpConnect();
    EXPECT_NO_THROW(session->changeDir(QStringLiteral("/hdd/movie")));
    session->quit();
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_TRUE(prompts.first().contains(QStringLiteral("abgelehnt"))) << prompts.first().toStdString();
    EXPECT_EQ(keyring.value(PasswordKeeper::boxKey(box.address())), QStringLiteral("dreambox"));

    EXPECT_NO_THROW(client->ftpConnect()->quit());
    EXPECT_EQ(prompts.size(), 1);
    EXPECT_TRUE(box.ftpCommands().contains(QStringLiteral("USER root")));
    expectNoPasswordIn(errors + box.ftpCommands());
}

TEST_F(BoxLoginKeeperTest, FtpTakesTheKeyringsPasswordWithoutAsking)
{
    keyring.insert(PasswordKeeper::boxKey(box.address()), QStringLiteral("dreambox"));
    EXPECT_NO_THROW(client->ftpConnect()->quit());
    EXPECT_TRUE(prompts.isEmpty());
}

// A wrong answer, or a cancelled prompt, ends with the refusal: the user knows the box said no.
TEST_F(BoxLoginKeeperTest, FtpRefusedAgainOrCancelledIsTheRefusal)
{
    keyring.insert(PasswordKeeper::boxKey(box.address()), QStringLiteral("alt"));
    QStringList errors;
    for (const std::optional<QString> &answer :
         {std::optional<QString>(QStringLiteral("falsch")), std::optional<QString>()}) {
        SCOPED_TRACE(answer ? "WrongAnswer" : "Cancelled");
        typed = answer;
        const qsizetype promptsBefore = prompts.size();
        try {
            client->ftpConnect();
            ADD_FAILURE() << "logged in";
        } catch (const LoginRefusedError &e) {
            errors.append(e.message());
            EXPECT_TRUE(e.message().contains(box.address())) << e.what();
        } catch (const std::exception &e) {
            ADD_FAILURE() << "not the refusal: " << e.what();
        }
        EXPECT_EQ(prompts.size(), promptsBefore + 1);
    }
    expectNoPasswordIn(errors);
}
