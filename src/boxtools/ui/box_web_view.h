#pragma once

// The embedded web browser that shows the box's pages in the browser and zap windows. Its
// engine, QtWebEngine, is large: it lives in a module that is loaded when the first view is
// made, so the program starts without it. The interface therefore holds no Qt object of its own
// (nothing the module would have to find in the program); views report through the callables
// below, and an unset one is skipped.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

struct WebLogin
{
    QString user;
    QString password;
};

class BoxWebView
{
public:
    virtual ~BoxWebView() = default;

    // The view's widget, a child of the parent it was made for.
    virtual QWidget *widget() const = 0;
    // Goes to an address as a user types it: "192.168.0.12" becomes "http://192.168.0.12".
    virtual void navigate(const QString &address) = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    virtual void stop() = 0;
    virtual void reload() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual QString url() const = 0;
    virtual QString title() const = 0;

    // The history changed, so canGoBack() and canGoForward() may have.
    std::function<void()> OnHistoryChanged;
    std::function<void(bool ok)> OnLoadFinished;
};

struct WebViewOptions
{
    // Answers a page's log-in prompt (HTTP Basic). Nothing declines it, and the page shows the
    // site's refusal. A log-in the site refuses is not offered twice for the same load.
    std::function<std::optional<WebLogin>()> login;
};

// Makes a view inside parent; the window that asks owns the result.
using WebViewFactory = std::function<std::unique_ptr<BoxWebView>(QWidget *parent)>;

// The QtWebEngine view, from its module (loaded at the first call). Throws BoxvisorError naming
// the module when it cannot be loaded.
std::unique_ptr<BoxWebView> makeWebEngineView(QWidget *parent, const WebViewOptions &options);
