/*
 * Builds and runs the program's main window: a navigation bar of tool buttons on the left, call
 * and mail info panels on the right, a status bar with a clock and keyboard lock states, a tray
 * icon and two repeating timers. Start-up does not run in the constructor; it runs in
 * FormActivate, which is triggered by the first activation after the window has been painted, and
 * again after a failed attempt once the user leaves and returns. FormActivate reads the gateway
 * list and the settings file, picks the mail source once and marks the run as started. Other parts
 * drive the labels, balloon, timers and import bar through the CallView, WatchView and
 * ImportProgress function sets handed out here, and register handlers that Timer1, incoming calls
 * and ConectOutlook forward to. Navigation windows are created on first use through the factories
 * in MainWindowLinks and opened modally, except the log.
 */
#include "app/ui/frm_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/error_box.h"
#include "app/start_context.h"
#include "app/ui/frm_config.h"
#include "app/ui/frm_log.h"
#include "app/ui/desktop_x11.h"
#include "widgets/mssg_hint.h"
#include "widgets/periodic_timer.h"
#include "widgets/style_icon.h"
#include "callnotify/call_handler.h"
#include "common/activity_log.h"
#include "common/error.h"
#include "common/logging.h"
#include "common/windows1252.h"
#include "outlook/outlook_interface.h"
#include "settings/live_settings.h"

namespace {

// A relative name, so the file is looked up in the current directory, as the error text in
// loadGatewayList also reports.
const QString GatewayListFile = QStringLiteral("SMSProvider.txt");
// The call label starts with the waiting text; every other value label starts with the idle text.
const QString &Waiting = CallHandler::waitingText;
const QString &NoValue = CallHandler::idleText;

// The contact-import bar: thirty red segments across its width. The look is applied when the bar
// is first shown (it stays hidden until an import runs), so a start without an import does not
// carry a style sheet for it.
class SegmentedProgressBar final : public QProgressBar
{
public:
    using QProgressBar::QProgressBar;

protected:
    // The m_styled flag makes sure the style sheet is set on the first Show only; later shows and
    // hides of the bar leave it untouched.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Show && !m_styled) {
            m_styled = true;
            setStyleSheet(
                QStringLiteral("QProgressBar { border: 1px solid gray; background: white; }"
                               " QProgressBar::chunk { background-color: red; width: 10px; margin: 1px; }"));
        }
        return QProgressBar::event(event);
    }

private:
    bool m_styled = false;
};

// Colours of the bar: page background, section tab fill, the one-pixel border drawn round tabs and
// hovered entries, the hover fill, and the captions of disabled entries.
const QColor NavBackground(0x6a, 0x6a, 0xb8);
const QColor NavTab(0x3c, 0x3c, 0x8c);
const QColor NavBorder(0x23, 0x23, 0x6a);
const QColor NavHover(0x84, 0x84, 0xd0);
const QColor NavDisabledText(0xa0, 0xa0, 0xc8);

