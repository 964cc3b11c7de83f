// The SMS window: its controls and texts, the send action through the real CAPI library and the
// simulated exchange, the error box for an unusable gateway line, and what a missing CAPI
// driver switches off, with the controls made at the window's first opening.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "capi/capi_binding.h"
#include "settings/live_settings.h"
#include "sms/ui/frm_sms.h"
#include "widgets/scroll_text.h"
#include "support/named_child.h"
#include "support/simexchange.h"
#include "support/qt_printers.h"
#include "support/wait.h"

namespace {

// Exercises TFrmSms with a real SmsSender: the Fixture routes the window's error box, activity log
// and driver-absent hook into two lists and a counter, and controls are looked up by their object
// names. The window builds no child widgets until it is first shown, so several tests check both
// before and after show(). The send tests declare SimExchange before the Fixture, choose a UCP
// line and wait for the library's LISTEN_REQ before anything is sent. kWaitMs bounds the waits for
// the window log to reach its last line.
constexpr int kWaitMs = 8000;

// Members are built in order, settings before the sender built from it; every deps() result writes
// into the same members, so one Fixture serves any window made from it.
struct Fixture
{
    LiveSettings settings;
    QStringList activityLog;
    QStringList errors;
    int capiMissingCalls = 0;
    SmsSender sender{settings};

    SmsWindowDeps deps()
    {
        SmsWindowDeps d;
        d.showError = [this](QWidget *, const QString &text) { errors << text; };
        d.logLine = [this](const QString &line) { activityLog << line; };
        d.capiMissing = [this] { ++capiMissingCalls; };
        return d;
    }

