#include "app_ui_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include "app/ui/frm_accounts.h"
#include "outlook/account_settings.h"
#include "support/test_files.h"
#include "support/wait.h"
#include "widgets/periodic_timer.h"

class ConfigDialogTest : public AppUiTest
{
protected:
    void start(const QByteArray &ini = {})
    {
        writeGatewayList();
        if (!ini.isEmpty())
            writeIni(ini);
        createWindows();
        main->FormActivate();
        ASSERT_TRUE(started());
        messages.clear();
    }
};

TEST_F(ConfigDialogTest, FileWithoutTheSectionGivesTheDefaults)
{
    start("[Other]\nx=1\n");
    EXPECT_EQ(child<QLineEdit>(*config, "edtMsn")->text(), QStringLiteral("41"));
    EXPECT_TRUE(child<QCheckBox>(*config, "chkAllMsn")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(*config, "chkActive")->isChecked());
    EXPECT_EQ(child<QLineEdit>(*config, "edtTime")->text(), QStringLiteral("10"));
    EXPECT_EQ(child<QSpinBox>(*config, "edtSpinX")->value(), 10);
    EXPECT_EQ(child<QSpinBox>(*config, "edtSpinY")->value(), 10);
    EXPECT_TRUE(child<QCheckBox>(*config, "chkUseOLContcts")->isChecked());
    for (QCheckBox *c :
         {child<QCheckBox>(*config, "chkWatchMail"), child<QCheckBox>(*config, "chkWatchReminder"), child<QCheckBox>(*config, "chkMsgOnPC"), child<QCheckBox>(*config, "chkMailFilter"),
          child<QCheckBox>(*config, "chkXChangeSupport"), child<QCheckBox>(*config, "chkMail2Timer"), child<QCheckBox>(*config, "chkMailFeedback"), child<QCheckBox>(*config, "chkSmsFeedback")})
        EXPECT_FALSE(c->isChecked()) << c->objectName().toStdString();
    EXPECT_TRUE(child<TRadioGroup>(*config, "GroupProv")->item(1)->isChecked()) << "UCP";
    EXPECT_EQ(child<QComboBox>(*config, "GatewayListBox")->currentIndex(), 1);
    EXPECT_FALSE(child<QLineEdit>(*config, "edtMsn")->isEnabled()) << "All MSN is checked";
    EXPECT_FALSE(child<QCheckBox>(*config, "chkMailFeedback")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(*config, "edtFeedbackMail")->isEnabled());
}