// The navigation bar's look on top of the program's style: section tabs flat and dark with a thin
// border, an entry under the mouse as a light panel with the same border.
class NavBarStyle final : public QProxyStyle
{
public:
    // Only the tab shape is replaced, with a bordered panel. The tab label is drawn by the base
    // style into a shrunken copy of its option, so the caption does not cover the border. Every
    // other element goes straight to the base style.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_ToolBoxTabShape) {
            drawPanel(painter, option->rect, NavTab);
            return;
        }
        if (element == CE_ToolBoxTabLabel) {
            // The caption sits inside the border.
            if (const auto *tab = qstyleoption_cast<const QStyleOptionToolBox *>(option)) {
                QStyleOptionToolBox inner = *tab;
                // For a 132x24 tab at the origin, the label rect becomes 130x22 at (1,1).
                inner.rect = tab->rect.adjusted(1, 1, -1, -1);
                QProxyStyle::drawControl(element, &inner, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // The panel is replaced only while the mouse is over a button; in every other state the
        // base style draws it.
        if (element == PE_PanelButtonTool && (option->state & State_MouseOver)) {
            drawPanel(painter, option->rect, NavHover);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    // save and restore give the caller back its own pen and brush. The rect is shrunk by one pixel
    // at the right and bottom because a one-pixel outline of a QRect reaches one pixel past
    // right() and bottom(); shrinking keeps the border inside rect.
    static void drawPanel(QPainter *painter, const QRect &rect, const QColor &fill)
    {
        painter->save();
        painter->fillRect(rect, fill);
        painter->setPen(NavBorder);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

// Program icon for the window and the tray: a small TV set.
QIcon appIcon()
{
    // A 32x32 transparent pixmap: a rounded blue body, a light screen inside it and a two-line
    // stand below it, all drawn with the same 2-pixel dark pen.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 90), 2));
    p.setBrush(QColor(60, 60, 200));
    p.drawRoundedRect(QRectF(3, 5, 26, 19), 3, 3);
    p.setBrush(QColor(170, 200, 255));
    p.drawRect(QRectF(7, 9, 18, 11));
    p.drawLine(QPointF(11, 28), QPointF(21, 28));
    p.drawLine(QPointF(16, 24), QPointF(16, 28));
    return QIcon(pm);
}

// The value labels of the info panels use a bold 16-pixel font, so their size is given in pixels
// rather than in points.
QLabel *valueLabel(const char *name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    QFont f = label->font();
    f.setPixelSize(16);
    f.setBold(true);
    label->setFont(f);
    return label;
}

// Three states: for example ("Caps:", true) gives "Caps: On", false gives "Caps: Off", and an
// empty optional (state not known) gives "Caps: -".
QString lockText(const char *name, const std::optional<bool> &state)
{
    return QLatin1String(name) +
           (state ? (*state ? QStringLiteral(" On") : QStringLiteral(" Off")) : QStringLiteral(" -"));
}

// Waits until window is hidden, for windows that are not dialogs but are opened modally.
class HideWaiter final : public QObject
{
public:
    // The waiter does not own the loop; the loop must outlive it. eventFilter returns false so the
    // Hide event still reaches the window itself.
    HideWaiter(QWidget *window, QEventLoop *loop) : m_loop(loop) { window->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            m_loop->quit();
        return false;
    }

private:
    QEventLoop *m_loop;
};

// item is both the button's identity and its index into m_navButtons; objectName and caption are C
// strings from the static tables below.
struct NavEntry
{
    TFrmMain::NavItem item;
    const char *objectName;
    const char *caption;
    QStyle::StandardPixmap icon;
};

// Table order is the order of the buttons within each section.
const NavEntry MenuEntries[] = {
    {TFrmMain::NavItem::TelBook, "navTelBook", "++ telefonbook ++", QStyle::SP_FileDialogContentsView},
    {TFrmMain::NavItem::Browser, "navBrowser", "++ browser ++", QStyle::SP_DriveNetIcon},
    {TFrmMain::NavItem::Timer, "navTimer", "++ timer ++", QStyle::SP_FileDialogDetailedView},
    {TFrmMain::NavItem::Zap, "navZap", "++ zap ++", QStyle::SP_MediaPlay},
    {TFrmMain::NavItem::Ftp, "navFtp", "++ ftp ++", QStyle::SP_ArrowDown},
    {TFrmMain::NavItem::Mail, "navMail", "++ Mail ++", QStyle::SP_FileIcon},
    {TFrmMain::NavItem::Sms, "navSms", "++ SMS ++", QStyle::SP_MessageBoxInformation},
};
const NavEntry SystemEntries[] = {
    {TFrmMain::NavItem::Config, "navConfig", "++ Config ++", QStyle::SP_FileDialogListView},
    {TFrmMain::NavItem::Game, "navGame", "++ Game ++", QStyle::SP_DialogYesButton},
    {TFrmMain::NavItem::Log, "navLog", "++ Log ++", QStyle::SP_FileDialogInfoView},
    {TFrmMain::NavItem::About, "navAbout", "++ About ++", QStyle::SP_MessageBoxQuestion},
};

} // namespace

// m_settings is bound through m_deps after m_deps has been moved in, so this depends on m_deps
// being initialised before m_settings, and deps.settings must not be null.
TFrmMain::TFrmMain(MainWindowDeps deps, QWidget *parent)
    : QMainWindow(parent), m_deps(std::move(deps)), m_settings(*m_deps.settings), m_outlook(nullptr)
{
    setObjectName(QStringLiteral("FrmMain"));
    // The controls must exist before FormCreate, because starting the call monitor can lead to the
    // value labels being written.
    buildControls();
    FormCreate();
}

TFrmMain::~TFrmMain()
{
    // The balloon is a top-level window of its own, not a child.
    delete MssgHint;
}

void TFrmMain::buildControls()
{
    // The window flags keep only a title bar, system menu, minimise and close boxes, so there is
    // no maximise button; setFixedSize below also blocks resizing.
    setWindowTitle(QStringLiteral("++ Boxvisor beta 2.22 ++  Betaversion"));
    setWindowIcon(appIcon());
    // Single border with the system menu and the minimise box only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(219, 219, 219));
    setPalette(pal);
    setAutoFillBackground(true);

    auto *central = new QWidget(this);
    auto *outer = new QHBoxLayout(central);
    outer->setContentsMargins(0, 0, 6, 0);
    outer->setSpacing(8);
    outer->addWidget(buildNavigationBar());

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 6, 0, 4);
    right->setSpacing(6);

    // Builds a titled group box with one caption/value row per pair. The value labels, created on
    // central, are reparented into the box, and column 1 stretches so the values take the spare
    // width.
    auto pairGroup = [central](const char *name, const QString &title,
                               std::initializer_list<std::pair<QString, QLabel *>> pairs) {
        auto *box = new QGroupBox(title, central);
        box->setObjectName(QLatin1String(name));
        auto *grid = new QGridLayout(box);
        grid->setColumnStretch(1, 1);
        grid->setVerticalSpacing(6);
        int row = 0;
        for (const auto &[caption, value] : pairs) {
            value->setParent(box);
            grid->addWidget(new QLabel(caption, box), row, 0);
            grid->addWidget(value, row, 1);
            ++row;
        }
        return box;
    };

    // These six labels are the targets of the setLabel, setUnreadMails, setReminder and related
    // functions handed out by callView and watchView.
    lblrufnummer = valueLabel("lblrufnummer", Waiting, central);
    lblTime = valueLabel("lblTime", NoValue, central);
    lblMsn = valueLabel("lblMsn", NoValue, central);
    right->addWidget(pairGroup("grpCapiInfo", QStringLiteral("Capi Info ... "),
                               {{QStringLiteral("Call :"), lblrufnummer},
                                {QStringLiteral("Time :"), lblTime},
                                {QStringLiteral("MSN :"), lblMsn}}));

    lblUnreadMails = valueLabel("lblUnreadMails", NoValue, central);
    lblReminder = valueLabel("lblReminder", NoValue, central);
    lblUnreadMailTime = valueLabel("lblUnreadMailTime", NoValue, central);
    right->addWidget(pairGroup("grpOutlookInfo", QStringLiteral("Outlook Info ... "),
                               {{QStringLiteral("Unread Mails :"), lblUnreadMails},
                                {QStringLiteral("Last Reminder :"), lblReminder},
                                {QStringLiteral("Time :"), lblUnreadMailTime}}));

    // Button1 and Button2 are hidden by FormActivate; the exit button is icon-only at a fixed
    // 40x34 size, with its purpose in the tooltip.
    auto *buttons = new QHBoxLayout;
    Button1 = new QPushButton(QStringLiteral("count Inbox"), central);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("Timer Mail"), central);
    Button2->setObjectName(QStringLiteral("Button2"));
    LMDOfficeButton1 = new QPushButton(central);
    LMDOfficeButton1->setObjectName(QStringLiteral("LMDOfficeButton1"));
    LMDOfficeButton1->setIconSize(QSize(24, 24));
    LMDOfficeButton1->setIcon(
        standardIconAt(this, QStyle::SP_DialogCloseButton, LMDOfficeButton1->iconSize()));
    LMDOfficeButton1->setFixedSize(40, 34);
    LMDOfficeButton1->setToolTip(QStringLiteral("Exit Program"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addStretch();
    buttons->addWidget(LMDOfficeButton1);
    right->addStretch();
    right->addLayout(buttons);

    // The import bar stays hidden until importProgress().start shows it, and importProgress().hide
    // hides it again.
    pb1 = new SegmentedProgressBar(central);
    pb1->setObjectName(QStringLiteral("pb1"));
    pb1->setFormat(QStringLiteral("Read Outlook Contacts ..."));
    pb1->setTextVisible(true);
    pb1->setAlignment(Qt::AlignCenter);
    QFont bold = pb1->font();
    bold.setBold(true);
    pb1->setFont(bold);
    pb1->hide();
    right->addWidget(pb1);
    outer->addLayout(right, 1);
    setCentralWidget(central);

    // The clock label takes the stretch; the three lock labels are permanent widgets, placed at
    // the right end of the status bar.
    m_clock = new QLabel(this);
    m_num = new QLabel(this);
    m_scroll = new QLabel(this);
    m_caps = new QLabel(this);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(m_clock, 1);
    for (QLabel *l : {m_num, m_scroll, m_caps})
        statusBar()->addPermanentWidget(l);
    // A one-second tick refreshes the clock and the lock states; the direct call below fills them
    // in before the first tick.
    m_clockTimer = new QTimer(this);
    connect(m_clockTimer, &QTimer::timeout, this, &TFrmMain::updateStatusBar);
    m_clockTimer->start(1000);
    updateStatusBar();

    // Timer1 gets its interval in FormActivate from EdtTime and may be changed later through
    // callView; each tick runs Timer1Timer inside runGuarded, like the other user-facing handlers.
    Timer1 = new PeriodicTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &PeriodicTimer::timeout, this, [this] { runGuarded(this, [this] { Timer1Timer(); }); });
    TimerMsgOutlook = new PeriodicTimer(this);
    TimerMsgOutlook->setObjectName(QStringLiteral("TimerMsgOutlook"));
    // The watch timer starts at 20000 ms (20 s); watchView can change the interval and switch the
    // timer on or off.
    TimerMsgOutlook->setInterval(20000);
    connect(TimerMsgOutlook, &PeriodicTimer::timeout, this, &TFrmMain::mailWaitElapsed);
    connect(Button1, &QPushButton::clicked, this, &TFrmMain::countInboxClicked);
    connect(Button2, &QPushButton::clicked, this, &TFrmMain::timerMailClicked);

    // The balloon has no parent, so it is a top-level window of its own and is deleted by hand in
    // the destructor.
    MssgHint = new TMssgHint(nullptr);
    MssgHint->setObjectName(QStringLiteral("MssgHint"));
    Tray = new QSystemTrayIcon(appIcon(), this);
    Tray->setObjectName(QStringLiteral("Tray"));
    Tray->setToolTip(QStringLiteral("Boxvisor"));
    // Only a single click or a double click restores the window; other activation reasons, such as
    // the context menu, are ignored.
    connect(Tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            runGuarded(this, [this] { TrayClick(); });
    });
    connect(LMDOfficeButton1, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { exitClicked(); }); });

    // Fixed at 515x426 and centred on the screen's available area: for an available area of
    // 1920x1040 at the origin, the centre (959,519) minus the window's rect centre (257,212)
    // places the window at (702,307).
    setFixedSize(515, 426);
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

QWidget *TFrmMain::buildNavigationBar()
{
    // The bar has a fixed width of 132 pixels; its two pages are added by addSection below.
    ButtonBar = new QToolBox(this);
    ButtonBar->setObjectName(QStringLiteral("ButtonBar"));
    ButtonBar->setFixedWidth(132);
    // Colours through the palette and two drawing overrides rather than a style sheet, which
    // would keep matched rules in memory for every widget of the bar.
    QPalette pal = ButtonBar->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        pal.setColor(role, NavBackground);
    pal.setColor(QPalette::ButtonText, Qt::white);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, NavDisabledText);
    ButtonBar->setPalette(pal);
    ButtonBar->setAutoFillBackground(true);
    // Parented to the window, created after the bar: deleted only once the bar is gone.
    auto *navStyle = new NavBarStyle;
    navStyle->setParent(this);
    // The button list holds 11 slots (7 menu entries plus 4 system entries) and is indexed by the
    // NavItem's integer value, so every NavItem used in the tables must be below that count for
    // the store in addSection and navButton to work.
    m_navButtons.resize(std::size(MenuEntries) + std::size(SystemEntries));
    // Generic over both entry arrays; each entry becomes an auto-raised tool button with its icon
    // above its text. Each button shares navStyle and opens its item on click.
    auto addSection = [this, navStyle](const QString &title, const auto &entries) {
        auto *page = new QWidget;
        page->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(0);
        for (const NavEntry &e : entries) {
            auto *button = new QToolButton(page);
            button->setObjectName(QLatin1String(e.objectName));
            button->setText(QString::fromUtf8(e.caption));
            button->setIconSize(QSize(20, 20));
            button->setIcon(standardIconAt(this, e.icon, button->iconSize()));
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setAutoRaise(true);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            button->setStyle(navStyle);
            const NavItem item = e.item;
            connect(button, &QToolButton::clicked, this,
                    [this, item] { runGuarded(this, [&] { openNavItem(item); }); });
            m_navButtons[size_t(item)] = button;
            layout->addWidget(button);
        }
        layout->addStretch();
        // QToolBox::addItem places the page inside a scroll area, which is why the page's
        // grandparent is looked up below.
        ButtonBar->addItem(page, title);
        // The bar is as wide as its captions; only a short screen may need to scroll it.
        if (auto *area = qobject_cast<QScrollArea *>(
                page->parentWidget() ? page->parentWidget()->parentWidget() : nullptr)) {
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            area->setFrameShape(QFrame::NoFrame);
        }
    };
    addSection(QStringLiteral("Menü"), MenuEntries);
    addSection(QStringLiteral("System"), SystemEntries);
    // The section tabs are the bar's own buttons (not tool buttons): bold captions, flat dark shape.
    for (QAbstractButton *tab : ButtonBar->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
        // Tool buttons are skipped; the remaining direct child buttons are the section tabs.
        if (qobject_cast<QToolButton *>(tab))
            continue;
        QFont bold = tab->font();
        bold.setBold(true);
        tab->setFont(bold);
        tab->setStyle(navStyle);
    }
    return ButtonBar;
}

