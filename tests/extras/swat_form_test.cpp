/*
 * Tests TSwatForm, a timed game in which critters appear in holes on the Field widget and are
 * clicked for hits, misses and score. It covers the menu actions and timer through new, pause,
 * stop and game over; the hammer cursor and scoring; taking values from TOptionsDlg, with checks
 * on the game time; pausing while the main window is minimised; and reporting a missing picture.
 * The fixture writes Live.bmp and Dead.bmp into Logos and builds the form on that folder and a
 * shared TOptionsDlg. It replaces the form's random source with a queue of draws and collects
 * every message text.
 */
#include "extras/ui/swat_form.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

#include "widgets/error_box.h"
#include "extras/ui/options_dlg.h"
#include "support/named_child.h"

namespace {

class SwatFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Logos")));
        // Plain coloured 40×30 bitmaps are enough: the form only needs the two files to load.
        QImage live(40, 30, QImage::Format_RGB32);
        live.fill(Qt::darkYellow);
        QImage dead(40, 30, QImage::Format_RGB32);
        dead.fill(Qt::gray);
        ASSERT_TRUE(live.save(dir.filePath(QStringLiteral("Logos/Live.bmp")), "BMP"));
        ASSERT_TRUE(dead.save(dir.filePath(QStringLiteral("Logos/Dead.bmp")), "BMP"));
        form = std::make_unique<TSwatForm>(dir.path(), options);
        // Each call returns the next queued draw. Once the queue is empty it returns bound - 1 (a
        // bound of 10 gives 9), so ticks without queued draws are still repeatable.
        form->setRandomSource([this](int bound) {
            if (draws.empty())
                return bound - 1;
            const int r = draws.front();
            draws.pop_front();
            return r;
        });
    }

    // Time, hits, misses, escaped and score, in that order, so one list comparison checks all
    // five.
    QStringList labels() const
    {
        return {child<QLabel>(*form, "TimeLabel")->text(), child<QLabel>(*form, "HitsLabel")->text(), child<QLabel>(*form, "MissLabel")->text(),
                child<QLabel>(*form, "EscapedLabel")->text(), child<QLabel>(*form, "ScoreLabel")->text()};
    }

    QTemporaryDir dir;
    TOptionsDlg options;
    std::unique_ptr<TSwatForm> form;
    std::deque<int> draws;
    QStringList messages;
    // Messages land in this list instead of a dialog, so tests can count and read them; the
    // presenter lives as long as the fixture.
    ScopedMessagePresenter presenter{[this](QWidget *, MessageKind, const QString &text) { messages.append(text); }};
};

// Before New, the timer is stopped with a 100 ms interval. While a game runs, New and Options are
// off and Stop is on. Pause turns into Continue, stops the timer and disables Stop until it is
// pressed again.
TEST_F(SwatFormTest, MenuStatesFollowTheGame)
{
    form->show();
    EXPECT_EQ(labels(), (QStringList{"00", "0", "0", "0", "0"}));
    EXPECT_TRUE(child<QAction>(*form, "New1")->isEnabled());
    EXPECT_FALSE(child<QAction>(*form, "Stop1")->isEnabled());
    EXPECT_FALSE(child<QTimer>(*form, "Timer1")->isActive());
    EXPECT_EQ(child<QTimer>(*form, "Timer1")->interval(), 100);

    child<QAction>(*form, "New1")->trigger();
    EXPECT_TRUE(child<QTimer>(*form, "Timer1")->isActive());
    EXPECT_FALSE(child<QAction>(*form, "New1")->isEnabled());
    EXPECT_FALSE(child<QAction>(*form, "Options1")->isEnabled());
    EXPECT_TRUE(child<QAction>(*form, "Stop1")->isEnabled());

    child<QAction>(*form, "Pause1")->trigger();
    EXPECT_EQ(child<QAction>(*form, "Pause1")->text(), QStringLiteral("&Continue"));
    EXPECT_FALSE(child<QAction>(*form, "Stop1")->isEnabled());
    EXPECT_FALSE(child<QTimer>(*form, "Timer1")->isActive());
    child<QAction>(*form, "Pause1")->trigger();
    EXPECT_EQ(child<QAction>(*form, "Pause1")->text(), QStringLiteral("&Pause"));
    EXPECT_TRUE(child<QAction>(*form, "Stop1")->isEnabled());
    EXPECT_TRUE(child<QTimer>(*form, "Timer1")->isActive());

    // One tick, called directly, takes the time shown from the default 150 down to 149, the value
    // checked after Stop.
    form->Timer1Timer();
    child<QAction>(*form, "Stop1")->trigger();
    EXPECT_TRUE(form->game().gameOver());
    EXPECT_FALSE(child<QTimer>(*form, "Timer1")->isActive());
    EXPECT_TRUE(child<QAction>(*form, "New1")->isEnabled() && child<QAction>(*form, "Options1")->isEnabled());
    EXPECT_FALSE(child<QAction>(*form, "Stop1")->isEnabled());
    // The labels keep what the last tick showed.
    EXPECT_EQ(child<QLabel>(*form, "TimeLabel")->text(), QStringLiteral("149"));
    // Pause after the game does nothing.
    child<QAction>(*form, "Pause1")->trigger();
    EXPECT_EQ(child<QAction>(*form, "Pause1")->text(), QStringLiteral("&Pause"));
}

