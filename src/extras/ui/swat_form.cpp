/*
 * Hosts SwatGame in a fixed-size window: a menu bar above FieldWidget, a child that paints through
 * paintField and hands mouse presses to fieldPressed. A QTimer calls Timer1Timer every 100 ms to
 * advance the game, repaint changed holes, refresh the score labels and stop at time up. The menu
 * handlers keep the actions in step: New disables New and Options and enables Stop, Stop reverses
 * that, and Pause switches its caption, Stop and the timer. Once FormActivate has run, an
 * application-wide event filter turns minimising and restoring into Pause1Click calls.
 */
#include "extras/ui/swat_form.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "widgets/error_box.h"
#include "common/error.h"
#include "extras/ui/options_dlg.h"

namespace {

const QColor Silver(0xC0, 0xC0, 0xC0);
// One game tick, so the default game time of 150 ticks lasts 15 seconds.
constexpr int TickMs = 100;
// The board spans x 10 to 317 and y 300 to 425 of the field; captions are painted and values are
// labels on the same rows.
const QRect ScoreBoard(10, 300, 307, 125);
const QRect GameOverPicture(58, 118, 210, 64);
const QColor ScoreColor(0xF0, 0xD0, 0x40);

// The hammer, upright or swung down; the hot spot is the middle of its head.
QCursor hammerCursor(bool down)
{
    // The origin is moved to (12, 8), the cursor's hot spot, and the head is drawn centred on it,
    // so the rotation swings the handle around the point that hits.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(12, 8);
    painter.rotate(down ? -60 : -20);
    painter.setPen(QPen(QColor(0x60, 0x38, 0x10), 1));
    painter.setBrush(QColor(0xB0, 0x70, 0x30));
    painter.drawRoundedRect(QRectF(-2, 2, 4, 22), 1.5, 1.5);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(0x70, 0x70, 0x78));
    painter.drawRoundedRect(QRectF(-9, -5, 18, 8), 2, 2);
    painter.end();
    return QCursor(pixmap, 12, 8);
}

QImage loadPicture(const QString &path)
{
    // QImage::load picks the format itself; a missing file and an undecodable one give the same
    // message, with the path in native separators.
    QImage image;
    if (!image.load(path))
        throw FileError(QStringLiteral("Cannot open file \"%1\". The file is missing or is not a picture.")
                            .arg(QDir::toNativeSeparators(path)));
    return image;
}

} // namespace

// The playing field below the menu: the holes, the game-over picture and the score board.
class TSwatForm::FieldWidget final : public QWidget
{
public:
    explicit FieldWidget(TSwatForm &form) : QWidget(&form), m_form(form)
    {
        setObjectName(QStringLiteral("Field"));
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Silver);
        setPalette(p);
        setFixedSize(327, 459 - 22);
    }

    QCursor malet = hammerCursor(false);
    QCursor maletDown = hammerCursor(true);

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_form.paintField(painter);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // The cursor swings down on every press, even while the game is over or paused; the press
        // position is in field coordinates, the same as the holes'.
        setCursor(maletDown);
        m_form.fieldPressed(event->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent *) override { setCursor(malet); }

private:
    TSwatForm &m_form;
};