void TFrmMain::FormCreate()
{
    // Any change away from the active application state (inactive, hidden or suspended) puts the
    // program into the tray through AppDeactivate.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            runGuarded(this, [this] { AppDeactivate(); });
    });
    if (m_deps.startCallMonitor)
        runGuarded(this, m_deps.startCallMonitor);
}

// Without a start context the run never counts as started.
bool TFrmMain::started() const
{
    return m_deps.start && m_deps.start->started();
}

void TFrmMain::attachWindows(MainWindowLinks links)
{
    m_links = std::move(links);
}

// at() throws std::out_of_range for an index beyond the 11 slots instead of reading past the list.
QAbstractButton *TFrmMain::navButton(NavItem item) const
{
    return m_navButtons.at(size_t(item));
}

void TFrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The first appearance counts as an activation even where the window manager does not
    // give the new window the focus.
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_activationPending = true;
    }
}

void TFrmMain::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    // The start-up may block for a while (a contacts import); it waits until the window has
    // been drawn once, so the user sees the window and its progress bar meanwhile.
    if (!m_painted) {
        m_painted = true;
        // Deferred with a zero timer so this paint finishes and control returns to the event loop
        // before the start-up, which may block, begins.
        if (m_activationPending)
            QTimer::singleShot(0, this, [this] { activationReached(); });
    }
}

