#include "settings/settings_file.h"

#include <unistd.h>

#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/error.h"
#include "common/logging.h"
#include "support/test_files.h"

// Readable failures for whole-struct comparisons.
void PrintTo(const ConfigSettings &s, std::ostream *os)
{
    *os << "{EdtMsn=" << s.EdtMsn.toStdString() << " EdtBoxIP=" << s.EdtBoxIP.toStdString()
        << " edtSpinX=" << s.edtSpinX << " GroupProv=" << s.GroupProv
        << " ContactsFile=" << s.ContactsFile.toStdString() << " BE1=" << s.BE1.toStdString()
        << " MsgMemoIO=" << s.MsgMemoIO.toStdString() << " ...}";
}

namespace {

// Every field away from its default, with texts that need care in the file.
ConfigSettings unusualSettings()
{
    ConfigSettings s;
    s.EdtMsn = QStringLiteral("987654");
    s.ChkAllMsn = false;
    s.ChkAktive = false;
    s.EdtBoxIP = QStringLiteral("10.0.0.7");
    s.EdtTime = QStringLiteral("25");
    s.edtSpinX = 1500;
    s.edtSpinY = -3;
    s.chkWatchMail = true;
    s.chkWatchReminder = true;
    s.ChkMsgOnPC = true;
    s.ChkeMaiFilter = true;
    s.XChangeSupport = true;
    s.UseOLContcts = false;
    s.chkMail2Timer = true;
    s.chkMailFeedback = true;
    s.chkSmsFeedback = true;
    s.edtSecurecode = QStringLiteral("a=b;c");
    s.edtFeedbackMail = QStringLiteral("me@example.org");
    s.edtSmsPhonenumber = QStringLiteral("0171 555");
    s.GroupProv = 0;
    s.edtGateway = 12;
    s.edtGatewayText = QStringLiteral("[Telecom Paging]; (NZ)");
    s.ContactsFile = QStringLiteral("/home/ü/contacts.vcf");
    s.MailTimerSenders = QStringLiteral("ich@example.org, Zweit <zweit@example.org>");
    s.CBTelName = 3;
    s.CBTelNumber = 0;
    s.MatchNotations = true;
    s.BE1 = QStringLiteral("/srv/Aufnahmen [neu]");
    s.BoxUser = QStringLiteral("root");
    s.BoxFirmware = 1;
    s.MsgMemoIO = QStringLiteral("Timer ok\nC:\\box\\n\\\\ end\r\nGrüße €");
    s.MailServer = QStringLiteral("imap.example.org");
    s.MailPort = 10143;
    s.MailSecurity = QStringLiteral("STARTTLS");
    s.MailUser = QStringLiteral("ich@example.org");
    s.MailBox = QStringLiteral("INBOX/Für TV");
    s.MailCaFile = QStringLiteral("/etc/ssl/eigene ca.pem");
    s.CalendarLocation = QStringLiteral("webcal://example.org/k.ics?a=1&b=2");
    s.CalendarRefreshMinutes = 5;
    s.CallSourceKind = 2;
    s.RouterAddress = QStringLiteral("fritz.box");
    s.RouterMonitorPort = 21012;
    s.RouterCapiPort = 15031;
    s.RouterCapiController = 0;
    s.MuteDuringCall = true;
    return s;
}

// Collects what the settings' logging category says while it lives.
class SettingsWarnings
{
public:
    SettingsWarnings()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
            if (s_lines && QLatin1String(context.category) == QLatin1String(lcSettings().categoryName()))
                s_lines->push_back(text);
        });
    }
    ~SettingsWarnings()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    const std::vector<QString> &lines() const { return m_lines; }

private:
    static inline std::vector<QString> *s_lines = nullptr;
    std::vector<QString> m_lines;
    QtMessageHandler m_previous = nullptr;
};

class SettingsFileTest : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("Boxvisor.ini")); }
    QTemporaryDir m_dir;
};

