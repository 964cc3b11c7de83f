#pragma once

// The zap window, the remote control on the PC: the channel tree of BVSettings.set (a
// double-click on a channel switches the box to it), the box's page or its programme guide in
// the page view WB1, and the box's volume on a slider, all through the receiver. The page view
// is made when the window is first opened, so the browser engine is loaded only then.

#include <QDialog>

#include <functional>
#include <memory>

#include "boxtools/box_requests.h"
#include "boxtools/ui/box_web_view.h"

class Receiver;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class TRadioGroup;

struct ZapWindowDeps
{
    Receiver *receiver = nullptr;
    // Base of MorvelSettings/BVSettings.set.
    QString StartDir;
    // Makes the page view; unset leaves WB1 empty (nothing is shown, nothing fails).
    WebViewFactory makeWebView;
};

class TFrmZap final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmZap)

public:
    explicit TFrmZap(ZapWindowDeps deps, QWidget *parent = nullptr);
    ~TFrmZap() override;

    // Handlers, public so that tests drive them as the controls do.
    void FormActivate();
    void TV1DblClick();
    void Timer1Timer();
    void TrackBar1Change();
    void chkEpgClick();

    // The page view once it has been made (the first opening), else nullptr.
    BoxWebView *pageView() const { return m_view.get(); }

signals:
    // The volume slider's position (0..VolumeMaximum), whoever moved it.
    void volumeChanged(int level);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QTreeWidget *TV1;
    QWidget *WB1;
    QLabel *Label1;
    QSlider *TrackBar1;
    TRadioGroup *chkEpg;
    QTimer *Timer1;
    QPushButton *LMDExplorerButton1;

    // The box's page or its programme guide.
    void showBoxPage(bool guide);
    void loadTree();

    ZapWindowDeps m_deps;
    std::unique_ptr<BoxWebView> m_view;
    QVBoxLayout *m_viewLayout;
    // Set when the window is shown: the next activation is its opening.
    bool m_opening = false;
};