// Does nothing if the run has already started, if FormActivate is still on the stack, or if the
// window has not been left since the last attempt. The flag is cleared before the attempt, so an
// attempt that fails waits for the user to leave and return before another one.
void TFrmMain::activationReached()
{
    m_activationPending = false;
    if (started() || m_inFormActivate || !m_activationArmed)
        return;
    m_activationArmed = false;
    runGuarded(this, [this] { FormActivate(); });
}

// Activation handling is skipped while FormActivate runs, because error boxes shown from there
// change the activation.
void TFrmMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || m_inFormActivate)
        return;
    // An activation before the first paint only sets a pending flag. For example, if the window is
    // activated and then painted, paintEvent finds m_activationPending set and posts
    // activationReached.
    if (isActiveWindow()) {
        if (m_painted)
            activationReached();
        else
            m_activationPending = true;
    } else if (!qobject_cast<QMessageBox *>(QApplication::activeWindow())) {
        // Leaving the window for anything but our own error box: the next return is an activation
        // that retries an unfinished start-up. The error box's own coming and going is not.
        m_activationArmed = true;
    }
}

// A missing file shows a message, ends the program and returns normally. A file that exists but
// cannot be opened throws FileError, which leaves FormActivate before the settings are loaded.
void TFrmMain::loadGatewayList()
{
    QFile file(GatewayListFile);
    if (!file.exists()) {
        showMessageBox(this, QStringLiteral("Die Datei -> SMSProvider.txt <- wurde nicht gefunden ... "));
        m_terminating = true;
        if (m_deps.terminate)
            m_deps.terminate();
        return;
    }
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2")
                            .arg(QDir::current().absoluteFilePath(GatewayListFile), file.errorString()));
    // Line ends may be LF or CRLF. For example, "a;b\r\nc;d\r\n" splits into "a;b\r", "c;d\r" and
    // "", and the code below turns that into the two lines "a;b" and "c;d". An empty file gives an
    // empty list.
    QStringList lines = decodeUtf8OrCp1252(file.readAll()).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // A final line break ends the last line; it does not start an empty one.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    m_settings.setGatewayList(lines);
}