TEST_F(ConfigDialogTest, LayoutKeepsItsSizeAndDropDownColumns)
{
    createWindows();
    EXPECT_EQ(config->windowTitle(), QStringLiteral("++ Config ++"));
    EXPECT_EQ(config->size(), QSize(453, 555));
    auto *view = qobject_cast<QTableView *>(child<QComboBox>(*config, "GatewayListBox")->view());
    ASSERT_NE(view, nullptr);
    const int widths[] = {150, 50, 120, 50, 80};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(view->columnWidth(c), widths[c]) << c;
    EXPECT_EQ(view->minimumWidth(), 500);
    const QStringList headers = {"Provider", "Country", "Gateway", "Length", "Pwd", "Library"};
    for (int c = 0; c < headers.size(); ++c)
        EXPECT_EQ(child<QComboBox>(*config, "GatewayListBox")->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
}

TEST_F(ConfigDialogTest, AllMsnEnablesTheMsnFieldOnlyWhenUnchecked)
{
    start();
    child<QCheckBox>(*config, "chkAllMsn")->setChecked(false);
    EXPECT_TRUE(child<QLineEdit>(*config, "edtMsn")->isEnabled());
    child<QCheckBox>(*config, "chkAllMsn")->setChecked(true);
    EXPECT_FALSE(child<QLineEdit>(*config, "edtMsn")->isEnabled());
}

TEST_F(ConfigDialogTest, GatewaySelectionSetsTheProtocolFromTheLine)
{
    struct Case
    {
        const char *name;
        int line;
        int protocolBefore;
        int protocolAfter;
    };
    const Case cases[] = {
        {"TapLineSelectsTap", 0, 1, 0},
        {"UcpLineSelectsUcp", 1, 0, 1},
        {"LineWithFiveFieldsChangesNothing", 2, 0, 0},
        {"LowerCaseNameChangesNothing", 3, 1, 1},
        {"UntrimmedFieldChangesNothing", 4, 1, 1},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        child<QComboBox>(*config, "GatewayListBox")->setCurrentIndex(-1);
        child<TRadioGroup>(*config, "GroupProv")->setItemIndex(c.protocolBefore);
        child<QComboBox>(*config, "GatewayListBox")->setCurrentIndex(c.line);
        EXPECT_EQ(child<TRadioGroup>(*config, "GroupProv")->itemIndex(), c.protocolAfter);
    }
}

TEST_F(ConfigDialogTest, LoadingTheSettingsDoesNotTouchTheProtocolOrShowTheRestartMessage)
{
    // Gateway line 0 is a TAP centre, the file says UCP and "Use OL Contacts" off.
    start("[FrmConfig]\nGroupProv=1\nedtGateway=0\nUseOLContcts=0\n");
    EXPECT_EQ(child<TRadioGroup>(*config, "GroupProv")->itemIndex(), 1);
    EXPECT_FALSE(child<QCheckBox>(*config, "chkUseOLContcts")->isChecked());
    EXPECT_TRUE(messages.empty());
}

TEST_F(ConfigDialogTest, UseContactsChangeAfterStartUpAsksForARestartEachTime)
{
    start();
    child<QCheckBox>(*config, "chkUseOLContcts")->setChecked(false);
    child<QCheckBox>(*config, "chkUseOLContcts")->setChecked(true);
    ASSERT_EQ(messages.size(), 2u);
    for (const ShownMessage &m : messages) {
        EXPECT_EQ(m.kind, MessageKind::Information);
        EXPECT_EQ(m.text, QStringLiteral("Zum Aktivierung den Boxvisor neu starten ..."));
    }
}

TEST_F(ConfigDialogTest, LeavingTheGatewayBoxWithoutSelectionRestoresTheSavedOne)
{
    start("[FrmConfig]\nedtGateway=1\nedtGatewayText=Mein Gateway\n");
    // The file changed since start-up: the restore reads it anew.
    writeIni("[FrmConfig]\nedtGateway=4\nedtGatewayText=Padded\n");
    child<QComboBox>(*config, "GatewayListBox")->setCurrentIndex(-1);
    child<TRadioGroup>(*config, "GroupProv")->setItemIndex(0);
    config->gatewayBoxLeft();
    EXPECT_EQ(child<QComboBox>(*config, "GatewayListBox")->currentIndex(), 4);
    EXPECT_EQ(child<QComboBox>(*config, "GatewayListBox")->currentText(), QStringLiteral("Padded"));

    // With a line selected, leaving changes nothing.
    child<QComboBox>(*config, "GatewayListBox")->setCurrentIndex(2);
    config->gatewayBoxLeft();
    EXPECT_EQ(child<QComboBox>(*config, "GatewayListBox")->currentIndex(), 2);
}

TEST_F(ConfigDialogTest, MovingTheFocusOutOfTheGatewayBoxRunsTheRestore)
{
    start("[FrmConfig]\nedtGateway=3\nedtGatewayText=Lower case\n");
    config->show();
    config->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(config));
    child<QComboBox>(*config, "GatewayListBox")->setFocus();
    child<QComboBox>(*config, "GatewayListBox")->setCurrentIndex(-1);
    child<QLineEdit>(*config, "edtSecurecode")->setFocus();
    EXPECT_EQ(child<QComboBox>(*config, "GatewayListBox")->currentIndex(), 3);
    EXPECT_EQ(child<QComboBox>(*config, "GatewayListBox")->currentText(), QStringLiteral("Lower case"));
}

TEST_F(ConfigDialogTest, LeavingTheGatewayBoxBeforeStartUpDoesNothing)
{
    writeGatewayList();
    createWindows();
    config->gatewayBoxLeft();
    EXPECT_EQ(child<QComboBox>(*config, "GatewayListBox")->currentIndex(), -1);
}