TSwatForm::TSwatForm(const QString &startDir, TOptionsDlg &options, QWidget *parent)
    : QDialog(parent),
      m_startDir(startDir),
      m_options(options),
      m_runDialog([](QDialog &dialog) { return dialog.exec(); }),
      m_game([this](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(m_engine); })
{
    setObjectName(QStringLiteral("SwatForm"));
    setWindowTitle(QStringLiteral("Play with your Dreambox ;-)"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    MainMenu1 = new QMenuBar(this);
    Game1 = MainMenu1->addMenu(QStringLiteral("&Game"));
    New1 = Game1->addAction(QStringLiteral("&New"));
    Options1 = Game1->addAction(QStringLiteral("&Options..."));
    Stop1 = Game1->addAction(QStringLiteral("&Stop"));
    Stop1->setEnabled(false);
    Pause1 = MainMenu1->addAction(QStringLiteral("&Pause"));
    for (auto [action, name] : {std::pair{New1, "New1"}, {Options1, "Options1"}, {Stop1, "Stop1"}, {Pause1, "Pause1"}})
        action->setObjectName(QLatin1String(name));

    auto *field = new FieldWidget(*this);
    Field = field;
    // Value labels sit 150 pixels right of the board's left edge, in the caption rows 22 pixels
    // apart; as children of the field they lie above the painted board.
    const auto label = [this, field](const char *name, const char *text, int row) {
        auto *l = new QLabel(QString::fromLatin1(text), field);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(ScoreBoard.left() + 150, ScoreBoard.top() + 8 + row * 22, 120, 20);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont font = l->font();
        font.setBold(true);
        l->setFont(font);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, ScoreColor);
        l->setPalette(p);
        return l;
    };
    TimeLabel = label("TimeLabel", "00", 0);
    HitsLabel = label("HitsLabel", "0", 1);
    MissLabel = label("MissLabel", "0", 2);
    EscapedLabel = label("EscapedLabel", "0", 3);
    ScoreLabel = label("ScoreLabel", "0", 4);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(TickMs);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MainMenu1);
    layout->addWidget(Field);
    setFixedSize(327, 459);

    connect(New1, &QAction::triggered, this, &TSwatForm::New1Click);
    connect(Options1, &QAction::triggered, this, &TSwatForm::Options1Click);
    connect(Stop1, &QAction::triggered, this, &TSwatForm::Stop1Click);
    connect(Pause1, &QAction::triggered, this, &TSwatForm::Pause1Click);
    connect(Timer1, &QTimer::timeout, this, &TSwatForm::Timer1Timer);
}

TSwatForm::~TSwatForm()
{
    if (m_watching)
        qApp->removeEventFilter(this);
}

void TSwatForm::setRandomSource(SwatGame::RandomSource random)
{
    m_ownRandom = false;
    m_game.setRandomSource(std::move(random));
}

void TSwatForm::FormActivate()
{
    auto *field = static_cast<FieldWidget *>(Field);
    field->setCursor(field->malet);
    if (m_ownRandom)
        m_engine.seed(static_cast<std::mt19937::result_type>(QDateTime::currentMSecsSinceEpoch()));
    m_live = loadPicture(m_startDir + QStringLiteral("/Logos/Live.bmp"));
    m_dead = loadPicture(m_startDir + QStringLiteral("/Logos/Dead.bmp"));
    // reset brings back the defaults and a game-over state; it runs only when both pictures
    // loaded.
    m_game.reset();
    watchProgramState();
    Field->update();
}

void TSwatForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Opening the window sets the game up afresh; coming back to the front after the options
    // dialog does not, so the options chosen there are kept.
    if (!event->spontaneous())
        runGuarded(this, [this] { FormActivate(); });
}

void TSwatForm::watchProgramState()
{
    // The flag keeps the filter from being installed twice when the window is opened again, and
    // tells the destructor to remove it.
    if (m_watching)
        return;
    m_watching = true;
    qApp->installEventFilter(this);
}