// The scope guard clears m_inFormActivate even when a step throws, so a later activation can try
// again. Steps that already ran, such as the loaded gateway list, stay in effect.
void TFrmMain::FormActivate()
{
    if (started() || m_inFormActivate)
        return;
    m_inFormActivate = true;
    const auto done = qScopeGuard([this] { m_inFormActivate = false; });

    if (m_links.hideMailButtons)
        m_links.hideMailButtons();
    Button1->hide();
    Button2->hide();

    loadGatewayList();

    // m_settingsLoaded is set only after the load has returned, so if reading the file throws,
    // SaveIni still refuses to write the defaults over it.
    m_settings.load(loadSettings(m_deps.iniPath));
    m_settingsLoaded = true;

    // The source is chosen once, from the settings of the first run.
    if (!m_outlook && m_deps.makeOutlook)
        m_outlook = m_deps.makeOutlook(m_settings.values());
    if (!m_outlook)
        m_outlook = std::make_unique<NoOutlook>();
    // With a source: connect if either watch option is on, then either import contacts or turn off
    // the mail filter and the telephone book button. Without one, both watch options are turned
    // off. The Off flags are then passed to the config dialog if it already exists.
    if (m_outlook->isInstalled()) {
        if (m_settings.values().chkWatchMail || m_settings.values().chkWatchReminder)
            ConectOutlook();
        if (m_settings.values().UseOLContcts) {
            if (m_links.importContacts)
                m_links.importContacts();
        } else {
            m_settings.set(&ConfigSettings::ChkeMaiFilter, false);
            m_mailFilterOff = true;
            navButton(NavItem::TelBook)->setEnabled(false);
        }
    } else {
        m_settings.set(&ConfigSettings::chkWatchMail, false);
        m_settings.set(&ConfigSettings::chkWatchReminder, false);
        m_watchOptionsOff = true;
    }
    showOfferedOptions();

    log().add(QStringLiteral("Application start ...  "));

    // Timer1 takes its interval from the settings, which have only just been loaded.
    Timer1->setInterval(m_settings.values().EdtTime.intervalMs());
    // The caller and the mail count of a run start empty; the program clears them when told.
    if (m_deps.start)
        m_deps.start->setStarted(true);
    qCInfo(lcApp) << "start-up done";
}

