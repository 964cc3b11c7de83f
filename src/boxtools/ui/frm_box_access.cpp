#include "boxtools/ui/frm_box_access.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/settings_file.h"

TFrmBoxAccess::TFrmBoxAccess(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmBoxAccess"));
    setWindowTitle(QStringLiteral("++ Box-Zugang ++"));

    edtBoxUser = new QLineEdit(this);
    edtBoxUser->setObjectName(QStringLiteral("edtBoxUser"));
    edtBoxUser->setPlaceholderText(QStringLiteral("root"));
    edtBoxPassword = new QLineEdit(this);
    edtBoxPassword->setObjectName(QStringLiteral("edtBoxPassword"));
    edtBoxPassword->setEchoMode(QLineEdit::Password);
    edtBoxPassword->setPlaceholderText(QStringLiteral("(im Schlüsselbund)"));
    cbBoxFirmware = new QComboBox(this);
    cbBoxFirmware->setObjectName(QStringLiteral("cbBoxFirmware"));
    // In the order of BoxFirmware.
    cbBoxFirmware->addItems({QStringLiteral("2003 (bis Mitte 2004)"), QStringLiteral("2004 und später")});
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));

    auto *form = new QFormLayout;
    form->addRow(new QLabel(QStringLiteral("Web-Anmeldung (leer: keine)"), this));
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
}

TFrmBoxAccess::~TFrmBoxAccess() = default;

QPushButton *TFrmBoxAccess::addOpenButton(QWidget *besideWidget)
{
    // The dialog has a fixed size: the button shares the field's cell instead of a row of its own.
    QWidget *group = besideWidget->parentWidget();
    auto *cell = new QWidget(group);
    auto *row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    auto *button = new QPushButton(QStringLiteral("..."), cell);
    button->setObjectName(QStringLiteral("btnBoxAccess"));
    button->setToolTip(QStringLiteral("Anmeldung und Firmware der Box"));
    button->setFixedWidth(30);
    if (auto *grid = qobject_cast<QGridLayout *>(group->layout())) {
        const int index = grid->indexOf(besideWidget);
        int r = 0, column = 0, rowSpan = 1, columnSpan = 1;
        if (index >= 0)
            grid->getItemPosition(index, &r, &column, &rowSpan, &columnSpan);
        grid->removeWidget(besideWidget);
        row->addWidget(besideWidget, 1);
        row->addWidget(button);
        grid->addWidget(cell, r, column, rowSpan, columnSpan);
    } else {
        row->addWidget(button);
        if (group->layout())
            group->layout()->addWidget(cell);
    }
    connect(button, &QPushButton::clicked, this, [this] { exec(); });
    return button;
}

void TFrmBoxAccess::loadSettings(const ConfigSettings &s)
{
    edtBoxUser->setText(s.BoxUser);
    cbBoxFirmware->setCurrentIndex(s.BoxFirmware == 1 ? 1 : 0);
}

void TFrmBoxAccess::storeSettings(ConfigSettings &s) const
{
    s.BoxUser = edtBoxUser->text().trimmed();
    s.BoxFirmware = cbBoxFirmware->currentIndex() == 1 ? 1 : 0;
}

QString TFrmBoxAccess::user() const
{
    return edtBoxUser->text().trimmed();
}

BoxFirmware TFrmBoxAccess::firmware() const
{
    return cbBoxFirmware->currentIndex() == 1 ? BoxFirmware::Firmware2004 : BoxFirmware::Firmware2003;
}

void TFrmBoxAccess::hideEvent(QHideEvent *event)
{
    const QString password = edtBoxPassword->text();
    edtBoxPassword->clear();
    if (!password.isEmpty() && OnPassword)
        OnPassword(password);
    QDialog::hideEvent(event);
}
