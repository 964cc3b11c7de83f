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

namespace {

class SwatFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Logos")));
        QImage live(40, 30, QImage::Format_RGB32);
        live.fill(Qt::darkYellow);
        QImage dead(40, 30, QImage::Format_RGB32);
        dead.fill(Qt::gray);
        ASSERT_TRUE(live.save(dir.filePath(QStringLiteral("Logos/Live.bmp")), "BMP"));
        ASSERT_TRUE(dead.save(dir.filePath(QStringLiteral("Logos/Dead.bmp")), "BMP"));
        form = std::make_unique<TSwatForm>(dir.path(), options);
        form->setRandomSource([this](int bound) {
            if (draws.empty())
                return bound - 1;
            const int r = draws.front();
            draws.pop_front();
            return r;
        });
    }

    QStringList labels() const
    {
        return {form->TimeLabel->text(), form->HitsLabel->text(), form->MissLabel->text(),
                form->EscapedLabel->text(), form->ScoreLabel->text()};
    }

    QTemporaryDir dir;
    TOptionsDlg options;
    std::unique_ptr<TSwatForm> form;
    std::deque<int> draws;
    QStringList messages;
    ScopedMessagePresenter presenter{[this](QWidget *, MessageKind, const QString &text) { messages.append(text); }};
};

TEST_F(SwatFormTest, MenuStatesFollowTheGame)
{
    form->show();
    EXPECT_EQ(labels(), (QStringList{"00", "0", "0", "0", "0"}));
    EXPECT_TRUE(form->New1->isEnabled());
    EXPECT_FALSE(form->Stop1->isEnabled());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 100);

    form->New1->trigger();
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_FALSE(form->New1->isEnabled());
    EXPECT_FALSE(form->Options1->isEnabled());
    EXPECT_TRUE(form->Stop1->isEnabled());

    form->Pause1->trigger();
    EXPECT_EQ(form->Pause1->text(), QStringLiteral("&Continue"));
    EXPECT_FALSE(form->Stop1->isEnabled());
    EXPECT_FALSE(form->Timer1->isActive());
    form->Pause1->trigger();
    EXPECT_EQ(form->Pause1->text(), QStringLiteral("&Pause"));
    EXPECT_TRUE(form->Stop1->isEnabled());
    EXPECT_TRUE(form->Timer1->isActive());

    form->Timer1Timer();
    form->Stop1->trigger();
    EXPECT_TRUE(form->game().gameOver());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_TRUE(form->New1->isEnabled() && form->Options1->isEnabled());
    EXPECT_FALSE(form->Stop1->isEnabled());
    // The labels keep what the last tick showed.
    EXPECT_EQ(form->TimeLabel->text(), QStringLiteral("149"));
    // Pause after the game does nothing.
    form->Pause1->trigger();
    EXPECT_EQ(form->Pause1->text(), QStringLiteral("&Pause"));
}

TEST_F(SwatFormTest, ClicksOnTheFieldScoreWithTheHammerDown)
{
    form->show();
    form->New1->trigger();
    draws = {4};
    form->Timer1Timer(); // a critter in hole 4 at (200, 200)
    const QCursor up = form->Field->cursor();
    QTest::mousePress(form->Field, Qt::LeftButton, {}, QPoint(220, 215));
    EXPECT_NE(form->Field->cursor().pixmap().toImage(), up.pixmap().toImage());
    QTest::mouseRelease(form->Field, Qt::LeftButton, {}, QPoint(220, 215));
    EXPECT_EQ(form->Field->cursor().pixmap().toImage(), up.pixmap().toImage());
    QTest::mouseClick(form->Field, Qt::RightButton, {}, QPoint(200, 215)); // the picture's left edge
    EXPECT_EQ(labels(), (QStringList{"149", "1", "1", "0", "3"}));
}

TEST_F(SwatFormTest, OptionsAreTakenUpToABadGameTime)
{
    form->show();
    QStringList shown;
    form->setDialogRunner([&](QDialog &) {
        shown.append(QString::number(options.SpeedSet->value()) + u' ' +
                     QString::number(options.PopulationSet->value()) + u' ' + options.GameTimeSet->text());
        options.SpeedSet->setValue(30);
        options.PopulationSet->setValue(3);
        options.GameTimeSet->setText(QStringLiteral("1O0"));
        return int(QDialog::Accepted);
    });
    form->Options1->trigger();
    EXPECT_EQ(shown, QStringList{QStringLiteral("21 20 150")});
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
            options.GameTimeSet->setText(QString::fromLatin1(t.text));
            return int(QDialog::Accepted);
        });
        form->Options1->trigger();
        EXPECT_EQ(form->game().gameTime(), t.gameTime) << t.text;
    }
    form->setDialogRunner([&](QDialog &) {
        options.SpeedSet->setValue(0);
        return int(QDialog::Rejected);
    });
    form->Options1->trigger();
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
    form->New1->trigger();
    mainWindow.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(form->game().paused());
    EXPECT_FALSE(form->Timer1->isActive());
    mainWindow.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(form->game().paused());
    EXPECT_TRUE(form->Timer1->isActive());

    form->Stop1->trigger();
    mainWindow.setWindowState(Qt::WindowMinimized);
    mainWindow.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(form->game().paused());
    EXPECT_FALSE(form->Timer1->isActive());
}

TEST_F(SwatFormTest, MissingPictureIsReportedWhenOpened)
{
    QFile::remove(dir.filePath(QStringLiteral("Logos/Dead.bmp")));
    form->show();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.at(0).contains(QStringLiteral("Dead.bmp"))) << messages.at(0).toStdString();
}

} // namespace
