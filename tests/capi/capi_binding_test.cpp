/*
 * Checks the CAPI text lookups and the driver binding. The text functions CapiInfoText,
 * CipValueText, CapiDriverStateText and CapiMissingText are driven through tables of expected
 * strings. The binding tests install a driver opener that hands out a FakeCapiDriver and follow
 * load, unload and failure through CapiDriverState, CapiDriverLoaded and CapiDriver. The opener is
 * process-wide, so the fixture resets it after each test. A last test runs the real library opener
 * on a file that does not exist.
 */
#include "capi/capi_binding.h"
#include "capi/capi_texts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "fake_capi_driver.h"

using capitest::FakeCapiDriver;

TEST(CapiTexts, InfoTextsCarryTheCodeInHex)
{
    struct Case
    {
        const char *name;
        quint16 code;
        QString text;
    };
    // Codes are printed as four upper-case hex digits after a dollar sign. Zero gives plain OK.
    // Codes without an entry, like 0x1006 or 0xFFFF, fall back to the unknown-error text but still
    // carry their code.
    const Case cases[] = {
        {"ZeroIsPlainOK", 0x0000, QStringLiteral("OK")},
        {"Reason", 0x3490, QStringLiteral("Normal call clearing ($3490)")},
        {"UnknownSmall", 0x00AB, QStringLiteral("unknown error ($00AB)")},
        {"NotListed1006", 0x1006, QStringLiteral("unknown error ($1006)")},
        {"RepeatedText", 0x1107,
         QStringLiteral("the message could not be accepted because of an internal busy condition ($1107)")},
        {"SameTextLower", 0x1007,
         QStringLiteral("the message could not be accepted because of an internal busy condition ($1007)")},
        {"UpperCaseHex", 0x34FF, QStringLiteral("Interworking, unspecified ($34FF)")},
        {"FaxReason", 0x3319, QStringLiteral("Illegal parameter coding (e.g. SFF coding error) ($3319)")},
        {"QueueFull", 0x1103,
         QStringLiteral("the message could not be accepted because of a queue full condition. ($1103)")},
        {"Highest", 0xFFFF, QStringLiteral("unknown error ($FFFF)")},
    };
    for (const Case &c : cases) {
        // SCOPED_TRACE tags any failure with the case name, so one table stands in for many small
        // tests.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CapiInfoText(c.code), c.text);
    }
}

TEST(CapiTexts, EveryQ850CauseOfTheListHasItsOwnText)
{
    // Each cause is added to 0x3480 before lookup, so cause 16 becomes 0x3490, the normal call
    // clearing code of the first test.
    const int causes[] = {1,  2,  3,  6,  7,  16, 17, 18, 19, 21, 22, 26,  27,  28,  29,  30, 31, 34,
                          38, 41, 42, 43, 44, 47, 49, 50, 57, 58, 63, 65,  66,  69,  70,  79, 81, 82,
                          83, 84, 85, 86, 88, 91, 95, 96, 97, 98, 99, 100, 101, 102, 111, 127};
    // Guards the table itself: the set-size check below proves distinct texts only if exactly 52
    // causes were listed.
    ASSERT_EQ(std::size(causes), 52u);
    QSet<QString> texts;
    for (int cause : causes) {
        const QString text = CapiInfoText(quint16(0x3480 + cause));
        EXPECT_FALSE(text.startsWith(QStringLiteral("unknown error"))) << cause;
        texts.insert(text);
    }
    // A set as large as the cause list means no two causes share a text.
    EXPECT_EQ(texts.size(), 52);
    // Cause 4 is not in the list and must fall back to the unknown text, so the lookup does not
    // answer for every value in the 0x3480 range.
    EXPECT_TRUE(CapiInfoText(0x3480 + 4).startsWith(QStringLiteral("unknown error ")));
}