TEST_F(ConfigDialogTest, TypedMessageTimeSetsTheTimerByTheMessageTimeRule)
{
    start("[FrmConfig]\nEdtTime=10\n");
    config->show();
    child<QLineEdit>(*config, "edtTime")->setFocus();
    child<QLineEdit>(*config, "edtTime")->selectAll();
    QTest::keyClicks(child<QLineEdit>(*config, "edtTime"), QStringLiteral("25"));
    EXPECT_EQ(part<PeriodicTimer>("Timer1")->interval(), 25000);

    QTest::keyClick(child<QLineEdit>(*config, "edtTime"), Qt::Key_Backspace);
    QTest::keyClick(child<QLineEdit>(*config, "edtTime"), Qt::Key_Backspace);
    EXPECT_EQ(errorCount(), 0) << "an emptied field is no error";
    EXPECT_EQ(part<PeriodicTimer>("Timer1")->interval(), 10000) << "an empty field means the default time";
    EXPECT_EQ(program->settings().values().EdtTime.text(), QString()) << "the text stays as typed";

    QTest::keyClicks(child<QLineEdit>(*config, "edtTime"), QStringLiteral("x7"));
    EXPECT_EQ(child<QLineEdit>(*config, "edtTime")->text(), QStringLiteral("7")) << "only digits are taken";
    EXPECT_EQ(part<PeriodicTimer>("Timer1")->interval(), 7000);
}

TEST_F(ConfigDialogTest, WatchOptionClickReconnectsOnlyWhenSomethingChangedAndMailIsWatched)
{
    outlookInstalled = true;
    start("[FrmConfig]\nUseOLContcts=1\n");
    EXPECT_FALSE(config->watchMailChanged());
    EXPECT_FALSE(config->watchOptionChanged());

    // Reminder alone: a change, but mail is not watched, so the flag waits.
    child<QCheckBox>(*config, "chkWatchReminder")->click();
    EXPECT_EQ(conectOutlookCalls, 0);
    EXPECT_TRUE(config->watchOptionChanged());

    child<QCheckBox>(*config, "chkWatchMail")->click();
    EXPECT_EQ(conectOutlookCalls, 1);
    EXPECT_FALSE(config->watchMailChanged());
    EXPECT_FALSE(config->watchOptionChanged());

    // A change made by the program sets the flag but does not reconnect by itself.
    child<QCheckBox>(*config, "chkSmsFeedback")->setChecked(true);
    EXPECT_EQ(conectOutlookCalls, 1);
    EXPECT_TRUE(config->watchOptionChanged());
    child<QCheckBox>(*config, "chkMail2Timer")->click();
    EXPECT_EQ(conectOutlookCalls, 2);
}

TEST_F(ConfigDialogTest, StartUpFlagsTheWatchOptionsThatDifferFromTheForm)
{
    outlookInstalled = true;
    start("[FrmConfig]\nchkWatchMail=1\n");
    EXPECT_EQ(conectOutlookCalls, 1) << "watching mail connects at start-up";
    EXPECT_TRUE(config->watchMailChanged());
    EXPECT_FALSE(config->watchOptionChanged());
}

TEST_F(ConfigDialogTest, BalloonPositionIsLimitedTo1500)
{
    createWindows();
    child<QSpinBox>(*config, "edtSpinX")->setValue(4000);
    EXPECT_EQ(child<QSpinBox>(*config, "edtSpinX")->value(), 1500);
    EXPECT_EQ(child<QSpinBox>(*config, "edtSpinY")->singleStep(), 1);
}

