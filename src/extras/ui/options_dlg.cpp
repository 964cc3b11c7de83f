/*
 * Lays out the options dialog: two sliders and a line edit in a grid above OK and Cancel, with OK
 * as the default button so Enter accepts. The dialog holds no game logic; values and setValues
 * move the controls' raw states in and out, and the caller converts them to game options before
 * and after running it.
 */
#include "extras/ui/options_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "extras/swat_game.h"

namespace {

// Ranges start at 0 with a tick mark every 5: the speed slider, up to 30, shows marks at 0, 5, and
// so on up to 30.
QSlider *slider(const QString &name, int maximum, QWidget *parent)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(0, maximum);
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval(5);
    return s;
}

// Making the control the label's buddy lets the & mnemonic, such as Alt+S for Speed, move the
// focus to it.
QLabel *buddyLabel(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

TOptionsDlg::TOptionsDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OptionsDlg"));
    setWindowTitle(QStringLiteral("Options"));

    SpeedSet = slider(QStringLiteral("SpeedSet"), SwatGame::SpeedMax, this);
    PopulationSet = slider(QStringLiteral("PopulationSet"), SwatGame::PopulationMax, this);
    // The game window's setValues replaces this text before each run.
    GameTimeSet = new QLineEdit(QStringLiteral("150"), this);
    GameTimeSet->setObjectName(QStringLiteral("GameTimeSet"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    auto *grid = new QGridLayout;
    // Each caption spans all three columns above its control, whose row has the words for the low
    // and high ends in columns 0 and 2.
    grid->addWidget(buddyLabel(QStringLiteral("&Speed"), SpeedSet, this), 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Slow"), this), 1, 0);
    grid->addWidget(SpeedSet, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Fast"), this), 1, 2);
    grid->addWidget(buddyLabel(QStringLiteral("&Population"), PopulationSet, this), 2, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Low"), this), 3, 0);
    grid->addWidget(PopulationSet, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("High"), this), 3, 2);
    grid->addWidget(buddyLabel(QStringLiteral("&Game Time"), GameTimeSet, this), 4, 0);
    grid->addWidget(GameTimeSet, 4, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TOptionsDlg::Values TOptionsDlg::values() const
{
    return Values{SpeedSet->value(), PopulationSet->value(), GameTimeSet->text()};
}

void TOptionsDlg::setValues(const Values &values)
{
    // QSlider bounds each value to its range, so a speed of 31, from live time 0, shows as 30.
    SpeedSet->setValue(values.speed);
    PopulationSet->setValue(values.population);
    GameTimeSet->setText(values.gameTime);
}
