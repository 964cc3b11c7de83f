#pragma once

// The box access page of the configuration dialog, opened from a button beside the box address:
// the box's log-in (user and password), which the web interface of builds since mid-2004 asks
// for and the FTP side always does (an empty user logs in to FTP as "root"), and the firmware
// generation whose zap and volume requests are sent. Its controls are bound to the live settings
// BoxUser (kept trimmed) and BoxFirmware like the dialog's own. A password typed here goes to
// OnPassword when the page closes and the field is emptied again: it never reaches the settings.

#include <QDialog>

#include <functional>


class QComboBox;
class QLineEdit;
class LiveSettings;
class QPushButton;

class TFrmBoxAccess final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmBoxAccess)

public:
    explicit TFrmBoxAccess(LiveSettings &settings, QWidget *parent = nullptr);
    ~TFrmBoxAccess() override;

    // Adds the button that opens the page to the row of the configuration dialog that holds
    // besideWidget (the box address field).
    QPushButton *addOpenButton(QWidget *besideWidget);

    std::function<void(const QString &password)> OnPassword;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QLineEdit *edtBoxUser;
    QLineEdit *edtBoxPassword;
    QComboBox *cbBoxFirmware;
    QPushButton *btnClose;
};