TEST_F(ConfigDialogTest, MailAndCalendarPageGivesTheAccountsAndKeepsThePasswordOutOfTheFile)
{
    start("[MailAccount]\nServer= imap.example.org \nPort=10143\nSecurity=starttls\nUser=ich@example.org\n"
          "Mailbox=\nCaFile=/tmp/ca.pem\n[CalendarSource]\nLocation=termine.ics\nRefreshMinutes=5\n");
    TFrmAccounts *page = child<TFrmAccounts>(*config, "FrmAccounts");
    const MailAccount account = mailAccountFrom(program->settings().values());
    EXPECT_EQ(account.server, QStringLiteral("imap.example.org"));
    EXPECT_EQ(account.port, 10143) << "the file's port, not the usual one of the security read with it";
    EXPECT_EQ(account.security, MailSecurity::StartTls);
    EXPECT_EQ(account.user, QStringLiteral("ich@example.org"));
    EXPECT_EQ(account.mailbox, QStringLiteral("INBOX")) << "an empty mailbox means the inbox";
    EXPECT_EQ(account.caFile, QStringLiteral("/tmp/ca.pem"));
    EXPECT_EQ(calendarAccountFrom(program->settings().values()).location, QStringLiteral("termine.ics"));
    EXPECT_EQ(calendarAccountFrom(program->settings().values()).refreshSeconds, 300);

    QList<std::pair<MailAccount, QString>> given;
    int changes = 0;
    page->OnMailPassword = [&given](const MailAccount &a, const QString &p) { given.append({a, p}); };
    page->OnAccountsChanged = [&changes] { ++changes; };

    page->show();
    child<QPushButton>(*page, "btnClose")->click();
    EXPECT_TRUE(given.isEmpty());
    EXPECT_EQ(changes, 0) << "nothing changed";

    page->show();
    child<QLineEdit>(*page, "edtMailPassword")->setText(QStringLiteral("pässwort 1"));
    child<QPushButton>(*page, "btnClose")->click();
    ASSERT_EQ(given.size(), 1);
    EXPECT_EQ(given.at(0).first, account);
    EXPECT_EQ(given.at(0).second, QStringLiteral("pässwort 1"));
    EXPECT_TRUE(child<QLineEdit>(*page, "edtMailPassword")->text().isEmpty()) << "the field does not keep it";
    EXPECT_EQ(changes, 1) << "a new password is tried at once";

    page->show();
    child<QLineEdit>(*page, "edtCalendarLocation")->setText(QStringLiteral("https://example.org/k.ics"));
    child<QPushButton>(*page, "btnClose")->click();
    EXPECT_EQ(given.size(), 1);
    EXPECT_EQ(changes, 2);

    main->SaveIni();
    QFile file(iniPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("sswort")) << text.constData();
    const ConfigSettings saved = loadSettings(iniPath);
    EXPECT_EQ(saved.MailSecurity, QStringLiteral("STARTTLS"));
    EXPECT_EQ(saved.MailPort, 10143);
    EXPECT_EQ(saved.CalendarLocation, QStringLiteral("https://example.org/k.ics"));
    EXPECT_EQ(saved.CalendarRefreshMinutes, 5);
}

// A keyring in memory that answers later, as the desktop's does.
class MemoryKeyring final : public SecretStore
{
public:
    explicit MemoryKeyring(QHash<QString, QString> &entries) : m_entries(entries) {}
    void read(const QString &key, std::function<void(const SecretResult &)> done) override
    {
        const SecretResult r = m_entries.contains(key) ? SecretResult{SecretResult::Found, m_entries.value(key), {}}
                                                       : SecretResult{SecretResult::NotFound, {}, {}};
        QMetaObject::invokeMethod(&m_context, [done, r] { done(r); }, Qt::QueuedConnection);
    }
    void write(const QString &key, const QString &secret, std::function<void(const SecretResult &)> done) override
    {
        m_entries.insert(key, secret);
        QMetaObject::invokeMethod(&m_context, [done] { done({SecretResult::Found, {}, {}}); }, Qt::QueuedConnection);
    }

private:
    QHash<QString, QString> &m_entries;
    QObject m_context;
};