TEST(CapiTexts, CipAndDriverStateTexts)
{
    EXPECT_EQ(CipValueText(16), QStringLiteral("telephony"));
    EXPECT_EQ(CipValueText(1), QStringLiteral("speech"));
    EXPECT_EQ(CipValueText(28), QStringLiteral("Video Telephony F.721, second connection"));
    // CIP values without an entry, gaps like 10 and 15 as well as the top value, give an empty
    // string rather than an unknown text.
    for (quint16 none : {10, 15, 29, 0xFFFF}) {
        SCOPED_TRACE(none);
        EXPECT_EQ(CipValueText(none), QString());
    }
    EXPECT_EQ(CapiDriverStateText(0), QStringLiteral("CAPI 2.0 (32 Bit) installed"));
    EXPECT_EQ(CapiDriverStateText(1), QStringLiteral("CAPI2032.DLL not loaded."));
    EXPECT_EQ(CapiDriverStateText(2), QStringLiteral("File \"CAPI2032.DLL\" not found."));
    EXPECT_EQ(CapiDriverStateText(3), QStringLiteral("CAPI 2.0 (32 Bit) not installed."));
    // States outside 0 to 3, negative ones included, give an empty string.
    EXPECT_EQ(CapiDriverStateText(4), QString());
    EXPECT_EQ(CapiDriverStateText(-1), QString());
    EXPECT_EQ(CapiMessageBufferSize(1), 2048u);
    EXPECT_EQ(CapiMessageBufferSize(2), 3072u);
}

// What the missing-driver text names follows what failed: the library that could not be loaded,
// else the configuration file the library read (the user's before the system's), or that it
// found none.
TEST(CapiTexts, MissingDriverTextSaysWhatIsMissing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString user = dir.filePath(QStringLiteral("user.capi20rc"));
    const QString system = dir.filePath(QStringLiteral("capi20.conf"));
    // Both files are written so that they exist. The never-created "missing" path stands for an
    // absent file.
    for (const QString &file : {user, system}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("REMOTE rcapi 127.0.0.1 2662\n");
    }
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const QString library =
        QStringLiteral("No CAPI library (libcapi20.so.3, package libcapi20-3) installed.");
    const QString none =
        QStringLiteral("No CAPI configuration (/etc/capi20.conf or ~/.capi20rc) and no ISDN adapter found.");
    const auto configured = [](const QString &file) {
        return QStringLiteral("CAPI configured in %1, but no ISDN adapter or CAPI server answers.").arg(file);
    };
    struct Case
    {
        const char *name;
        quint32 error;
        QString userFile;
        QString systemFile;
        QString text;
    };
    // Error 0x9002 gives the library text whatever files exist. For 0x9003 and 0x1009 the user
    // file is checked before the system file, and an empty user path counts as absent.
    const Case cases[] = {
        {"library not loadable, whatever the files", 0x9002, user, system, library},
        {"not installed, no file", 0x9003, missing, missing, none},
        {"not installed, no HOME", 0x9003, QString(), missing, none},
        {"not installed, user file", 0x9003, user, missing, configured(user)},
        {"not installed, system file", 0x9003, missing, system, configured(system)},
        {"user file wins", 0x9003, user, system, configured(user)},
        {"registration refused as not installed", 0x1009, missing, system, configured(system)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CapiMissingText(c.error, c.userFile, c.systemFile), c.text);
    }
}

// Fixture that swaps the global driver opener for one returning a chosen fake and counts how often
// the binding calls it.
class CapiBindingTest : public ::testing::Test
{
protected:
    // The empty opener drops the lambda, and with it the captured `this` and fake, before the
    // fixture is destroyed.
    void TearDown() override { SetCapiDriverOpener({}); }

    // Installs an opener that hands out `fake` (or nothing) and counts its calls.
    void useOpener(std::shared_ptr<FakeCapiDriver> fake)
    {
        // The fake is captured by value, so the opener keeps it alive as long as it stays
        // installed; a null fake makes every open fail.
        SetCapiDriverOpener([this, fake]() -> std::shared_ptr<CapiDriverApi> {
            ++m_opens;
            return fake;
        });
    }
    int m_opens = 0;
};