void TFrmMain::SaveIni()
{
    // Before the file was read the settings hold only the defaults; writing them would replace
    // the user's settings.
    if (!m_settingsLoaded)
        return;
    // A file that was only read stays as it is, bytes and time alike.
    if (!m_settings.unsaved() && QFileInfo::exists(m_deps.iniPath))
        return;
    // saveSettings may throw, in which case markSaved is skipped and the settings still count as
    // unsaved.
    saveSettings(m_deps.iniPath, m_settings.values());
    m_settings.markSaved();
}

// If SaveIni throws, the exception leaves this method before the window is minimised or the
// program ends, so the program stays open.
void TFrmMain::exitClicked()
{
    SaveIni();
    showMinimized();
    m_terminating = true;
    if (m_deps.terminate)
        m_deps.terminate();
}

// Once termination has begun the close is accepted at once, so a close that comes from terminate
// itself does not save a second time.
void TFrmMain::closeEvent(QCloseEvent *event)
{
    if (m_terminating) {
        event->accept();
        return;
    }
    showMinimized();
    if (!runGuarded(this, [this] { SaveIni(); })) {
        // The program stays open; bring the window back so the user sees it did.
        showNormal();
        event->ignore();
        return;
    }
    event->accept();
    m_terminating = true;
    // The other windows may still be open (the log is not modal); the main window ends them all.
    if (m_deps.terminate)
        m_deps.terminate();
}

