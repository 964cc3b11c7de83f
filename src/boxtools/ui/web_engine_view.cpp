// The page view over QtWebEngine, built as a module of its own (boxvisor_web) that the program
// loads when the first view is made: the engine and Chromium stay out of the start-up.

#include <QAuthenticator>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <unistd.h>

#include "boxtools/ui/box_web_view.h"

// The engine's start-up step that it runs itself only when it is linked to the program (before
// the application object exists); a module loaded later runs it before the first view.
namespace QtWebEngineCore {
void initialize();
} // namespace QtWebEngineCore

namespace {

Q_LOGGING_CATEGORY(lcWeb, "boxvisor.boxtools.web")

class EngineView final : public BoxWebView
{
public:
    EngineView(QWidget *parent, WebViewOptions options) : m_view(new QWebEngineView(parent)), m_options(std::move(options))
    {
        m_view->setObjectName(QStringLiteral("WebEngineView"));
        const auto historyChanged = [this] {
            if (OnHistoryChanged)
                OnHistoryChanged();
        };
        QObject::connect(m_view, &QWebEngineView::urlChanged, m_view, historyChanged);
        QObject::connect(m_view, &QWebEngineView::loadStarted, m_view, [this, historyChanged] {
            m_loginsOffered = 0;
            historyChanged();
        });
        QObject::connect(m_view, &QWebEngineView::loadFinished, m_view, [this, historyChanged](bool ok) {
            historyChanged();
            if (OnLoadFinished)
                OnLoadFinished(ok);
        });
        QObject::connect(m_view->page(), &QWebEnginePage::authenticationRequired, m_view,
                         [this](const QUrl &, QAuthenticator *authenticator) { answerLogin(authenticator); });
    }

    ~EngineView() override { delete m_view.data(); }

    QWidget *widget() const override { return m_view; }
    void navigate(const QString &address) override
    {
        if (m_view)
            m_view->setUrl(QUrl::fromUserInput(address));
    }
    void back() override
    {
        if (m_view)
            m_view->back();
    }
    void forward() override
    {
        if (m_view)
            m_view->forward();
    }
    void stop() override
    {
        if (m_view)
            m_view->stop();
    }
    void reload() override
    {
        if (m_view)
            m_view->reload();
    }
    bool canGoBack() const override { return m_view && m_view->history()->canGoBack(); }
    bool canGoForward() const override { return m_view && m_view->history()->canGoForward(); }
    QString url() const override { return m_view ? m_view->url().toString() : QString(); }
    QString title() const override { return m_view ? m_view->title() : QString(); }

private:
    // The configured log-in once per load; asked again in the same load, the site refused it.
    // An unanswered authenticator declines, and the page shows the site's refusal.
    void answerLogin(QAuthenticator *authenticator)
    {
        std::optional<WebLogin> login;
        if (m_loginsOffered == 0 && m_options.login)
            login = m_options.login();
        ++m_loginsOffered;
        if (!login) {
            *authenticator = QAuthenticator();
            return;
        }
        authenticator->setUser(login->user);
        authenticator->setPassword(login->password);
    }

    QPointer<QWebEngineView> m_view;
    WebViewOptions m_options;
    int m_loginsOffered = 0;
};

} // namespace

extern "C" __attribute__((visibility("default"))) BoxWebView *boxvisorMakeWebView(QWidget *parent,
                                                                                  const WebViewOptions *options)
{
    // Chromium refuses to start as root with its sandbox on; a root session shows pages without.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qCWarning(lcWeb) << "running as root: the browser engine starts without its sandbox";
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    static const bool initialized = [] {
        QtWebEngineCore::initialize();
        return true;
    }();
    (void)initialized;
    return new EngineView(parent, options ? *options : WebViewOptions{});
}
