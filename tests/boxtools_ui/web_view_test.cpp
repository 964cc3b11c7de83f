// The browser window and the zap window's page view in the real browser engine, offscreen,
// against the simulated box.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "box/curl_box_client.h"
#include "settings/live_settings.h"
#include "widgets/error_box.h"
#include "widgets/radio_group.h"
#include "boxtools/ui/frm_browser.h"
#include "boxtools/ui/frm_zap.h"
#include "receiver/enigma1_receiver.h"
#include "support/named_child.h"
#include "support/simbox.h"

namespace {

// Upper bound in milliseconds for each wait below. qWaitFor keeps processing events until its
// condition holds or this much time passes, and then it returns false, which fails the surrounding
// ASSERT or EXPECT.
constexpr int LoadTimeoutMs = 30000;

// Test machines and containers often lack what the engine's sandbox needs (user namespaces);
// the pages here come from the simulated box on loopback.
const bool SandboxOff = qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
// The title of the simulated box's start page. The tests use it to tell that page apart from the
// guide page ("epgview") and from the page shown when a log-in is refused.
const QString BoxPageTitle = QStringLiteral("Enigma Web Control");

// Each TEST_F gets a fresh fixture. The views it makes increment `loads`, and `messages` collects
// every presented message so that failed asserts can print them.
class WebViewTest : public ::testing::Test
{
protected:
    // The engine's views, each counting its finished loads.
    WebViewFactory factory(std::function<std::optional<WebLogin>()> login = {})
    {
        // The window calls this when it creates its view, which happens only after it is shown.
        // `login` is captured by value, so each view gets the same callback.
        return [this, login](QWidget *parent) {
            WebViewOptions options;
            options.login = login;
            auto view = makeWebEngineView(parent, options);
            // Every finished load increments the counter, whether it succeeded or failed, since
            // the bool is ignored. The tests reset `loads` to 0 before each navigation so that
            // loaded() waits for that navigation's load.
            view->OnLoadFinished = [this](bool) { ++loads; };
            return view;
        };
    }
    // Waits for the next finished load, then for the title it brings.
    bool loaded(BoxWebView *view, const QString &title)
    {
        // Both conditions are needed. The title alone could still match a page from an earlier
        // step, for example when going back to BoxPageTitle, and the count alone could pass before
        // the new page has its title.
        return QTest::qWaitFor([&] { return view && loads > 0 && view->title() == title; }, LoadTimeoutMs);
    }

    int loads = 0;
    QStringList messages;
    // Routes the text of every message the windows present into `messages`. The first test
    // requires that list to be empty, and the other asserts print it on failure.
    ScopedMessagePresenter presenter{[this](QWidget *, MessageKind, const QString &text) { messages.append(text); }};
};

} // namespace

TEST_F(WebViewTest, BrowserGoesToTheBoxAsTypedAndThroughItsHistory)
{
    SimBox box;
    LiveSettings settings;
    settings.set(&ConfigSettings::EdtBoxIP, box.address());
    TFrmBrowser window{BrowserWindowDeps{&settings, factory()}};
    EXPECT_EQ(window.pageView(), nullptr) << "no engine before the window is opened";
    window.show();
    // The engine view appears some time after show(). The ASSERT_NE repeats the check so that the
    // test stops before `view` could be used as null.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.pageView() != nullptr; }, LoadTimeoutMs))
        << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(window.pageView(), nullptr) << messages.join(QLatin1Char('\n')).toStdString();
    BoxWebView *view = window.pageView();
    ASSERT_TRUE(loaded(view, BoxPageTitle)) << view->title().toStdString();
    EXPECT_EQ(view->url(), QStringLiteral("http://") + box.address() + QStringLiteral("/"));
    // With one page in the history, both buttons are disabled. The following steps show that
    // LMDOfficeButton1 goes back and LMDOfficeButton2 goes forward.
    EXPECT_FALSE(child<QPushButton>(window, "LMDOfficeButton1")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(window, "LMDOfficeButton2")->isEnabled());

    loads = 0;
    view->navigate(QStringLiteral("http://") + box.address() + QStringLiteral("/cgi-bin/getcurrentepg"));
    ASSERT_TRUE(loaded(view, QStringLiteral("epgview")));
    // The button state can change after the load itself finishes, so it is polled rather than read
    // once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return child<QPushButton>(window, "LMDOfficeButton1")->isEnabled(); }, LoadTimeoutMs));
    EXPECT_FALSE(child<QPushButton>(window, "LMDOfficeButton2")->isEnabled());

    loads = 0;
    QTest::mouseClick(child<QPushButton>(window, "LMDOfficeButton1"), Qt::LeftButton);
    ASSERT_TRUE(loaded(view, BoxPageTitle));
    EXPECT_TRUE(QTest::qWaitFor([&] { return child<QPushButton>(window, "LMDOfficeButton2")->isEnabled(); }, LoadTimeoutMs));
    EXPECT_FALSE(child<QPushButton>(window, "LMDOfficeButton1")->isEnabled());

    loads = 0;
    QTest::mouseClick(child<QPushButton>(window, "LMDOfficeButton2"), Qt::LeftButton);
    ASSERT_TRUE(loaded(view, QStringLiteral("epgview")));
    loads = 0;
    // In this test, LMDOfficeButton6 leads from the guide page to the box's start page.
    QTest::mouseClick(child<QPushButton>(window, "LMDOfficeButton6"), Qt::LeftButton);
    ASSERT_TRUE(loaded(view, BoxPageTitle));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // Proves that the guide page was served by the simulated box.
    EXPECT_TRUE(box.requests().contains("/cgi-bin/getcurrentepg"));
}

