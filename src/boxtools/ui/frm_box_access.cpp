/*
 * Builds the box access dialog: user, password and firmware fields and a close button. User and
 * firmware are bound to the live settings through bindSetting, which reads a field with one
 * callable and writes it with the other. The password never goes through the settings: hideEvent
 * hands it to OnPassword and empties the field. addOpenButton places the button that opens the
 * dialog beside another field.
 */
#include "boxtools/ui/frm_box_access.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/live_settings.h"
#include "widgets/beside_button.h"
#include "widgets/settings_binding.h"

TFrmBoxAccess::TFrmBoxAccess(LiveSettings &settings, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmBoxAccess"));
    setWindowTitle(QStringLiteral("++ Box-Zugang ++"));

    edtBoxUser = new QLineEdit(this);
    edtBoxUser->setObjectName(QStringLiteral("edtBoxUser"));
    // The placeholder shows the FTP user an empty field logs in as.
    edtBoxUser->setPlaceholderText(QStringLiteral("root"));
    edtBoxPassword = new QLineEdit(this);
    edtBoxPassword->setObjectName(QStringLiteral("edtBoxPassword"));
    edtBoxPassword->setEchoMode(QLineEdit::Password);
    // The field is always empty on opening, because hideEvent clears it on every close.
    edtBoxPassword->setPlaceholderText(QStringLiteral("(im Schlüsselbund)"));
    cbBoxFirmware = new QComboBox(this);
    cbBoxFirmware->setObjectName(QStringLiteral("cbBoxFirmware"));
    // In the order of BoxFirmware.
    cbBoxFirmware->addItems({QStringLiteral("2003 (bis Mitte 2004)"), QStringLiteral("2004 und später")});
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));

    auto *form = new QFormLayout;
    form->addRow(
        new QLabel(QStringLiteral("Anmeldung für Web und FTP (leer: Web ohne, FTP als root)"), this));
    form->addRow(QStringLiteral("Benutzer :"), edtBoxUser);
    form->addRow(QStringLiteral("Passwort :"), edtBoxPassword);
    form->addRow(QStringLiteral("Firmware :"), cbBoxFirmware);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(bottom);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    // The user as the log-in sends it; blanks typed around it stay in the field.
    bindSetting(
        edtBoxUser, settings, &ConfigSettings::BoxUser, &QLineEdit::textChanged,
        [](QLineEdit *e) { return e->text().trimmed(); },
        [](QLineEdit *e, const QString &user) { e->setText(user); });
    bindSetting(
        cbBoxFirmware, settings, &ConfigSettings::BoxFirmware, &QComboBox::currentIndexChanged,
        [](QComboBox *c) { return c->currentIndex() == 1 ? 1 : 0; },
        [&settings](QComboBox *c, int firmware) {
            c->setCurrentIndex(firmware == 1 ? 1 : 0);
            // Any other value (a file edited by hand) is the first generation, and saved as such.
            if (firmware != 0 && firmware != 1)
                settings.set(&ConfigSettings::BoxFirmware, 0);
        });
}

TFrmBoxAccess::~TFrmBoxAccess() = default;

QPushButton *TFrmBoxAccess::addOpenButton(QWidget *besideWidget)
{
    // The dialog has a fixed size: the button shares the field's cell instead of a row of its own.
    QPushButton *button = addButtonBeside(besideWidget, QStringLiteral("btnBoxAccess"),
                                          QStringLiteral("Anmeldung und Firmware der Box"));
    // exec() is modal; closing the dialog hides it, which runs hideEvent before exec returns.
    connect(button, &QPushButton::clicked, this, [this] { exec(); });
    return button;
}

void TFrmBoxAccess::hideEvent(QHideEvent *event)
{
    const QString password = edtBoxPassword->text();
    // The field is emptied before the callback, so it starts empty next time even if the callback
    // throws.
    edtBoxPassword->clear();
    // An empty field sends nothing, so closing without typing keeps the password already kept.
    if (!password.isEmpty() && OnPassword)
        OnPassword(password);
    QDialog::hideEvent(event);
}
