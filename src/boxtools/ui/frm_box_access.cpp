#include "boxtools/ui/frm_box_access.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings_file.h"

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
    QWidget *group = besideWidget->parentWidget();
    auto *button = new QPushButton(QStringLiteral("Anmeldung, Firmware ..."), group);
    button->setObjectName(QStringLiteral("btnBoxAccess"));
    if (auto *grid = qobject_cast<QGridLayout *>(group->layout())) {
        const int index = grid->indexOf(besideWidget);
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        grid->addWidget(button, row + rowSpan, column, 1, columnSpan);
    } else if (group->layout()) {
        group->layout()->addWidget(button);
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
