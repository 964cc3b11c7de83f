/*
 * Runs the zap window. On the activation that opens it, the channel tree is loaded from the
 * settings file and the page view shows the box's page. A double click on a channel zaps the box,
 * captions it and shows the page or the guide, then Timer1 reloads that page once. The slider
 * sends each position to the receiver's volume and re-emits it as volumeChanged, and the EPG
 * choice switches between page and guide. Every box call runs inside runGuarded, so failures
 * appear as error boxes and do not leave the handler.
 */
#include "boxtools/ui/frm_zap.h"

#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "receiver/receiver.h"
#include "widgets/error_box.h"
#include "widgets/radio_group.h"
#include "timers/channel_settings.h"

namespace {
// Delay between a zap and the single reload of the page that follows it.
constexpr int ReloadAfterZapMs = 2000;
} // namespace

TFrmZap::TFrmZap(ZapWindowDeps deps, QWidget *parent) : QDialog(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("FrmZap"));
    setWindowTitle(QStringLiteral("++ ZAP ++"));

    TV1 = new QTreeWidget(this);
    TV1->setObjectName(QStringLiteral("TV1"));
    TV1->setHeaderHidden(true);
    TV1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TV1->setExpandsOnDoubleClick(true);
    // Channel entries are long ("sid:tsid:onid:namespace: name"): scroll rather than cut them.
    TV1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TV1->header()->setStretchLastSection(false);
    TV1->setMinimumWidth(340);

    WB1 = new QWidget(this);
    WB1->setObjectName(QStringLiteral("WB1"));
    m_viewLayout = new QVBoxLayout(WB1);
    m_viewLayout->setContentsMargins(0, 0, 0, 0);

    Label1 = new QLabel(QStringLiteral("..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont captionFont = Label1->font();
    captionFont.setBold(true);
    Label1->setFont(captionFont);

    auto *sound = new QGroupBox(QStringLiteral("Sound "), this);
    TrackBar1 = new QSlider(Qt::Horizontal, sound);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    // Steps of one across 0..VolumeMaximum, so each tick is one level passed to setVolume.
    TrackBar1->setRange(0, VolumeMaximum);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(1);
    TrackBar1->setValue(0);
    TrackBar1->setToolTip(QStringLiteral("Lautstärke"));
    TrackBar1->setTickPosition(QSlider::TicksBothSides);
    TrackBar1->setTickInterval(1);
    // Connected after the initial setValue, so building the window emits nothing; later moves,
    // whether by the user or by code, are re-emitted as volumeChanged and also reach
    // TrackBar1Change.
    connect(TrackBar1, &QSlider::valueChanged, this, &TFrmZap::volumeChanged);
    auto *soundLayout = new QVBoxLayout(sound);
    soundLayout->addWidget(TrackBar1);

    chkEpg = new TRadioGroup({QStringLiteral("EPG"), QStringLiteral("EPG Detail")}, Qt::Vertical, this);
    chkEpg->setObjectName(QStringLiteral("chkEpg"));
    chkEpg->setTitle(QStringLiteral("Show EPG "));
    // Index 0 is the plain page and 1 the guide; showBoxPage receives itemIndex() == 1.
    chkEpg->setItemIndex(0);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Timer1Timer stops the timer at its first timeout, and each zap restarts it, so several quick
    // zaps lead to one reload after the last of them.
    Timer1->setInterval(ReloadAfterZapMs);

    LMDExplorerButton1 = new QPushButton(QStringLiteral("&Close"), this);
    LMDExplorerButton1->setObjectName(QStringLiteral("LMDExplorerButton1"));

    auto *left = new QVBoxLayout;
    left->addWidget(TV1, 1);
    left->addWidget(sound);
    left->addWidget(chkEpg);
    auto *right = new QVBoxLayout;
    right->addWidget(Label1);
    right->addWidget(WB1, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(LMDExplorerButton1);
    auto *top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(right, 3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);
    resize(1000, 640);

    // TV1DblClick ignores the signal's item and works on TV1's current item.
    connect(TV1, &QTreeWidget::itemDoubleClicked, this, [this] { TV1DblClick(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
    // Both radio buttons call chkEpgClick, which reads the chosen index itself.
    for (int i = 0; i < 2; ++i)
        connect(chkEpg->item(i), &QAbstractButton::clicked, this, [this] { chkEpgClick(); });
    connect(LMDExplorerButton1, &QPushButton::clicked, this, &QDialog::accept);
}

TFrmZap::~TFrmZap()
{
    // The view goes before the widgets it lives in.
    m_view.reset();
}

bool TFrmZap::event(QEvent *event)
{
    // Every activation is passed on; FormActivate decides from m_opening whether it is the opening
    // one.
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(event);
}

void TFrmZap::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The flag is set before the queued call, so whichever comes first, the real activation or the
    // queued call, does the work and the other finds the flag clear.
    m_opening = true;
    // Not every desktop activates a window that opens; the opening's work must still be done.
    QMetaObject::invokeMethod(this, &TFrmZap::FormActivate, Qt::QueuedConnection);
}

// Only the activation that opens the window loads the tree and the box's page: the closed
// missing-file message, an error box or another program's window would otherwise bring the
// message back at every return and throw away the page the user went to.
void TFrmZap::FormActivate()
{
    if (!m_opening)
        return;
    m_opening = false;
    // Two separate guards: a failed tree load still lets the page load, and a failed page load
    // leaves the tree.
    runGuarded(this, [this] { loadTree(); });
    runGuarded(this, [this] { showBoxPage(false); });
}

void TFrmZap::loadTree()
{
    const QString file = TimerFolders(m_deps.StartDir).settingsFile();
    // Without the file the user gets a message, and the tree keeps whatever it showed before.
    if (!QFile::exists(file)) {
        showMessageBox(this, QStringLiteral("Die Datei -> BVSettins.set <- ist nicht vorhanden.\n"
                                            "Bitte in Timer -Service- neu ertellen !"));
        return;
    }
    const ChannelSettings settings = ChannelSettings::load(file);
    // Cleared only after the file has loaded, so a load that throws leaves the old tree in place.
    TV1->clear();
    for (const ChannelBouquet &bouquet : settings.bouquets) {
        auto *node = new QTreeWidgetItem(TV1, {bouquet.name});
        for (const QString &channel : bouquet.channels)
            new QTreeWidgetItem(node, {channel});
    }
}

void TFrmZap::showBoxPage(bool guide)
{
    // The view is made once; an unset factory or a null result leaves WB1 empty, and every later
    // call then does nothing.
    if (!m_view && m_deps.makeWebView) {
        m_view = m_deps.makeWebView(WB1);
        if (m_view)
            m_viewLayout->addWidget(m_view->widget());
    }
    if (m_view)
        m_view->navigate(m_deps.receiver->pageUrl(guide));
}

void TFrmZap::TV1DblClick()
{
    const QTreeWidgetItem *node = TV1->currentItem();
    // Bouquets are the top level; an empty bouquet has no children but is no channel either.
    if (!node || !node->parent() || node->childCount() > 0)
        return;
    const QString entry = node->text(0);
    runGuarded(this, [this, &entry] {
        // The caption, page and timer change only after zap returns; a zap that throws stops here.
        m_deps.receiver->zap(entry);
        Label1->setText(channelCaption(entry));
        showBoxPage(chkEpg->itemIndex() == 1);
        Timer1->start();
    });
}

void TFrmZap::Timer1Timer()
{
    // Stopped before reloading, so each zap gives exactly one reload.
    Timer1->stop();
    if (m_view)
        m_view->reload();
}

void TFrmZap::TrackBar1Change()
{
    const int position = TrackBar1->value();
    // position is copied into the lambda, so the receiver gets the level the slider had when this
    // handler ran.
    runGuarded(this, [this, position] { m_deps.receiver->setVolume(position); });
}

void TFrmZap::chkEpgClick()
{
    runGuarded(this, [this] { showBoxPage(chkEpg->itemIndex() == 1); });
}