TEST_F(CapiBindingTest, LoadsOnceAndUnloadsBackToNotLoaded)
{
    auto fake = std::make_shared<FakeCapiDriver>();
    useOpener(fake);
    // Before any load the state is 1, the not-loaded state, and an unload has nothing to undo.
    EXPECT_EQ(CapiDriverState(), 1);
    EXPECT_FALSE(UnloadCapiDriver()) << "nothing loaded yet";
    LoadCapiDriver();
    EXPECT_EQ(CapiDriverState(), 0);
    EXPECT_TRUE(CapiDriverLoaded());
    EXPECT_EQ(CapiDriver(), fake);
    // A load while already loaded must not call the opener again, which m_opens checks.
    LoadCapiDriver();
    EXPECT_EQ(m_opens, 1) << "a second load does nothing";
    // Unload returns true only if a driver was loaded; it puts the state back to 1 and drops the
    // handed-out driver.
    EXPECT_TRUE(UnloadCapiDriver());
    EXPECT_EQ(CapiDriverState(), 1);
    EXPECT_FALSE(CapiDriverLoaded());
    EXPECT_EQ(CapiDriver(), nullptr);
    EXPECT_FALSE(UnloadCapiDriver());
}

// A remote (a router's CAPI over TCP) reaches the driver before its first call, or not at all.
TEST_F(CapiBindingTest, RemoteIsGivenBeforeTheFirstCall)
{
    // With an empty driver name no remote is passed on. The fake then records a single empty
    // argument instead of name, host and port joined by spaces.
    for (const QByteArray &driver : {QByteArray("fritzbox"), QByteArray()}) {
        SCOPED_TRACE(driver.constData());
        auto fake = std::make_shared<FakeCapiDriver>();
        useOpener(fake);
        SetCapiRemote({driver, "192.168.178.1", 5031});
        LoadCapiDriver();
        EXPECT_EQ(
            fake->installedCalls,
            QList<QByteArray>{driver.isEmpty() ? QByteArray() : QByteArray("fritzbox 192.168.178.1 5031")});
        // Clears the remote so the next pass, and any later test, loads without one.
        SetCapiRemote({});
    }
}

TEST_F(CapiBindingTest, FailuresGiveTheirStates)
{
    struct Case
    {
        const char *name;
        std::function<std::shared_ptr<FakeCapiDriver>()> make;
        int state;
        bool loaded;
    };
    // A null fake stands for a library that cannot be opened (state 2). A refused registration or
    // missing entry points give state 3 while the library still counts as loaded.
    const Case cases[] = {
        {"LibraryMissing", [] { return std::shared_ptr<FakeCapiDriver>(); }, 2, false},
        {"DriverNotInstalled",
         [] {
             auto f = std::make_shared<FakeCapiDriver>();
             f->installedResult = 0x1009;
             return f;
         },
         3, true},
        {"EntryPointMissing",
         [] {
             auto f = std::make_shared<FakeCapiDriver>();
             f->entryPointsComplete = false;
             return f;
         },
         3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useOpener(c.make());
        LoadCapiDriver();
        EXPECT_EQ(CapiDriverState(), c.state);
        EXPECT_EQ(CapiDriverLoaded(), c.loaded);
        EXPECT_EQ(CapiDriver(), nullptr) << "no entry point is handed out";
    }
}

TEST_F(CapiBindingTest, RealLoaderReportsAMissingLibraryFile)
{
    // Runs the real loading code on a file name that cannot exist, so no fake is involved.
    SetCapiDriverOpener([] { return openLibCapi20("libcapi20-not-there.so.3"); });
    LoadCapiDriver();
    EXPECT_EQ(CapiDriverState(), 2);
    // The state-2 text is the same file-not-found string the table test pins.
    EXPECT_EQ(CapiDriverStateText(CapiDriverState()), QStringLiteral("File \"CAPI2032.DLL\" not found."));
}
