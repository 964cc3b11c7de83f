#pragma once

// The call source page of the configuration dialog, opened from a button beside the MSN field:
// where calls come from (the ISDN card, the router's call monitor or the router's CAPI over
// TCP), the router's address, the ports, the CAPI controller and the mute during a call. Its
// controls are bound to the live settings like the dialog's own; the program follows them.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class LiveSettings;

class TFrmCallSource final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmCallSource)

public:
    explicit TFrmCallSource(LiveSettings &settings, QWidget *parent = nullptr);
    ~TFrmCallSource() override;

    // Adds the button that opens the page to the cell of besideWidget (the MSN field).
    QPushButton *addOpenButton(QWidget *besideWidget);

private:
    QComboBox *cbCallSource;
    QLineEdit *edtRouterAddress;
    QSpinBox *edtMonitorPort;
    QSpinBox *edtCapiPort;
    QComboBox *cbCapiController;
    QCheckBox *chkMuteDuringCall;
    QPushButton *btnClose;

    void enableFields(int kind);
};