    // The gateway list holds this one line, chosen.
    void chooseGateway(const QString &line)
    {
        // A first line that is not meant to be used stands before the real one and edtGateway
        // selects index 1, so the send must take the second line.
        settings.setGatewayList({QStringLiteral("[Other]; (D);0190;160;;TAP"), line});
        settings.set(&ConfigSettings::edtGateway, 1);
    }
};

QStringList logLines(const TFrmSms &window)
{
    // The Log widget's text split at newlines; its first line is the "++ SMS LOG ++" heading.
    return child<QPlainTextEdit>(window, "Log")->toPlainText().split(QLatin1Char('\n'));
}

// Runs first in the program: the real library is not touched before the exchange exists.
TEST(FrmSmsWithoutDriver, SwitchesTheSmsFeaturesOff)
{
    // With an opener that yields nullptr, no CAPI driver is found.
    SetCapiDriverOpener([]() -> std::shared_ptr<CapiDriverApi> { return nullptr; });
    Fixture f;
    f.settings.set(&ConfigSettings::chkSmsFeedback, true);
    {
        TFrmSms window(f.settings, f.sender, f.deps());
        f.sender.Start();
        EXPECT_TRUE(window.CapiMissing());
        EXPECT_EQ(window.findChild<QWidget *>(), nullptr) << "all this without the window being opened";
        EXPECT_FALSE(f.settings.values().chkSmsFeedback);
        // A settings file read after the driver was found missing does not switch it on again.
        ConfigSettings file;
        file.chkSmsFeedback = true;
        f.settings.load(file);
        EXPECT_FALSE(f.settings.values().chkSmsFeedback);
    }
    // The empty opener is set again only after the window is gone, so tests run later do not get
    // nullptr from this one.
    SetCapiDriverOpener({});
    // The library itself could not be loaded: the line names it and its package, once per manager.
    const QString missing =
        QStringLiteral("No CAPI library (libcapi20.so.3, package libcapi20-3) installed.");
    EXPECT_EQ(f.activityLog, (QStringList{missing, missing}));
    // The hook fires at least once, and no error box is shown for the absent driver.
    EXPECT_GE(f.capiMissingCalls, 1);
    EXPECT_TRUE(f.errors.isEmpty());
}

TEST(FrmSmsLayout, ControlsAndTexts)
{
    Fixture f;
    TFrmSms window(f.settings, f.sender, f.deps());
    window.show();
    EXPECT_EQ(window.objectName(), QStringLiteral("FrmSms"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("++ SMS ++"));
    EXPECT_EQ(window.size(), QSize(489, 421));
    struct Row
    {
        QAbstractButton *button;
        QString text;
        QString hint;
    };
    // Each button's caption and its tooltip, which differ for every button.
    const Row buttons[] = {
        {child<QPushButton>(window, "LMDOfficeButton1"), QStringLiteral("Test SMS Senden"), QStringLiteral("Eine Test SMS senden")},
        {child<QPushButton>(window, "BtnAbort"), QStringLiteral("Abort"), QStringLiteral("Abbruch")},
        {child<QPushButton>(window, "LMDOfficeButton2"), QStringLiteral(" close"), QStringLiteral("close")},
    };
    for (const Row &row : buttons) {
        EXPECT_EQ(row.button->text(), row.text);
        EXPECT_EQ(row.button->toolTip(), row.hint);
    }
    EXPECT_EQ(child<QLabel>(window, "Label1")->text(), QStringLiteral("SMS-Text wenn der Timer erfolgreich übertragen wude"));
    EXPECT_EQ(child<QLabel>(window, "Label4")->text(), QStringLiteral("An : GSM - Nummer :"));
    EXPECT_EQ(child<QLabel>(window, "Label5")->text(), QStringLiteral("017*")) << "the setting's default, shown on opening";
    EXPECT_EQ(child<QLabel>(window, "Label3")->text(), QStringLiteral("SMS - Log"));
    EXPECT_EQ(child<QPlainTextEdit>(window, "MsgMemoIO")->toPlainText(), QStringLiteral("IO")) << "the setting's default";
    EXPECT_EQ(child<QPlainTextEdit>(window, "Log")->toPlainText(), QStringLiteral("++ SMS LOG ++"));
    EXPECT_EQ(child<QLabel>(window, "StatusPanel0")->text(), QStringLiteral("Disconnected"));
    EXPECT_EQ(child<QLabel>(window, "StatusPanel1")->text(), QStringLiteral("Charge"));
    EXPECT_EQ(child<QLabel>(window, "StatusPanel0")->width(), 90);
    // The scrolling banner has six lines; only the first, the dashed third and the last are
    // compared.
    const QStringList banner = child<TScrollText>(window, "LMDScrollText1")->lines();
    ASSERT_EQ(banner.size(), 6);
    EXPECT_EQ(banner[0], QStringLiteral("Achtung !  Bitte die jeweiligen Preise der Telefonanbieter beachten !!"));
    EXPECT_EQ(banner[2], QString(117, QLatin1Char('-')));
    EXPECT_EQ(banner[5], QStringLiteral("erzeugt. Diese werden alle bei einer Einwahl übertragen ;-)"));
}

TEST(FrmSmsLayout, EnterMakesNoLineBreakAndShowingStartsTheBanner)
{
    Fixture f;
    f.settings.set(&ConfigSettings::edtSmsPhonenumber, QStringLiteral("0171 1234567"));
    TFrmSms window(f.settings, f.sender, f.deps());
    window.show();
    // Cleared first so that typing starts from an empty memo rather than the default "IO".
    child<QPlainTextEdit>(window, "MsgMemoIO")->clear();
    EXPECT_EQ(child<QLabel>(window, "Label5")->text(), QStringLiteral("0171 1234567"));
    EXPECT_TRUE(child<TScrollText>(window, "LMDScrollText1")->isScrolling());
    child<QPlainTextEdit>(window, "MsgMemoIO")->setFocus();
    QTest::keyClicks(child<QPlainTextEdit>(window, "MsgMemoIO"), QStringLiteral("ab"));
    // Neither Return nor Enter adds a line break, so the keys typed give "abc".
    QTest::keyClick(child<QPlainTextEdit>(window, "MsgMemoIO"), Qt::Key_Return);
    QTest::keyClick(child<QPlainTextEdit>(window, "MsgMemoIO"), Qt::Key_Enter);
    QTest::keyClicks(child<QPlainTextEdit>(window, "MsgMemoIO"), QStringLiteral("c"));
    EXPECT_EQ(child<QPlainTextEdit>(window, "MsgMemoIO")->toPlainText(), QStringLiteral("abc"));
    EXPECT_EQ(f.settings.values().MsgMemoIO, QStringLiteral("abc")) << "typing writes the setting";
    // A text with a line break, loaded from the settings file, is shown as it is.
    ConfigSettings file;
    file.MsgMemoIO = QStringLiteral("Timer\nok");
    // Loading a settings file pushes its text into the open memo.
    f.settings.load(file);
    EXPECT_EQ(child<QPlainTextEdit>(window, "MsgMemoIO")->toPlainText(), QStringLiteral("Timer\nok"));
    // The close button hides the window and stops the banner.
    QTest::mouseClick(child<QPushButton>(window, "LMDOfficeButton2"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(child<TScrollText>(window, "LMDScrollText1")->isScrolling());
}

// Each send test builds the exchange before the Fixture, by declaration order, and picks its
// gateway line itself.
class FrmSmsSend : public ::testing::Test
{
protected:
    // A UCP centre that charges 2 units, chosen with the own MSN 41 and the recipient 0171 1234567.
    void useChargingUcpCentre()
    {
        // The centre is registered under the digits of "0172 2278010", the number of the line
        // chosen below; GroupProv 1 selects UCP.
        exchange.setCentre(QStringLiteral("01722278010"), QStringLiteral("ucp"), {QStringLiteral("charge=2")});
        f.settings.update([](ConfigSettings &s) {
            s.GroupProv = 1;
            s.EdtMsn = QStringLiteral("41");
            s.edtSmsPhonenumber = QStringLiteral("0171 1234567");
        });
        f.chooseGateway(QStringLiteral("[Vodafone D2]; (D);0172 2278010;160;;UCP"));
    }

    SimExchange exchange; // first: it points the library at itself
    Fixture f;
};

TEST_F(FrmSmsSend, ButtonSendsTheMemoAndShowsLogAndCharges)
{
    useChargingUcpCentre();
    TFrmSms window(f.settings, f.sender, f.deps());
    f.sender.Start();
    // The button is clicked only after the library listens at the exchange.
    ASSERT_TRUE(exchange.waitFor(QStringLiteral("LISTEN_REQ"), 2));
    window.show();
    child<QPlainTextEdit>(window, "MsgMemoIO")->setPlainText(QStringLiteral("Timer ok"));
    QTest::mouseClick(child<QPushButton>(window, "LMDOfficeButton1"), Qt::LeftButton);
    // Waits until the last log line is the disconnect and prints the whole log on timeout.
    ASSERT_TRUE(waitUntil([&window] { return logLines(window).last() == QStringLiteral("UCPDevice1 disconnected."); }, kWaitMs))
        << child<QPlainTextEdit>(window, "Log")->toPlainText().toStdString();
    EXPECT_EQ(logLines(window), (QStringList{
                                    QStringLiteral("++ SMS LOG ++"),
                                    QStringLiteral("Call outgoing..."),
                                    QStringLiteral("Line connected."),
                                    QStringLiteral("UCPDevice1 connected."),
                                    QStringLiteral("Sending message #0 to 0171 1234567 ..."),
                                    QStringLiteral("Message #0 sent. (Successful.)"),
                                    QStringLiteral("UCPDevice1 disconnected."),
                                }));
    EXPECT_EQ(child<QLabel>(window, "StatusPanel0")->text(), QStringLiteral("Disconnected."));
    // Panel 1 shows the charge the centre reported.
    EXPECT_EQ(child<QLabel>(window, "StatusPanel1")->text(), SmsSender::UcpChargeText(2));
    const QList<QJsonObject> got = exchange.submissions();
    ASSERT_EQ(got.size(), 1);
    // The memo text plus the signature is what the centre receives.
    EXPECT_EQ(got[0].value(QStringLiteral("text")).toString(), QStringLiteral("Timer ok") + SmsSender::Signature);
    EXPECT_TRUE(f.errors.isEmpty());
}

TEST_F(FrmSmsSend, UnreadableLengthShowsTheErrorBoxAndDialsNothing)
{
    // No centre is registered here: the length column "abc" is refused before any dialling.
    f.chooseGateway(QStringLiteral("[Vodafone D2]; (D);0172 2278010;abc;;UCP"));
    TFrmSms window(f.settings, f.sender, f.deps());
    f.sender.Start();
    ASSERT_TRUE(exchange.waitFor(QStringLiteral("LISTEN_REQ"), 2));
    window.show();
    QTest::mouseClick(child<QPushButton>(window, "LMDOfficeButton1"), Qt::LeftButton);
    // The error box gets the conversion message and the log keeps only its heading.
    EXPECT_EQ(f.errors, QStringList{QStringLiteral("'abc' is not a valid integer value")});
    EXPECT_EQ(logLines(window), QStringList{QStringLiteral("++ SMS LOG ++")});
    // Called without the window (the mail-to-timer), the error goes back to the caller.
    EXPECT_THROW(f.sender.sendMessageText(), BoxvisorError);
    EXPECT_TRUE(exchange.received(QStringLiteral("CONNECT_REQ")).isEmpty());
}

// The mail commands send while the window has never been opened: the log and charges gathered so
// far are there when it is opened mid-call, the rest follows in its controls, which are kept.
TEST_F(FrmSmsSend, SendingBeforeTheFirstOpeningIsShownOnceOpened)
{
    useChargingUcpCentre();
    // The memo setting is the text that is sent, since the window's memo does not exist yet.
    f.settings.set(&ConfigSettings::MsgMemoIO, QStringLiteral("Timer ok"));
    TFrmSms window(f.settings, f.sender, f.deps());
    f.sender.Start();
    ASSERT_TRUE(exchange.waitFor(QStringLiteral("LISTEN_REQ"), 2));
    // Sends without the window; the wait below ends at the centre's submission, while the call may
    // still be up.
    f.sender.sendMessageText();
    ASSERT_TRUE(waitUntil([this] { return exchange.submissions().size() == 1; }, kWaitMs));
    // Sending built no controls.
    EXPECT_EQ(window.findChild<QWidget *>(), nullptr);
    window.show();
    // The log made at this first showing holds what was gathered before and goes on receiving the
    // rest of the call.
    QPlainTextEdit *const log = child<QPlainTextEdit>(window, "Log");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(child<QPlainTextEdit>(window, "MsgMemoIO")->toPlainText(), QStringLiteral("Timer ok"));
    ASSERT_TRUE(waitUntil([&window] { return logLines(window).last() == QStringLiteral("UCPDevice1 disconnected."); }, kWaitMs))
        << child<QPlainTextEdit>(window, "Log")->toPlainText().toStdString();
    EXPECT_EQ(logLines(window), (QStringList{
                                    QStringLiteral("++ SMS LOG ++"),
                                    QStringLiteral("Call outgoing..."),
                                    QStringLiteral("Line connected."),
                                    QStringLiteral("UCPDevice1 connected."),
                                    QStringLiteral("Sending message #0 to 0171 1234567 ..."),
                                    QStringLiteral("Message #0 sent. (Successful.)"),
                                    QStringLiteral("UCPDevice1 disconnected."),
                                }));
    EXPECT_EQ(child<QLabel>(window, "StatusPanel0")->text(), QStringLiteral("Disconnected."));
    EXPECT_EQ(child<QLabel>(window, "StatusPanel1")->text(), SmsSender::UcpChargeText(2));
    EXPECT_EQ(exchange.submissions().at(0).value(QStringLiteral("text")).toString(),
              QStringLiteral("Timer ok") + SmsSender::Signature);
    // Closing and showing again reuses the same Log widget and builds no new controls.
    window.close();
    window.show();
    EXPECT_EQ(child<QPlainTextEdit>(window, "Log"), log);
    EXPECT_EQ(window.findChildren<QPlainTextEdit *>().size(), 2) << "the memo and the log, made once";
    EXPECT_TRUE(f.errors.isEmpty());
}

} // namespace
