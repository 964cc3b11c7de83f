#pragma once

// The game's options: how fast critters escape, how often they appear, how long a game lasts.

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QSlider;

class TOptionsDlg final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TOptionsDlg)

public:
    explicit TOptionsDlg(QWidget *parent = nullptr);

    // The values as the controls show them; the game time as typed (the game reads it).
    struct Values
    {
        int speed = 0;
        int population = 0;
        QString gameTime;
    };
    Values values() const;
    void setValues(const Values &values);

private:
    QSlider *SpeedSet;
    QSlider *PopulationSet;
    QLineEdit *GameTimeSet;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
};