// Runs on every change away from the active state, so the tray icon is shown each time the user
// switches to another program.
void TFrmMain::AppDeactivate()
{
    Tray->show();
    m_trayActive = true;
    // Without a notification area the taskbar button is the only way back to the window.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        setSkipTaskbar(this, true);
}

// Reverses AppDeactivate: the tray icon is hidden, the taskbar button comes back and the window is
// restored and activated.
void TFrmMain::TrayClick()
{
    Tray->hide();
    m_trayActive = false;
    setSkipTaskbar(this, false);
    showNormal();
    activateWindow();
}

// With no handler registered, the timer ticks do nothing.
void TFrmMain::Timer1Timer()
{
    if (m_messageTimerHandler)
        m_messageTimerHandler();
}

// Each setter replaces any handler registered before; there is only one handler per event.
void TFrmMain::setIncomingCallHandler(std::function<void(const QString &, const QString &, int)> handler)
{
    m_incomingCallHandler = std::move(handler);
}

void TFrmMain::setMessageTimerHandler(std::function<void()> handler)
{
    m_messageTimerHandler = std::move(handler);
}

void TFrmMain::setConectOutlookHandler(std::function<void()> handler)
{
    m_conectOutlookHandler = std::move(handler);
}

// Forwards the calling number, the called number and the cip value unchanged; calls are dropped
// while no handler is set.
void TFrmMain::CapiMonitor1IncomingCall(const QString &calling, const QString &called, int cip)
{
    if (m_incomingCallHandler)
        m_incomingCallHandler(calling, called, cip);
}

void TFrmMain::ConectOutlook()
{
    if (m_conectOutlookHandler)
        m_conectOutlookHandler();
}

// Ignored before start-up or without an installed source. The mail filter and the telephone book
// stay as FormActivate left them; only the watch options come back.
void TFrmMain::OutlookSourcesChanged()
{
    if (!started() || !m_outlook || !m_outlook->isInstalled())
        return;
    // With nothing configured at start-up the watch options were switched off for the run.
    m_watchOptionsOff = false;
    showOfferedOptions();
    if (m_settings.values().chkWatchMail || m_settings.values().chkWatchReminder)
        ConectOutlook();
}

// The dialog is created on first use, and the offered options are pushed at once, because
// showOfferedOptions does nothing while the dialog does not exist.
TFrmConfig *TFrmMain::configDialog()
{
    if (!m_links.FrmConfig && m_links.makeFrmConfig) {
        m_links.FrmConfig = m_links.makeFrmConfig();
        showOfferedOptions();
    }
    return m_links.FrmConfig;
}

void TFrmMain::showOfferedOptions()
{
    TFrmConfig *config = m_links.FrmConfig;
    if (!config)
        return;
    config->offerOptions(!m_watchOptionsOff, !m_mailFilterOff);
}

// Every function captures this, so the view is only usable while this window exists.
CallView TFrmMain::callView()
{
    CallView view;
    view.setLabel = [this](CallLabel label, const QString &text) {
        switch (label) {
        case CallLabel::lblrufnummer:
            return lblrufnummer->setText(text);
        case CallLabel::lblTime:
            return lblTime->setText(text);
        case CallLabel::lblMsn:
            return lblMsn->setText(text);
        case CallLabel::lblUnreadMails:
            return lblUnreadMails->setText(text);
        case CallLabel::lblUnreadMailTime:
            return lblUnreadMailTime->setText(text);
        }
    };
    // The balloon functions here and in watchView act on the same MssgHint, so a call display and
    // a mail display replace each other.
    view.showBalloon = [this](const QPoint &at, const QString &text) { MssgHint->showAt(at, text); };
    view.hideBalloon = [this] { MssgHint->hideHint(); };
    view.setTimer1Enabled = [this](bool on) { Timer1->setEnabled(on); };
    view.setTimer1Interval = [this](int ms) { Timer1->setInterval(ms); };
    return view;
}