TEST_F(SwatFormTest, ClicksOnTheFieldScoreWithTheHammerDown)
{
    form->show();
    child<QAction>(*form, "New1")->trigger();
    draws = {4};
    form->Timer1Timer(); // a critter in hole 4 at (200, 200)
    const QCursor up = child<QWidget>(*form, "Field")->cursor();
    // Pressing swaps the Field cursor for one with another pixmap, and releasing brings the first
    // back; the pixmaps are compared as images.
    QTest::mousePress(child<QWidget>(*form, "Field"), Qt::LeftButton, {}, QPoint(220, 215));
    EXPECT_NE(child<QWidget>(*form, "Field")->cursor().pixmap().toImage(), up.pixmap().toImage());
    QTest::mouseRelease(child<QWidget>(*form, "Field"), Qt::LeftButton, {}, QPoint(220, 215));
    EXPECT_EQ(child<QWidget>(*form, "Field")->cursor().pixmap().toImage(), up.pixmap().toImage());
    QTest::mouseClick(child<QWidget>(*form, "Field"), Qt::RightButton, {}, QPoint(200, 215)); // the picture's left edge
    // After both clicks the labels show one hit, one miss and a score of 3. The time stays 149
    // because no further tick ran.
    EXPECT_EQ(labels(), (QStringList{"149", "1", "1", "0", "3"}));
}

TEST_F(SwatFormTest, OptionsAreTakenUpToABadGameTime)
{
    form->show();
    QStringList shown;
    // The runner stands in for running the options dialog. It records the speed, population and
    // game time the dialog opened with, then sets new values and accepts.
    form->setDialogRunner([&](QDialog &) {
        shown.append(QString::number(child<QSlider>(options, "SpeedSet")->value()) + u' ' +
                     QString::number(child<QSlider>(options, "PopulationSet")->value()) + u' ' + child<QLineEdit>(options, "GameTimeSet")->text());
        child<QSlider>(options, "SpeedSet")->setValue(30);
        child<QSlider>(options, "PopulationSet")->setValue(3);
        // The letter O makes the game time invalid: the message names the text, the game time
        // stays 150, and speed and population are still taken.
        child<QLineEdit>(options, "GameTimeSet")->setText(QStringLiteral("1O0"));
        return int(QDialog::Accepted);
    });
    child<QAction>(*form, "Options1")->trigger();
    EXPECT_EQ(shown, QStringList{QStringLiteral("21 20 150")});
    // The speed slider set to 30 becomes a live time of 1.
    EXPECT_EQ(form->game().liveTime(), 1);
    EXPECT_EQ(form->game().population(), 3);
    EXPECT_EQ(form->game().gameTime(), 150);
    EXPECT_EQ(messages, QStringList{QStringLiteral("'1O0' is not a valid integer value")});

    const struct
    {
        const char *text;
        int gameTime;
    } times[] = {{"12000", 9999}, {"0", 150}, {"-3", 150}, {" 42 ", 42}};
    for (const auto &t : times) {
        form->setDialogRunner([&](QDialog &) {
            child<QLineEdit>(options, "GameTimeSet")->setText(QString::fromLatin1(t.text));
            return int(QDialog::Accepted);
        });
        child<QAction>(*form, "Options1")->trigger();
        EXPECT_EQ(form->game().gameTime(), t.gameTime) << t.text;
    }
    form->setDialogRunner([&](QDialog &) {
        child<QSlider>(options, "SpeedSet")->setValue(0);
        return int(QDialog::Rejected);
    });
    // A rejected dialog takes nothing, not even the speed of 0 set inside it.
    child<QAction>(*form, "Options1")->trigger();
    EXPECT_EQ(form->game().liveTime(), 1);

    // Opening the window again puts the defaults back.
    form->hide();
    form->show();
    EXPECT_EQ(form->game().liveTime(), 10);
    EXPECT_EQ(form->game().gameTime(), 150);
}

TEST_F(SwatFormTest, MinimisingTheProgramPausesAndRestoringContinues)
{
    QWidget mainWindow;
    mainWindow.show();
    form->show();
    form->hide(); // opened once: from now on the program's state counts
    child<QAction>(*form, "New1")->trigger();
    // Minimising the main window pauses the running game and stops the timer; restoring undoes
    // both.
    mainWindow.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(form->game().paused());
    EXPECT_FALSE(child<QTimer>(*form, "Timer1")->isActive());
    mainWindow.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(form->game().paused());
    EXPECT_TRUE(child<QTimer>(*form, "Timer1")->isActive());

    // After Stop the game is over, so minimising and restoring neither pause it nor start the
    // timer.
    child<QAction>(*form, "Stop1")->trigger();
    mainWindow.setWindowState(Qt::WindowMinimized);
    mainWindow.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(form->game().paused());
    EXPECT_FALSE(child<QTimer>(*form, "Timer1")->isActive());
}

TEST_F(SwatFormTest, MissingPictureIsReportedWhenOpened)
{
    // The file is deleted after the form was built in SetUp. Showing the form must report it in
    // exactly one message, so the pictures are checked when the form opens.
    QFile::remove(dir.filePath(QStringLiteral("Logos/Dead.bmp")));
    form->show();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.at(0).contains(QStringLiteral("Dead.bmp"))) << messages.at(0).toStdString();
}

} // namespace
