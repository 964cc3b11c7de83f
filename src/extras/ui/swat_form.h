#pragma once

// The critter game's window: five holes on a silver field, a hammer cursor, the score board,
// and the Game menu (New, Options..., Stop) with Pause. The rules are SwatGame's; the window
// draws its state, ticks it every 100 ms and passes mouse presses on. Once the window has been
// opened, minimising and restoring the program pause and continue a running game.

#include <QDialog>
#include <QImage>

#include <functional>
#include <memory>
#include <random>

#include "extras/swat_game.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QTimer;
class TOptionsDlg;

class TSwatForm final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSwatForm)

public:
    // Runs the options dialog; the default shows it modally.
    using DialogRunner = std::function<int(QDialog &dialog)>;

    TSwatForm(const QString &startDir, TOptionsDlg &options, QWidget *parent = nullptr);
    ~TSwatForm() override;

    // Tests replace the random source (the window seeds its own from the clock when opened) and
    // the way the options dialog is run.
    void setRandomSource(SwatGame::RandomSource random);
    void setDialogRunner(DialogRunner run) { m_runDialog = std::move(run); }

    const SwatGame &game() const { return m_game; }
    QSize liveSize() const { return m_live.size(); }

    // What opening the window does: holes, cursors, seed, pictures, defaults, pause handler.
    // Throws FileError when a picture cannot be read; the steps after it do not run then.
    void FormActivate();

    void New1Click();
    void Options1Click();
    void Stop1Click();
    void Pause1Click();
    void Timer1Timer();
    // The program was minimised or restored (each toggles the pause, as Pause does).
    void ApplicationMinimize();
    void ApplicationRestore();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMenuBar *MainMenu1;
    QMenu *Game1;
    QAction *New1;
    QAction *Options1;
    QAction *Stop1;
    QAction *Pause1;
    QTimer *Timer1;
    QWidget *Field;
    QLabel *TimeLabel;
    QLabel *HitsLabel;
    QLabel *MissLabel;
    QLabel *EscapedLabel;
    QLabel *ScoreLabel;

    void updateLabels();
    void fieldPressed(QPoint at);
    void paintField(QPainter &painter);
    void watchProgramState();

    QString m_startDir;
    TOptionsDlg &m_options;
    DialogRunner m_runDialog;
    std::mt19937 m_engine;
    bool m_ownRandom = true;
    SwatGame m_game;
    QImage m_live;
    QImage m_dead;
    bool m_watching = false;
    bool m_programMinimized = false;
    class FieldWidget;
};