bool TSwatForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->isWindow()) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        const bool minimized = static_cast<QWidget *>(watched)->isMinimized();
        // Several windows of the program change state together; the program counts once.
        if (minimized && !m_programMinimized) {
            m_programMinimized = true;
            ApplicationMinimize();
        } else if (!minimized && m_programMinimized && (change->oldState() & Qt::WindowMinimized)) {
            m_programMinimized = false;
            ApplicationRestore();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TSwatForm::ApplicationMinimize()
{
    // Pause1Click toggles, so minimising pauses a running game and restoring continues it; with
    // the game over togglePause refuses and nothing happens.
    Pause1Click();
}

void TSwatForm::ApplicationRestore()
{
    Pause1Click();
}

void TSwatForm::New1Click()
{
    Timer1->start();
    if (m_game.paused())
        Pause1->setText(QStringLiteral("&Pause"));
    m_game.newGame();
    New1->setEnabled(false);
    Options1->setEnabled(false);
    Stop1->setEnabled(true);
    Field->update();
}

void TSwatForm::Stop1Click()
{
    Timer1->stop();
    // stop sets the tick to the game time, so remaining() is 0 and the game-over picture shows on
    // the repaint.
    m_game.stop();
    New1->setEnabled(true);
    Options1->setEnabled(true);
    Stop1->setEnabled(false);
    Pause1->setText(QStringLiteral("&Pause"));
    Field->update();
}

void TSwatForm::Pause1Click()
{
    if (!m_game.togglePause())
        return;
    if (m_game.paused()) {
        Pause1->setText(QStringLiteral("&Continue"));
        // While paused, Stop is disabled too and New stays disabled from New1Click, so Continue is
        // the only way on.
        Stop1->setEnabled(false);
        Timer1->stop();
    } else {
        Pause1->setText(QStringLiteral("&Pause"));
        Stop1->setEnabled(true);
        Timer1->start();
    }
}

void TSwatForm::Options1Click()
{
    // The game's values go into the dialog first: live time 10 gives speed 21, and
    // liveTimeForSpeed turns 21 back into 10.
    m_options.setValues(TOptionsDlg::Values{SwatGame::speedForLiveTime(m_game.liveTime()), m_game.population(),
                                            QString::number(m_game.gameTime())});
    // Cancel or closing the dialog leaves every option as it was.
    if (m_runDialog(m_options) != QDialog::Accepted)
        return;
    const TOptionsDlg::Values chosen = m_options.values();
    m_game.setLiveTime(SwatGame::liveTimeForSpeed(chosen.speed));
    m_game.setPopulation(chosen.population);
    // Live time and population are set first, outside runGuarded; clampGameTime turns 0 into 150
    // and 20000 into 9999.
    runGuarded(this, [this, &chosen] { m_game.setGameTime(SwatGame::clampGameTime(strToInt(chosen.gameTime))); });
}

void TSwatForm::Timer1Timer()
{
    const SwatGame::TickResult result = m_game.advance();
    // The field is repainted only when a critter appeared or a picture went; the labels change on
    // each tick because the remaining time does.
    if (result.placed >= 0 || !result.cleared.isEmpty())
        Field->update();
    updateLabels();
    if (result.timeUp)
        Stop1Click();
}

void TSwatForm::fieldPressed(QPoint at)
{
    // The live picture's size is the hit box; clicks while the game is over or paused change no
    // label.
    const SwatGame::PressResult result = m_game.press(at, m_live.size());
    if (!result.counted)
        return;
    if (!result.hits.isEmpty())
        Field->update();
    updateLabels();
}

void TSwatForm::updateLabels()
{
    TimeLabel->setText(QString::number(m_game.remaining()));
    HitsLabel->setText(QString::number(m_game.hits()));
    MissLabel->setText(QString::number(m_game.misses()));
    EscapedLabel->setText(QString::number(m_game.escaped()));
    ScoreLabel->setText(QString::number(m_game.score()));
}

void TSwatForm::paintField(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The holes, dark and sunk into the field.
    for (int i = 0; i < SwatGame::HoleCount; ++i) {
        const QPoint corner = SwatGame::holePosition(i);
        // Without a loaded picture a 64x64 box is used; the hole is an ellipse over the box's
        // bottom third, for the first hole at (10, 52) with size 64x21.
        const QSize size = m_live.isNull() ? QSize(64, 64) : m_live.size();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x50, 0x40, 0x30));
        painter.drawEllipse(QRect(corner.x(), corner.y() + size.height() * 2 / 3, size.width(), size.height() / 3));
    }
    // Drawn after all holes so critters cover them; hit ones use the dead picture until their time
    // runs out.
    for (int i = 0; i < SwatGame::HoleCount; ++i) {
        const SwatGame::Hole &hole = m_game.holes()[static_cast<size_t>(i)];
        if (hole.time != 0)
            painter.drawImage(SwatGame::holePosition(i), hole.dead ? m_dead : m_live);
    }

    // The score board.
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
    painter.setBrush(QColor(0x20, 0x30, 0x50));
    painter.drawRoundedRect(ScoreBoard, 8, 8);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(ScoreColor);
    const char *const captions[] = {"Time", "Hits", "Misses", "Escaped", "Score"};
    for (int row = 0; row < 5; ++row)
        painter.drawText(QRect(ScoreBoard.left() + 16, ScoreBoard.top() + 8 + row * 22, 120, 20),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(captions[row]));

    if (m_game.gameOver()) {
        painter.setPen(QPen(Qt::black, 2));
        painter.setBrush(QColor(0xB0, 0x10, 0x10));
        painter.drawRoundedRect(GameOverPicture, 12, 12);
        QFont big = font;
        big.setPointSize(font.pointSize() * 2);
        painter.setFont(big);
        painter.setPen(Qt::white);
        painter.drawText(GameOverPicture, Qt::AlignCenter, QStringLiteral("GAME OVER"));
    }
}