WatchView TFrmMain::watchView()
{
    WatchView view;
    view.setTimerMsgOutlookEnabled = [this](bool on) { TimerMsgOutlook->setEnabled(on); };
    view.setTimerMsgOutlookInterval = [this](int ms) { TimerMsgOutlook->setInterval(ms); };
    view.enableTimer1 = [this] { Timer1->setEnabled(true); };
    view.showBalloon = [this](const QPoint &at, const QString &text) { MssgHint->showAt(at, text); };
    view.setUnreadMails = [this](const QString &t) { lblUnreadMails->setText(t); };
    view.setUnreadMailTime = [this](const QString &t) { lblUnreadMailTime->setText(t); };
    view.setReminder = [this](const QString &t) { lblReminder->setText(t); };
    return view;
}

// Each function captures the bar pointer itself, and start resets the bar to 0 within the new
// range before showing it.
ImportProgress TFrmMain::importProgress()
{
    ImportProgress progress;
    progress.start = [bar = pb1](int maximum) {
        bar->setRange(0, maximum);
        bar->setValue(0);
        bar->show();
    };
    progress.setValue = [bar = pb1](int value) { bar->setValue(value); };
    progress.hide = [bar = pb1] { bar->hide(); };
    return progress;
}

// Besides the labels, only the SMS button is disabled.
void TFrmMain::showCapiMissing()
{
    navButton(NavItem::Sms)->setEnabled(false);
    for (QLabel *label : {lblrufnummer, lblTime, lblMsn})
        label->setText(QStringLiteral("No Capi installed"));
}

// Three ways to open a window: non-modal windows are shown, raised and activated; dialogs run
// through exec; other widgets become application-modal and a local event loop runs until their
// Hide event. The isVisible check keeps the loop from waiting forever on a window that did not
// stay visible after show.
void TFrmMain::showWindow(QWidget *window, bool modal)
{
    if (!window)
        return;
    if (!modal) {
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
    if (auto *dialog = qobject_cast<QDialog *>(window)) {
        dialog->exec();
        return;
    }
    window->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    HideWaiter waiter(window, &loop);
    window->show();
    if (window->isVisible())
        loop.exec();
}

namespace {

// Creates the window through its factory on first use and stores it in the link slot, which is
// passed by reference, so later calls return the same window. The result is null when there is
// neither a window nor a factory.
template <typename W> W *made(W *&window, const std::function<W *()> &make)
{
    if (!window && make)
        window = make();
    return window;
}

} // namespace

// The telephone book, mail and SMS windows are never created here; while their links are null,
// showWindow ignores the click.
QWidget *TFrmMain::navWindow(NavItem item)
{
    switch (item) {
    case NavItem::TelBook:
        return m_links.FrmTelBook;
    case NavItem::Browser:
        return made(m_links.FrmBrowser, m_links.makeFrmBrowser);
    case NavItem::Timer:
        return made(m_links.FrmTimer, m_links.makeFrmTimer);
    case NavItem::Zap:
        return made(m_links.FrmZap, m_links.makeFrmZap);
    case NavItem::Ftp:
        return made(m_links.FrmFtp, m_links.makeFrmFtp);
    case NavItem::Mail:
        return m_links.FrmMail;
    case NavItem::Sms:
        return m_links.FrmSms;
    case NavItem::Config:
        return configDialog();
    case NavItem::Game:
        return made(m_links.SwatForm, m_links.makeSwatForm);
    case NavItem::Log:
        return made(m_links.FrmLog, m_links.makeFrmLog);
    case NavItem::About:
        return made(m_links.FrmAbout, m_links.makeFrmAbout);
    }
    return nullptr;
}

void TFrmMain::openNavItem(NavItem item)
{
    // Every window but the log is modal.
    showWindow(navWindow(item), item != NavItem::Log);
}

// Returns the text last set by updateStatusBar, so it can be up to one second old.
QString TFrmMain::clockText() const
{
    return m_clock->text();
}

// The clock shows a two-digit day, month and year, then the time with seconds. Each lock state
// that readKeyboardLocks cannot report is shown as "-".
void TFrmMain::updateStatusBar()
{
    m_clock->setText(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yy hh:mm:ss")));
    const KeyboardLocks locks = readKeyboardLocks();
    m_num->setText(lockText("Num:", locks.num));
    m_scroll->setText(lockText("Scroll:", locks.scroll));
    m_caps->setText(lockText("Caps:", locks.caps));
}