TEST_F(ConfigDialogTest, PasswordInTheCalendarAddressGoesToTheKeyringAndNeverToTheFile)
{
    QHash<QString, QString> keyring;
    makeSecretStore = [&keyring] { return std::make_unique<MemoryKeyring>(keyring); };
    const auto saved = [this] {
        main->SaveIni();
        return testfiles::readOrEmpty(iniPath);
    };

    // A file that still holds one: taken out at the start, the next save writes the address without it.
    start("[CalendarSource]\nLocation=https://anna:alt%21@cloud.example.org/cal.ics\n");
    const QString anna = PasswordKeeper::calendarKey(QStringLiteral("anna"), QStringLiteral("cloud.example.org"));
    EXPECT_EQ(program->settings().values().CalendarLocation, QStringLiteral("https://anna@cloud.example.org/cal.ics"));
    TFrmAccounts *page = child<TFrmAccounts>(*config, "FrmAccounts");
    EXPECT_EQ(child<QLineEdit>(*page, "edtCalendarLocation")->text(), QStringLiteral("https://anna@cloud.example.org/cal.ics"));
    ASSERT_TRUE(waitUntil([&] { return keyring.contains(anna); }, 5000));
    EXPECT_EQ(keyring.value(anna), QStringLiteral("alt!"));
    EXPECT_EQ(program->passwords().known(anna), QStringLiteral("alt!"));
    QByteArray file = saved();
    EXPECT_EQ(loadSettings(iniPath).CalendarLocation, QStringLiteral("https://anna@cloud.example.org/cal.ics"));
    EXPECT_FALSE(file.contains(":alt")) << file.constData();

    // Typed on the page: taken out when the field is left or the page closes; a new password
    // for the same address counts as a change, so that it is tried at once.
    int changes = 0;
    page->OnAccountsChanged = [&changes] { ++changes; };
    const QString bert = PasswordKeeper::calendarKey(QStringLiteral("bert"), QStringLiteral("kalender.example.org"));
    const struct
    {
        const char *typed;
        const char *password;
    } typings[] = {{"webcal://bert:neu%20pw@kalender.example.org/k.ics", "neu pw"},
                   {"webcal://bert:p@ss@kalender.example.org/k.ics", "p@ss"}};
    for (const auto &t : typings) {
        page->show();
        child<QLineEdit>(*page, "edtCalendarLocation")->setText(QString::fromUtf8(t.typed));
        child<QPushButton>(*page, "btnClose")->click();
        EXPECT_EQ(child<QLineEdit>(*page, "edtCalendarLocation")->text(), QStringLiteral("webcal://bert@kalender.example.org/k.ics"));
        EXPECT_EQ(program->passwords().known(bert), QString::fromUtf8(t.password));
        ASSERT_TRUE(waitUntil([&] { return keyring.value(bert) == QString::fromUtf8(t.password); }, 5000));
    }
    EXPECT_EQ(changes, 2);
    file = saved();
    EXPECT_EQ(loadSettings(iniPath).CalendarLocation, QStringLiteral("webcal://bert@kalender.example.org/k.ics"));
    for (const char *secret : {"neu", "p@ss", ":alt"})
        EXPECT_FALSE(file.contains(secret)) << file.constData();
    const QString log = program->log().lines().join(QLatin1Char('\n'));
    for (const char *secret : {"neu pw", "p@ss", "alt!"})
        EXPECT_FALSE(log.contains(QLatin1String(secret))) << log.toStdString();
}

TEST_F(ConfigDialogTest, MailSecurityNeverFallsToPlainTextByAccident)
{
    createWindows();
    TFrmAccounts *page = child<TFrmAccounts>(*config, "FrmAccounts");
    const struct
    {
        const char *name;
        const char *word;
        MailSecurity expected;
    } cases[] = {
        {"Tls", "TLS", MailSecurity::Tls},
        {"StartTlsLowerCase", "starttls", MailSecurity::StartTls},
        {"PlainText", "NONE", MailSecurity::None},
        {"UnknownWord", "ssl", MailSecurity::Tls},
        {"Empty", "", MailSecurity::Tls},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ConfigSettings s;
        s.MailSecurity = QLatin1String(c.word);
        program->settings().load(s);
        EXPECT_EQ(mailAccountFrom(program->settings().values()).security, c.expected);
        EXPECT_EQ(child<QComboBox>(*page, "cbMailSecurity")->currentIndex(), mailSecurityIndex(QLatin1String(c.word)));
    }

    // A port at the usual one of its choice follows a new choice; one the user set stays.
    program->settings().load(ConfigSettings{});
    child<QComboBox>(*page, "cbMailSecurity")->setCurrentIndex(1);
    EXPECT_EQ(mailAccountFrom(program->settings().values()).port, 143);
    child<QSpinBox>(*page, "edtMailPort")->setValue(10143);
    child<QComboBox>(*page, "cbMailSecurity")->setCurrentIndex(0);
    EXPECT_EQ(mailAccountFrom(program->settings().values()).port, 10143);
}

