#pragma once

// Builds the program's windows as the program does, against a temporary start folder and
// settings file, with message boxes recorded instead of shown.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

#include "settings/live_settings.h"
#include "settings/settings_file.h"
#include "widgets/error_box.h"
#include "app/ui/program.h"
#include "app/ui/frm_config.h"
#include "app/ui/frm_log.h"
#include "app/ui/frm_main.h"
#include "outlook/outlook_interface.h"
#include "support/named_child.h"
#include "support/qt_printers.h"
#include "support/fake_box_client.h"

struct ShownMessage
{
    MessageKind kind;
    QString text;
};

// An empty contacts folder.
class NoContacts final : public ContactFolder
{
public:
    int count() const override { return 0; }
    QString property(int, const QString &) const override { return {}; }
};

// An Outlook source that says whether it is installed (as the test's flag says now), counts the
// connections (which fail while the test's flag says so) and contact imports, and has nothing else.
class FakeOutlook final : public Outlook
{
public:
    FakeOutlook(const bool &installed, int &connects, int &imports, const bool &connectFails)
        : m_installed(installed), m_connects(connects), m_imports(imports), m_connectFails(connectFails)
    {
    }
    bool isInstalled() const override { return m_installed; }
    bool isRunning() const override { return m_installed; }
    void connect() override
    {
        ++m_connects;
        if (m_connectFails)
            throw BoxvisorError(QStringLiteral("Outlook cannot be started"));
    }
    void displayInbox() override {}
    int unreadItemCount() override { return 0; }
    std::unique_ptr<ContactFolder> openContacts() override
    {
        ++m_imports;
        return std::make_unique<NoContacts>();
    }
    int inboxItemCount() override { return 0; }
    MailItem inboxItem(int) override { return {}; }
    MailItem inboxItemById(const QString &) override { return {}; }

private:
    const bool &m_installed;
    int &m_connects;
    int &m_imports;
    const bool &m_connectFails;
};

inline const QStringList kGatewayLines = {
    QStringLiteral("[Telecom Paging]; (NZ);+64 (26) 4001283;80;;TAP"),
    QStringLiteral("D2 Vodafone;D;01722278000;160;;UCP"),
    QStringLiteral("Short line;D;0190;160;"),
    QStringLiteral("Lower case;D;0190;160;;tap"),
    QStringLiteral("Padded;D;0190;160;; TAP"),
};

class AppUiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        iniPath = m_dir.filePath(QStringLiteral("Boxvisor.ini"));
    }

    void TearDown() override
    {
        program.reset();
        QDir::setCurrent(m_oldCwd);
    }

    void writeGatewayList(const QStringList &lines = kGatewayLines)
    {
        QFile f(m_dir.filePath(QStringLiteral("SMSProvider.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    }

    void writeIni(const QByteArray &text)
    {
        QFile f(iniPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // Makes the program's windows and wiring, with the fake box, the fake Outlook source and no
    // CAPI peer (the SMS lines register only when registerSmsLines is set); a program made
    // before is ended first.
    void createWindows()
    {
        createProgram();
        config = &program->configDialog();
    }

    // The program as it starts: the configuration dialog is made when it is first opened.
    void createProgram()
    {
        program.reset();
        config = nullptr;
        ProgramEnvironment env;
        env.iniPath = iniPath;
        env.box = &box;
        env.makeOutlook = [this](const ConfigSettings &) {
            return std::make_unique<FakeOutlook>(outlookInstalled, conectOutlookCalls, importCalls, connectFails);
        };
        if (!callSourceFromSettings)
            env.startCallMonitor = [] {};
        env.registerSmsLines = registerSmsLines;
        env.terminate = [this] { ++terminateCalls; };
        env.makeSecretStore = makeSecretStore;
        program = std::make_unique<BoxvisorProgram>(std::move(env));
        main = &program->mainWindow();
    }

    // A part of the main window by its name: a control, a timer, the tray icon, or the balloon
    // (a window of its own); null, and a failure, when there is none.
    template <typename W> W *part(const char *name) const
    {
        W *found = main->findChild<W *>(QLatin1String(name));
        for (QWidget *top : QApplication::topLevelWidgets())
            if (!found && top->objectName() == QLatin1String(name))
                found = qobject_cast<W *>(top);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    bool started() const { return program->startContext().started(); }

    int errorCount() const
    {
        return int(std::count_if(messages.begin(), messages.end(),
                                 [](const ShownMessage &m) { return m.kind == MessageKind::Error; }));
    }

    QString iniPath;
    FakeBoxClient box; // the call announcements' message requests
    std::vector<ShownMessage> messages;
    ScopedMessagePresenter presenter{[this](QWidget *, MessageKind kind, const QString &text) {
        messages.push_back({kind, text});
    }};
    bool outlookInstalled = false;
    bool connectFails = false;
    bool registerSmsLines = false;
    // The program makes the call source the settings choose (else: none starts).
    bool callSourceFromSettings = false;
    int terminateCalls = 0;
    int conectOutlookCalls = 0;
    int importCalls = 0;
    // The program's keyring; none: the desktop's.
    PasswordKeeper::StoreFactory makeSecretStore;
    std::unique_ptr<BoxvisorProgram> program;
    TFrmMain *main = nullptr;
    TFrmConfig *config = nullptr;

    QTemporaryDir m_dir;

private:
    QString m_oldCwd;
};
