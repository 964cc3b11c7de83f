#pragma once

// The browser window: the box's own web interface in a page view, with back, forward, stop,
// refresh and home. The page view (and with it the browser engine) is made when the window is
// first opened; it keeps its history between openings, and every opening goes to the box again.
// Back and forward are off while there is nothing to go to.

#include <QDialog>

#include <functional>
#include <memory>

#include "boxtools/ui/box_web_view.h"

class LiveSettings;
class QPushButton;
class QVBoxLayout;

struct BrowserWindowDeps
{
    // Its box address (EdtBoxIP, as the user typed it) is where every opening goes.
    const LiveSettings *settings = nullptr;
    WebViewFactory makeWebView;
};

class TFrmBrowser final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmBrowser)

public:
    explicit TFrmBrowser(BrowserWindowDeps deps, QWidget *parent = nullptr);
    ~TFrmBrowser() override;

    void FormActivate();
    void homeClicked(); // home

    BoxWebView *pageView() const { return m_view.get(); }

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *WB1;
    QPushButton *LMDOfficeButton1; // back
    QPushButton *LMDOfficeButton2; // forward
    QPushButton *LMDOfficeButton3; // stop
    QPushButton *LMDOfficeButton4; // refresh
    QPushButton *LMDOfficeButton6; // home
    QPushButton *LMDOfficeButton5; // closes the window

    // Makes the page view on first use; nullptr when there is none to make.
    BoxWebView *view();
    void updateHistoryButtons();

    BrowserWindowDeps m_deps;
    std::unique_ptr<BoxWebView> m_view;
    QVBoxLayout *m_viewLayout;
    bool m_opening = false;
};