TEST_F(SettingsFileTest, MissingFileOrSectionGivesDefaults)
{
    ConfigSettings defaults;
    EXPECT_EQ(defaults.EdtMsn, QStringLiteral("41"));
    EXPECT_TRUE(defaults.ChkAllMsn && defaults.ChkAktive && defaults.UseOLContcts);
    EXPECT_FALSE(defaults.chkWatchMail || defaults.chkWatchReminder || defaults.ChkMsgOnPC ||
                 defaults.ChkeMaiFilter || defaults.XChangeSupport || defaults.chkMail2Timer ||
                 defaults.chkMailFeedback || defaults.chkSmsFeedback || defaults.MatchNotations);
    EXPECT_EQ(defaults.EdtTime, QStringLiteral("10"));
    EXPECT_EQ(defaults.edtSpinX, 10);
    EXPECT_EQ(defaults.edtSpinY, 10);
    EXPECT_EQ(defaults.GroupProv, 1);
    EXPECT_EQ(defaults.edtGateway, 1);
    EXPECT_EQ(defaults.edtSecurecode.size(), 3);
    EXPECT_EQ(defaults.MsgMemoIO, QStringLiteral("IO"));

    EXPECT_EQ(loadSettings(path()), defaults) << "no file";
    testfiles::write(path(), "[by talvik]\nInfo=x\n[FrmConfigOld]\nEdtMsn=5\nChkAllMsn=0\n[FrmFtp]\nBE1=/data\n");
    ConfigSettings expected;
    expected.BE1 = QStringLiteral("/data");
    EXPECT_EQ(loadSettings(path()), expected) << "no FrmConfig section";
}

struct ValueCase
{
    const char *name;
    QByteArray file;
    std::function<bool(const ConfigSettings &)> check;
};