TEST_F(ConfigDialogTest, SourceConfiguredAfterStartUpMakesTheWatchAvailable)
{
    start("[FrmConfig]\nchkWatchMail=1\nchkWatchReminder=1\n");
    EXPECT_FALSE(child<QCheckBox>(*config, "chkWatchMail")->isEnabled()) << "nothing configured at start-up";
    main->OutlookSourcesChanged();
    EXPECT_FALSE(child<QCheckBox>(*config, "chkWatchMail")->isEnabled()) << "still nothing configured";

    outlookInstalled = true;
    main->OutlookSourcesChanged();
    EXPECT_TRUE(child<QCheckBox>(*config, "chkWatchMail")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>(*config, "chkWatchReminder")->isEnabled());
    EXPECT_EQ(conectOutlookCalls, 0) << "no watch is on yet";

    child<QCheckBox>(*config, "chkWatchMail")->click();
    EXPECT_EQ(conectOutlookCalls, 1);
    // Another account while watching: the new source is watched at once.
    main->OutlookSourcesChanged();
    EXPECT_EQ(conectOutlookCalls, 2);
}

TEST_F(ConfigDialogTest, ControlsAndLiveSettingsShowTheSameValues)
{
    start("[FrmConfig]\nEdtMsn=41\nChkAllMsn=1\nedtGateway=1\nedtGatewayText=Mein Gateway\n");
    EXPECT_EQ(child<QComboBox>(*config, "GatewayListBox")->currentIndex(), 1);
    EXPECT_EQ(child<QComboBox>(*config, "GatewayListBox")->currentText(), QStringLiteral("Mein Gateway")) << "the file's text, not the row's";

    // What the user changes is there for every reader at once.
    child<QLineEdit>(*config, "edtMsn")->setText(QStringLiteral("5550"));
    child<TRadioGroup>(*config, "GroupProv")->setItemIndex(0);
    child<QComboBox>(*config, "GatewayListBox")->setCurrentIndex(3);
    EXPECT_EQ(program->settings().values().EdtMsn, QStringLiteral("5550"));
    EXPECT_EQ(program->settings().values().GroupProv, 0);
    EXPECT_EQ(program->settings().values().edtGateway, 3);
    EXPECT_EQ(program->settings().values().edtGatewayText, QStringLiteral("Lower case"));
    // The allowed senders sit beside the code they go with.
    EXPECT_EQ(child<QLineEdit>(*config, "edtMailSenders")->parentWidget(), child<QLineEdit>(*config, "edtSecurecode")->parentWidget());
    child<QLineEdit>(*config, "edtMailSenders")->setText(QStringLiteral("ich@example.org"));
    EXPECT_EQ(program->settings().values().MailTimerSenders, QStringLiteral("ich@example.org"));

    // A value changed elsewhere is shown, and the control's handler runs as for a click.
    program->settings().set(&ConfigSettings::ChkAllMsn, false);
    EXPECT_FALSE(child<QCheckBox>(*config, "chkAllMsn")->isChecked());
    EXPECT_TRUE(child<QLineEdit>(*config, "edtMsn")->isEnabled());
    // A value the control cannot hold becomes the one it shows.
    program->settings().set(&ConfigSettings::edtSpinX, 4000);
    EXPECT_EQ(child<QSpinBox>(*config, "edtSpinX")->value(), 1500);
    EXPECT_EQ(program->settings().values().edtSpinX, 1500);
}
