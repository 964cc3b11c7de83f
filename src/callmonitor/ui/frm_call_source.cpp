/*
 * Builds the dialog for choosing the call source and its router parameters, with the controls in a
 * form above a Close button. Each control is tied to one ConfigSettings field of the live settings
 * through bindSetting. Which router fields are enabled follows the chosen source kind, set once at
 * construction and again on every change of the combo box. addOpenButton puts a button beside
 * another widget that runs this same dialog modally.
 */
#include "callmonitor/ui/frm_call_source.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "callmonitor/call_source_switch.h"
#include "settings/live_settings.h"
#include "widgets/beside_button.h"
#include "widgets/settings_binding.h"
#include "widgets/named_widget.h"


TFrmCallSource::TFrmCallSource(LiveSettings &settings, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmCallSource"));
    setWindowTitle(QStringLiteral("++ Call source ++"));

    using Kind = CallSourceChoice::Kind;
    // enableFields reads this combo's index, so the loop's order fixes the meaning of each index:
    // 0 the ISDN card, 1 the router's call monitor, 2 the router's CAPI.
    cbCallSource = named(new QComboBox(this), "cbCallSource");
    // In the order of CallSourceKind.
    for (const Kind kind : {Kind::Capi, Kind::RouterMonitor, Kind::RouterCapi})
        cbCallSource->addItem(CallSourceChoice::kindName(kind));
    edtRouterAddress = named(new QLineEdit(this), "edtRouterAddress");
    edtMonitorPort = named(new QSpinBox(this), "edtMonitorPort");
    // The call monitor port takes the whole TCP range, while the CAPI port below is capped at
    // 32767.
    edtMonitorPort->setRange(1, 65535);
    edtCapiPort = named(new QSpinBox(this), "edtCapiPort");
    edtCapiPort->setRange(1, 32767);
    // "all" sits at index 0, so controller n ends up at index n.
    cbCapiController = named(new QComboBox(this), "cbCapiController");
    // In the order of RouterCapiController: all, then 1-5.
    cbCapiController->addItems({QStringLiteral("all"), QStringLiteral("1 ISDN controller 1"),
                                QStringLiteral("2 ISDN controller 2"), QStringLiteral("3 Outside line ISDN"),
                                QStringLiteral("4 Outside line analogue"),
                                QStringLiteral("5 Internet (SIP)")});
    chkMuteDuringCall = named(new QCheckBox(QStringLiteral("Mute the TV while a call is answered"), this),
                              "chkMuteDuringCall");
    btnClose = named(new QPushButton(QStringLiteral("&Close"), this), "btnClose");

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Call source :"), cbCallSource);
    form->addRow(QStringLiteral("Router address :"), edtRouterAddress);
    form->addRow(QStringLiteral("Call monitor port :"), edtMonitorPort);
    form->addRow(QStringLiteral("CAPI port :"), edtCapiPort);
    form->addRow(QStringLiteral("CAPI controller :"), cbCapiController);
    form->addRow(chkMuteDuringCall);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(bottom);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    bindSetting(cbCallSource, settings, &ConfigSettings::CallSourceKind);
    // The first lambda stores the text trimmed, so " router.local " reaches the setting as
    // "router.local". The second lambda writes the stored host back unchanged.
    bindSetting(
        edtRouterAddress, settings, &ConfigSettings::RouterAddress, &QLineEdit::textChanged,
        [](QLineEdit *e) { return e->text().trimmed(); },
        [](QLineEdit *e, const QString &host) { e->setText(host); });
    bindSetting(edtMonitorPort, settings, &ConfigSettings::RouterMonitorPort);
    bindSetting(edtCapiPort, settings, &ConfigSettings::RouterCapiPort);
    bindSetting(cbCapiController, settings, &ConfigSettings::RouterCapiController);
    bindSetting(chkMuteDuringCall, settings, &ConfigSettings::MuteDuringCall);
    connect(cbCallSource, &QComboBox::currentIndexChanged, this, &TFrmCallSource::enableFields);
    // Needed because the connect above comes after the bindings, so no signal set the enabled
    // state for the index the binding loaded.
    enableFields(cbCallSource->currentIndex());
}

TFrmCallSource::~TFrmCallSource() = default;

void TFrmCallSource::enableFields(int kind)
{
    // The address serves both router kinds (1 and 2) and is off only for the ISDN card (0). The
    // monitor port belongs to kind 1, and the CAPI port and controller to kind 2.
    edtRouterAddress->setEnabled(kind != 0);
    edtMonitorPort->setEnabled(kind == 1);
    edtCapiPort->setEnabled(kind == 2);
    cbCapiController->setEnabled(kind == 2);
}

QPushButton *TFrmCallSource::addOpenButton(QWidget *besideWidget)
{
    QPushButton *button = addButtonBeside(besideWidget, QStringLiteral("btnCallSource"),
                                          QStringLiteral("Call source: ISDN card or router"));
    // exec runs the dialog modally until Close accepts it. The same dialog object serves every
    // click.
    connect(button, &QPushButton::clicked, this, [this] { exec(); });
    return button;
}
