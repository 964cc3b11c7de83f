/*
 * Builds the box browser window: navigation buttons above a container (WB1) and a close button
 * below. The web view is made at its first use through the factory in m_deps and laid out inside
 * WB1; without a factory, or when it returns nothing, the buttons do nothing. Each time the window
 * is shown it goes to the box address from the settings, through showEvent setting m_opening and
 * FormActivate acting on it once.
 */
#include "boxtools/ui/frm_browser.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/live_settings.h"
#include "widgets/error_box.h"

TFrmBrowser::TFrmBrowser(BrowserWindowDeps deps, QWidget *parent) : QDialog(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("FrmBrowser"));
    setWindowTitle(QStringLiteral("++ BoxBrowser ++"));
    setSizeGripEnabled(true);

    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // With autoDefault off, Enter in the dialog does not press whichever navigation button has
        // focus.
        b->setAutoDefault(false);
        return b;
    };
    LMDOfficeButton1 = button("LMDOfficeButton1", QStringLiteral("zurück"));
    LMDOfficeButton2 = button("LMDOfficeButton2", QStringLiteral("vor"));
    LMDOfficeButton3 = button("LMDOfficeButton3", QStringLiteral("stop"));
    LMDOfficeButton4 = button("LMDOfficeButton4", QStringLiteral("refresh"));
    LMDOfficeButton6 = button("LMDOfficeButton6", QStringLiteral("home"));
    // The bottom button has the back button's caption but closes the window through accept.
    LMDOfficeButton5 = button("LMDOfficeButton5", QStringLiteral("zurück"));

    WB1 = new QWidget(this);
    WB1->setObjectName(QStringLiteral("WB1"));
    m_viewLayout = new QVBoxLayout(WB1);
    m_viewLayout->setContentsMargins(0, 0, 0, 0);

    auto *top = new QHBoxLayout;
    for (QPushButton *b : {LMDOfficeButton1, LMDOfficeButton2, LMDOfficeButton3, LMDOfficeButton4, LMDOfficeButton6})
        top->addWidget(b);
    top->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(LMDOfficeButton5);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(WB1, 1);
    layout->addLayout(bottom);
    resize(833, 707);

    // Builds a slot for a view operation, run through runGuarded; view() may make the view on the
    // first click.
    const auto onView = [this](void (BoxWebView::*operation)()) {
        return [this, operation] {
            runGuarded(this, [this, operation] {
                if (BoxWebView *v = view())
                    (v->*operation)();
            });
        };
    };
    connect(LMDOfficeButton1, &QPushButton::clicked, this, onView(&BoxWebView::back));
    connect(LMDOfficeButton2, &QPushButton::clicked, this, onView(&BoxWebView::forward));
    connect(LMDOfficeButton3, &QPushButton::clicked, this, onView(&BoxWebView::stop));
    connect(LMDOfficeButton4, &QPushButton::clicked, this, onView(&BoxWebView::reload));
    connect(LMDOfficeButton6, &QPushButton::clicked, this, [this] { homeClicked(); });
    connect(LMDOfficeButton5, &QPushButton::clicked, this, &QDialog::accept);
    updateHistoryButtons();
}

TFrmBrowser::~TFrmBrowser()
{
    // The view is destroyed in the body, before the members and the QDialog base that owns WB1 are
    // torn down.
    m_view.reset();
}

BoxWebView *TFrmBrowser::view()
{
    // Made once; when the factory returns nothing, the next call tries again.
    if (!m_view && m_deps.makeWebView) {
        m_view = m_deps.makeWebView(WB1);
        if (m_view) {
            m_viewLayout->addWidget(m_view->widget());
            // Back and forward follow the view's own history from here on.
            m_view->OnHistoryChanged = [this] { updateHistoryButtons(); };
        }
    }
    return m_view.get();
}

// Back or forward with nothing to go to would do nothing: the buttons say so by being off.
void TFrmBrowser::updateHistoryButtons()
{
    // Without a view both stay off, which is their state after the constructor.
    LMDOfficeButton1->setEnabled(m_view && m_view->canGoBack());
    LMDOfficeButton2->setEnabled(m_view && m_view->canGoForward());
}

bool TFrmBrowser::event(QEvent *event)
{
    // Every activation reaches FormActivate, but it acts only after a show has set m_opening.
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(event);
}

void TFrmBrowser::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_opening = true;
    // Queued, so navigation runs after the show finishes; whichever of activation or this call
    // comes first navigates, the other finds m_opening false.
    QMetaObject::invokeMethod(this, &TFrmBrowser::FormActivate, Qt::QueuedConnection);
}

// Each opening goes to the box; returning to the open window keeps the page the user is on.
void TFrmBrowser::FormActivate()
{
    if (!m_opening)
        return;
    m_opening = false;
    homeClicked();
}

void TFrmBrowser::homeClicked()
{
    runGuarded(this, [this] {
        if (BoxWebView *v = view())
            v->navigate(m_deps.settings ? m_deps.settings->values().EdtBoxIP : QString());
    });
}