TEST_F(SettingsFileTest, ReadsValueEncodings)
{
    const ValueCase cases[] = {
        {"BooleanTwoIsTrue", "[FrmConfig]\nchkWatchMail=2\n", [](const auto &s) { return s.chkWatchMail; }},
        {"BooleanWordGivesDefaultTrue", "[FrmConfig]\nChkAllMsn=false\n",
         [](const auto &s) { return s.ChkAllMsn; }},
        {"BooleanWordGivesDefaultFalse", "[FrmConfig]\nchkWatchMail=yes\n",
         [](const auto &s) { return !s.chkWatchMail; }},
        {"BooleanZero", "[FrmConfig]\nUseOLContcts=0\n", [](const auto &s) { return !s.UseOLContcts; }},
        {"HexInteger", "[FrmConfig]\nedtSpinX=0x20\nGroupProv=0x0\n",
         [](const auto &s) { return s.edtSpinX == 32 && s.GroupProv == 0; }},
        {"IntegerWordGivesDefault", "[FrmTelBook]\nCBTelName=abc\n",
         [](const auto &s) { return s.CBTelName == 1; }},
        {"EmptyTextStaysEmpty", "[FrmConfig]\nEdtTime=\n", [](const auto &s) { return s.EdtTime.text().isEmpty(); }},
        {"ChoiceWordIgnoresCase", "[MailAccount]\nSecurity=starttls\n",
         [](const auto &s) { return s.MailSecurity == QStringLiteral("STARTTLS") && s.unreadText.isEmpty(); }},
        {"KeyNamesIgnoreCase", "[frmconfig]\nEDTBOXIP=10.1.1.1\n",
         [](const auto &s) { return s.EdtBoxIP == QStringLiteral("10.1.1.1"); }},
        {"MemoLineBreaks", "[FrmSMS]\nMsgMemoIO=a\\nb\\\\nc\n",
         [](const auto &s) { return s.MsgMemoIO == QStringLiteral("a\nb\\nc"); }},
        {"OlderFileWithoutLinuxKeys", "[FrmConfig]\nEdtMsn=7\n[FrmTelBook]\nCBTelName=2\n",
         [](const auto &s) {
             return s.ContactsFile.isEmpty() && !s.MatchNotations && s.CBTelName == 2 && s.MailServer.isEmpty() &&
                    s.MailPort == 993 && s.MailSecurity == QStringLiteral("TLS") &&
                    s.MailBox == QStringLiteral("INBOX") && s.CalendarLocation.isEmpty() &&
                    s.CalendarRefreshMinutes == 15 && s.CallSourceKind == 0 &&
                    s.RouterAddress == QStringLiteral("169.254.1.1") && s.RouterMonitorPort == 1012 &&
                    s.RouterCapiPort == 5031 && s.RouterCapiController == 5 && !s.MuteDuringCall;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::write(path(), c.file);
        EXPECT_TRUE(c.check(loadSettings(path())));
    }
}

// Every kind of value that cannot be read: the default, and one warning naming key and value.
TEST_F(SettingsFileTest, UnreadableValueTakesItsDefaultWithOneWarning)
{
    const struct
    {
        const char *name;
        QByteArray file;
        const char *key;
        const char *value;
        std::function<bool(const ConfigSettings &)> isDefault;
    } cases[] = {
        {"NumberWord", "[FrmConfig]\nedtSpinX=abc\n", "edtSpinX", "abc", [](const auto &s) { return s.edtSpinX == 10; }},
        {"NumberEmpty", "[FrmConfig]\nedtSpinY=\n", "edtSpinY", "", [](const auto &s) { return s.edtSpinY == 10; }},
        {"NumberWithFraction", "[MailAccount]\nPort=99.5\n", "Port", "99.5",
         [](const auto &s) { return s.MailPort == 993; }},
        {"NumberOutOfRange", "[MailAccount]\nPort=70000\n", "Port", "70000",
         [](const auto &s) { return s.MailPort == 993; }},
        {"NumberTooLargeForInt", "[FrmTelBook]\nCBTelName=99999999999\n", "CBTelName", "99999999999",
         [](const auto &s) { return s.CBTelName == 1; }},
        {"RefreshZeroMinutes", "[CalendarSource]\nRefreshMinutes=0\n", "RefreshMinutes", "0",
         [](const auto &s) { return s.CalendarRefreshMinutes == 15; }},
        {"BooleanWord", "[FrmConfig]\nchkWatchMail=yes\n", "chkWatchMail", "yes",
         [](const auto &s) { return !s.chkWatchMail; }},
        {"ChoiceOutOfRange", "[FrmConfig]\nGroupProv=2\n", "GroupProv", "2", [](const auto &s) { return s.GroupProv == 1; }},
        {"ChoiceNegative", "[BoxAccess]\nFirmware=-1\n", "Firmware", "-1", [](const auto &s) { return s.BoxFirmware == 0; }},
        {"CallSourceUnknown", "[CallSource]\nKind=3\n", "Kind", "3", [](const auto &s) { return s.CallSourceKind == 0; }},
        {"CapiPortBeyondTheLibrary", "[CallSource]\nCapiPort=40000\n", "CapiPort", "40000",
         [](const auto &s) { return s.RouterCapiPort == 5031; }},
        {"ControllerSix", "[CallSource]\nCapiController=6\n", "CapiController", "6",
         [](const auto &s) { return s.RouterCapiController == 5; }},
        {"ChoiceUnknownWord", "[MailAccount]\nSecurity=SSL\n", "Security", "SSL",
         [](const auto &s) { return s.MailSecurity == QStringLiteral("TLS"); }},
        {"TimeWord", "[FrmConfig]\nEdtTime=abc\n", "EdtTime", "abc",
         [](const auto &s) { return s.EdtTime.seconds() == 10 && s.EdtTime.text() == QStringLiteral("abc"); }},
        {"TimeEmpty", "[FrmConfig]\nEdtTime=\n", "EdtTime", "", [](const auto &s) { return s.EdtTime.intervalMs() == 10000; }},
        {"TimeWithUnit", "[FrmConfig]\nEdtTime=15s\n", "EdtTime", "15s",
         [](const auto &s) { return s.EdtTime.intervalMs() == 10000; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::write(path(), c.file);
        const SettingsWarnings warnings;
        const ConfigSettings s = loadSettings(path());
        EXPECT_TRUE(c.isDefault(s));
        ASSERT_EQ(warnings.lines().size(), 1u);
        const QString line = warnings.lines().front();
        EXPECT_TRUE(line.contains(QLatin1String(c.key) + QStringLiteral("=\"") + QLatin1String(c.value) + u'"'))
            << line.toStdString();
    }

    // Readable values say nothing.
    testfiles::write(path(), "[FrmConfig]\nedtSpinX=0x20\nEdtTime=0\nGroupProv=0\n[MailAccount]\nSecurity=none\n");
    const SettingsWarnings warnings;
    loadSettings(path());
    EXPECT_TRUE(warnings.lines().empty());
}

// Reading and saving again keeps a text that could not be read, until the user sets the value.
TEST_F(SettingsFileTest, UnreadableTextIsWrittenBackUntilTheValueChanges)
{
    const QByteArray file = "[FrmConfig]\nEdtTime=zehn\nedtSpinX=abc\nGroupProv=7\nchkWatchMail=ja\n"
                            "[MailAccount]\nPort=\nSecurity=SSL\n";
    testfiles::write(path(), file);
    ConfigSettings s = loadSettings(path());
    saveSettings(path(), s);
    const QByteArray saved = testfiles::readOrEmpty(path());
    for (const char *line : {"EdtTime=zehn\n", "edtSpinX=abc\n", "GroupProv=7\n", "chkWatchMail=ja\n", "Port=\n",
                             "Security=SSL\n"})
        EXPECT_TRUE(saved.contains(line)) << line << " in\n" << saved.constData();
    EXPECT_EQ(loadSettings(path()), s) << "read back the same, text kept for the next run";

    s.GroupProv = 0;
    s.MailPort = 143;
    s.EdtTime = QStringLiteral("12");
    saveSettings(path(), s);
    const QByteArray changed = testfiles::readOrEmpty(path());
    for (const char *line : {"EdtTime=12\n", "GroupProv=0\n", "Port=143\n", "edtSpinX=abc\n", "Security=SSL\n"})
        EXPECT_TRUE(changed.contains(line)) << line << " in\n" << changed.constData();
}

// The one rule for the message time, for the timers and the box's message request alike.
TEST(MessageTimeTest, ReadsSecondsByOneRule)
{
    const struct
    {
        const char *name;
        QString text;
        bool valid;
        int intervalMs;
        QString boxText;
    } cases[] = {
        {"Seconds", QStringLiteral("15"), true, 15000, QStringLiteral("15")},
        {"Zero", QStringLiteral("0"), true, 0, QStringLiteral("0")},
        {"Blanks", QStringLiteral(" 7 "), true, 7000, QStringLiteral(" 7 ")},
        {"Hexadecimal", QStringLiteral("0x0A"), true, 10000, QStringLiteral("0x0A")},
        {"NegativeIsZero", QStringLiteral("-5"), true, 0, QStringLiteral("-5")},
        {"HeldToWhatATimerTakes", QStringLiteral("99999999"), true, (std::numeric_limits<int>::max() / 1000) * 1000,
         QStringLiteral("99999999")},
        {"EmptyIsTheDefault", QString(), false, 10000, QStringLiteral("10")},
        {"WordIsTheDefault", QStringLiteral("zehn"), false, 10000, QStringLiteral("10")},
        {"TooLargeForIntIsTheDefault", QStringLiteral("99999999999"), false, 10000, QStringLiteral("10")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const MessageTime t(c.text);
        EXPECT_EQ(t.isValid(), c.valid);
        EXPECT_EQ(t.intervalMs(), c.intervalMs);
        EXPECT_EQ(t.boxText(), c.boxText);
        EXPECT_EQ(t.text(), c.text) << "the text stays as typed";
    }
}

TEST_F(SettingsFileTest, SaveWritesSectionsAndKeysInOrder)
{
    ConfigSettings s;
    s.BE1 = QStringLiteral("/home/user");
    saveSettings(path(), s);
    EXPECT_EQ(testfiles::readOrEmpty(path()), QByteArray("[by talvik]\n"
                                          "Info=Konfigurationsdatei von Boxvisor \n"
                                          "\n"
                                          "[FrmConfig]\n"
                                          "EdtMsn=41\n"
                                          "ChkAllMsn=1\n"
                                          "ChkAktive=1\n"
                                          "EdtBoxIP=192.168.0.12\n"
                                          "EdtTime=10\n"
                                          "edtSpinX=10\n"
                                          "edtSpinY=10\n"
                                          "chkWatchMail=0\n"
                                          "chkWatchReminder=0\n"
                                          "ChkeMaiFilter=0\n"
                                          "XChangeSupport=0\n"
                                          "UseOLContcts=1\n"
                                          "ChkMsgOnPC=0\n"
                                          "chkMail2Timer=0\n"
                                          "chkMailFeedback=0\n"
                                          "chkSmsFeedback=0\n"
                                          "edtSecurecode=XYZ\n"
                                          "edtFeedbackMail=?@?\n"
                                          "edtSmsPhonenumber=017*\n"
                                          "GroupProv=1\n"
                                          "edtGateway=1\n"
                                          "edtGatewayText=\n"
                                          "ContactsFile=\n"
                                          "MailTimerSenders=\n"
                                          "\n"
                                          "[FrmTelBook]\n"
                                          "CBTelName=1\n"
                                          "CBTelNumber=1\n"
                                          "MatchNotations=0\n"
                                          "\n"
                                          "[FrmFtp]\n"
                                          "BE1=/home/user\n"
                                          "\n"
                                          "[BoxAccess]\n"
                                          "User=\n"
                                          "Firmware=0\n"
                                          "\n"
                                          "[FrmSMS]\n"
                                          "MsgMemoIO=IO\n"
                                          "\n"
                                          "[MailAccount]\n"
                                          "Server=\n"
                                          "Port=993\n"
                                          "Security=TLS\n"
                                          "User=\n"
                                          "Mailbox=INBOX\n"
                                          "CaFile=\n"
                                          "\n"
                                          "[CalendarSource]\n"
                                          "Location=\n"
                                          "RefreshMinutes=15\n"
                                          "\n"
                                          "[CallSource]\n"
                                          "Kind=0\n"
                                          "RouterAddress=169.254.1.1\n"
                                          "MonitorPort=1012\n"
                                          "CapiPort=5031\n"
                                          "CapiController=5\n"
                                          "MuteDuringCall=0\n"));
}

TEST_F(SettingsFileTest, FileOfAnEarlierVersionLoadsWithItsPlaceholderCode)
{
    // Written before the allowed senders existed, with the timer mails on and the code untouched.
    testfiles::write(path(), "[FrmConfig]\r\nchkMail2Timer=1\r\nedtSecurecode=XYZ\r\nContactsFile=\r\n");
    const ConfigSettings s = loadSettings(path());
    EXPECT_TRUE(s.chkMail2Timer);
    EXPECT_EQ(s.edtSecurecode, QStringLiteral("XYZ"));
    EXPECT_TRUE(s.MailTimerSenders.isEmpty());
    saveSettings(path(), s);
    const QByteArray saved = testfiles::readOrEmpty(path());
    EXPECT_TRUE(saved.contains("edtSecurecode=XYZ\r\n")) << saved.constData();
    EXPECT_TRUE(saved.contains("\r\nMailTimerSenders=\r\n")) << saved.constData();
    EXPECT_EQ(loadSettings(path()), s);
}

TEST_F(SettingsFileTest, LoadSaveLoadKeepsEveryValue)
{
    const ConfigSettings original = unusualSettings();
    saveSettings(path(), original);
    const ConfigSettings loaded = loadSettings(path());
    ConfigSettings expected = original;
    expected.MsgMemoIO =
        QStringLiteral("Timer ok\nC:\\box\\n\\\\ end\nGrüße €"); // CR LF reads back as one break
    EXPECT_EQ(loaded, expected);

    const QByteArray first = testfiles::readOrEmpty(path());
    EXPECT_EQ(first.count('\n'), 63) << "the memo stays on one line";
    saveSettings(path(), loaded);
    EXPECT_EQ(testfiles::readOrEmpty(path()), first) << "a second save changes nothing";
}

TEST_F(SettingsFileTest, SaveIntoExistingFileKeepsOtherContent)
{
    testfiles::write(path(), "; written by hand\r\n"
                     "[FrmConfig]\r\n"
                     "EdtBoxIP=10.0.0.1\r\n"
                     "MyOwnKey=keep\r\n"
                     "\r\n"
                     "[Other]\r\n"
                     "x=1\r\n"
                     "[FrmSMS]\r\n"
                     "MsgMemoIO=old");
    ConfigSettings s;
    s.EdtBoxIP = QStringLiteral("10.0.0.2");
    s.ContactsFile = QStringLiteral("/c.vcf");
    s.MsgMemoIO = QStringLiteral("new");
    saveSettings(path(), s);

    const QByteArray after = testfiles::readOrEmpty(path());
    EXPECT_TRUE(after.startsWith(
        "; written by hand\r\n[FrmConfig]\r\nEdtBoxIP=10.0.0.2\r\nMyOwnKey=keep\r\nEdtMsn=41\r\n"))
        << after.constData();
    EXPECT_TRUE(after.contains("ContactsFile=/c.vcf\r\nMailTimerSenders=\r\n\r\n[Other]\r\nx=1\r\n[FrmSMS]\r\nMsgMemoIO=new\r\n"))
        << after.constData();
    EXPECT_TRUE(
        after.endsWith(QByteArray("[by talvik]\r\nInfo=Konfigurationsdatei von Boxvisor \r\n\r\n"
                                  "[FrmTelBook]\r\nCBTelName=1\r\nCBTelNumber=1\r\nMatchNotations=0\r\n\r\n"
                                  "[FrmFtp]\r\nBE1=" +
                                  s.BE1.toUtf8() +
                                  "\r\n\r\n[BoxAccess]\r\nUser=\r\nFirmware=0\r\n"
                                  "\r\n[MailAccount]\r\nServer=\r\nPort=993\r\nSecurity=TLS\r\nUser=\r\n"
                                  "Mailbox=INBOX\r\nCaFile=\r\n\r\n[CalendarSource]\r\nLocation=\r\n"
                                  "RefreshMinutes=15\r\n\r\n[CallSource]\r\nKind=0\r\n"
                                  "RouterAddress=169.254.1.1\r\nMonitorPort=1012\r\nCapiPort=5031\r\n"
                                  "CapiController=5\r\nMuteDuringCall=0\r\n")))
        << after.constData();
    EXPECT_EQ(after.count("\r\n"), after.count('\n')) << "CR LF throughout";
    EXPECT_EQ(loadSettings(path()), s);
}

TEST_F(SettingsFileTest, UnwritableFileThrowsAndKeepsOldFile)
{
    testfiles::write(m_dir.filePath(QStringLiteral("plain")), "x");
    const QString underFile = m_dir.filePath(QStringLiteral("plain/Boxvisor.ini"));
    try {
        saveSettings(underFile, ConfigSettings());
        FAIL() << "no error";
    } catch (const FileError &e) {
        EXPECT_TRUE(e.message().contains(underFile)) << e.what();
    }

    if (geteuid() == 0)
        GTEST_SKIP() << "root may write into read-only folders";
    const QString sub = m_dir.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString file = sub + QStringLiteral("/Boxvisor.ini");
    testfiles::write(file, "[FrmConfig]\nEdtMsn=5\n");
    ASSERT_TRUE(QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner));
    struct Restore
    {
        QString dir;
        ~Restore() { QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
    } restore{sub};
    try {
        saveSettings(file, unusualSettings());
        FAIL() << "no error";
    } catch (const FileError &e) {
        EXPECT_TRUE(e.message().contains(file)) << e.what();
    }
    EXPECT_EQ(testfiles::readOrEmpty(file), QByteArray("[FrmConfig]\nEdtMsn=5\n"));
}

TEST_F(SettingsFileTest, MemoValueEncoding)
{
    const struct
    {
        const char *name;
        QString text;
        QString stored;
    } cases[] = {
        {"Plain", QStringLiteral("IO"), QStringLiteral("IO")},
        {"Lf", QStringLiteral("a\nb"), QStringLiteral("a\\nb")},
        {"CrLf", QStringLiteral("a\r\nb"), QStringLiteral("a\\nb")},
        {"LoneCr", QStringLiteral("a\rb"), QStringLiteral("a\\nb")},
        {"Backslash", QStringLiteral("C:\\x"), QStringLiteral("C:\\\\x")},
        {"BackslashN", QStringLiteral("\\n"), QStringLiteral("\\\\n")},
        {"TrailingBackslash", QStringLiteral("x\\"), QStringLiteral("x\\\\")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeMemoValue(c.text), c.stored);
        EXPECT_EQ(
            decodeMemoValue(c.stored),
            QString(c.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'));
    }
    // Texts written before line breaks were escaped keep a lone backslash.
    EXPECT_EQ(decodeMemoValue(QStringLiteral("C:\\box\\")), QStringLiteral("C:\\box\\"));
}

TEST_F(SettingsFileTest, SettingsPathFallsBackWhenProgramFolderIsNotWritable)
{
    const QString program = m_dir.filePath(QStringLiteral("bin"));
    const QString config = m_dir.filePath(QStringLiteral("config/boxvisor"));
    ASSERT_TRUE(QDir().mkpath(program));
    EXPECT_EQ(settingsFilePathFor(program, config), program + QStringLiteral("/Boxvisor.ini"));

    const QString missing = m_dir.filePath(QStringLiteral("nowhere"));
    EXPECT_EQ(settingsFilePathFor(missing, config), config + QStringLiteral("/Boxvisor.ini"));
    EXPECT_TRUE(QFileInfo(config).isDir()) << "the configuration folder is created";

    if (geteuid() != 0) {
        ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        EXPECT_EQ(settingsFilePathFor(program, config), config + QStringLiteral("/Boxvisor.ini"));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

} // namespace