// A box that asks for a log-in gets the one from the settings; without one the page is the
// box's refusal.
TEST_F(WebViewTest, LogInPromptIsAnsweredFromTheSettings)
{
    SimBox::Options options;
    // The simulated box now requires these credentials before it serves any page.
    options.auth = QStringLiteral("root:dreambox");
    SimBox box(options);
    int asked = 0;
    LiveSettings settings;
    settings.set(&ConfigSettings::EdtBoxIP, box.address());
    // Counts the prompts and answers each one with the same credentials that the box expects.
    TFrmBrowser window{BrowserWindowDeps{&settings, factory([&asked] {
                                             ++asked;
                                             return std::optional<WebLogin>(
                                                 WebLogin{QStringLiteral("root"), QStringLiteral("dreambox")});
                                         })}};
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.pageView() != nullptr; }, LoadTimeoutMs))
        << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(window.pageView(), nullptr) << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(loaded(window.pageView(), BoxPageTitle)) << window.pageView()->title().toStdString();
    // The single prompt shows that the log-in was asked for exactly once while the start page
    // loaded.
    EXPECT_EQ(asked, 1);

    // Another box: the engine keeps a log-in that worked for the rest of the run.
    loads = 0;
    SimBox other(options);
    LiveSettings otherSettings;
    otherSettings.set(&ConfigSettings::EdtBoxIP, other.address());
    // A second box at its own address, viewed through a factory with no log-in callback.
    TFrmBrowser refused{BrowserWindowDeps{&otherSettings, factory()}};
    refused.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.pageView() != nullptr; }, LoadTimeoutMs))
        << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(refused.pageView(), nullptr);
    // The page's title is not known in advance, so the wait is for any finished load.
    EXPECT_TRUE(QTest::qWaitFor([&] { return loads > 0; }, LoadTimeoutMs));
    EXPECT_NE(refused.pageView()->title(), BoxPageTitle);
}

// The zap window's page view is the same engine, made when the window is first opened.
TEST_F(WebViewTest, ZapWindowShowsTheBoxPageAndTheGuide)
{
    SimBox box;
    // The client reads the box address through this callback on every use.
    auto client = makeCurlBoxClient([&box] { return box.address(); });
    QTemporaryDir start;
    Enigma1Receiver receiver(*client, nullptr, start.path());
    TFrmZap window{ZapWindowDeps{&receiver, start.path(), factory()}};
    // As with the browser window, no view exists until the window is first shown.
    EXPECT_EQ(window.pageView(), nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.pageView() != nullptr; }, LoadTimeoutMs))
        << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(window.pageView(), nullptr);
    ASSERT_TRUE(loaded(window.pageView(), BoxPageTitle));
    loads = 0;
    // The second item of the "chkEpg" radio group switches the page view to the guide page.
    child<TRadioGroup>(window, "chkEpg")->item(1)->click();
    ASSERT_TRUE(loaded(window.pageView(), QStringLiteral("epgview")));
}
