#pragma once

// The game's options: how fast critters escape, how often they appear, how long a game lasts.

#include <QDialog>

class QLineEdit;
class QPushButton;
class QSlider;

class TOptionsDlg final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TOptionsDlg)

public:
    explicit TOptionsDlg(QWidget *parent = nullptr);

    QSlider *SpeedSet;
    QSlider *PopulationSet;
    QLineEdit *GameTimeSet;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
};
