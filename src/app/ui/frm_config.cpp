#include "app/ui/frm_config.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QValidator>

#include <utility>

#include "settings/live_settings.h"
#include "widgets/error_box.h"
#include "widgets/settings_binding.h"
#include "app/ui/frm_accounts.h"
#include "common/error.h"
#include "widgets/named_widget.h"

namespace {

constexpr int GatewayColumns = 6;
constexpr int GatewayColumnWidths[GatewayColumns] = {150, 50, 120, 50, 80, 50};
constexpr int GatewayDropDownWidth = 500;
constexpr int ProtocolField = 5;

// Accepts the digits 0-9 and nothing else (an empty field too). Checked by hand: a regular
// expression would bring the expression engine and its compiler into every start for this.
class DigitsValidator final : public QValidator
{
    Q_DISABLE_COPY_MOVE(DigitsValidator)

public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        for (const QChar c : std::as_const(input)) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        }
        return Acceptable;
    }
};

QLineEdit *digitsOnly(QLineEdit *edit)
{
    edit->setValidator(new DigitsValidator(edit));
    return edit;
}

QSpinBox *balloonSpin(QWidget *parent, const char *name)
{
    auto *spin = named(new QSpinBox(parent), name);
    spin->setRange(0, 1500);
    spin->setSingleStep(1); // page up/down moves by ten steps
    return spin;
}

} // namespace

TFrmConfig::TFrmConfig(LiveSettings &settings, ConfigDialogLinks links, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_links(std::move(links)),
      m_gatewayModel(new QStandardItemModel(0, GatewayColumns, this))
{
    setObjectName(QStringLiteral("FrmConfig"));
    setWindowTitle(QStringLiteral("++ Config ++"));
    buildControls();
    // Bound before the handlers connect, so that a handler reads the value its control just wrote.
    bindControls();
    connectHandlers();
    chkAllMsnChange();
    FormCreate();
    if (m_links.besideCloseButton)
        m_links.besideCloseButton(LMDOfficeButton1);
    if (m_links.besideBoxAddress)
        m_links.besideBoxAddress(edtBoxIP);
    if (m_links.besideMsn)
        m_links.besideMsn(edtMsn);
}

TFrmConfig::~TFrmConfig() = default;

void TFrmConfig::buildControls()
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(145, 145, 255));
    setPalette(pal);

    auto group = [this](const char *name, const QString &title) {
        auto *box = named(new QGroupBox(title, this), name);
        auto *grid = new QGridLayout(box);
        grid->setContentsMargins(8, 4, 8, 4);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(3);
        return std::pair{box, grid};
    };
    auto label = [](const QString &text, QWidget *parent) { return new QLabel(text, parent); };

    auto [isdn, gIsdn] = group("grpIsdn", QStringLiteral("** ISDN Setup  **"));
    edtMsn = digitsOnly(named(new QLineEdit(isdn), "edtMsn"));
    chkAllMsn = named(new QCheckBox(QStringLiteral("All MSN"), isdn), "chkAllMsn");
    chkActive = named(new QCheckBox(QStringLiteral("Active"), isdn), "chkActive");
    gIsdn->addWidget(label(QStringLiteral("MSN :"), isdn), 0, 0);
    gIsdn->addWidget(edtMsn, 0, 1);
    gIsdn->addWidget(chkAllMsn, 0, 2);
    gIsdn->addWidget(chkActive, 0, 3);

    auto [box, gBox] = group("grpBox", QStringLiteral("** Dream Box Setup **"));
    edtBoxIP = named(new QLineEdit(box), "edtBoxIP");
    edtTime = digitsOnly(named(new QLineEdit(box), "edtTime"));
    edtTime->setMaximumWidth(50);
    gBox->addWidget(label(QStringLiteral("Box IP :"), box), 0, 0);
    gBox->addWidget(edtBoxIP, 0, 1);
    gBox->addWidget(label(QStringLiteral("Message Time :"), box), 0, 2);
    gBox->addWidget(edtTime, 0, 3);
    gBox->addWidget(label(QStringLiteral("sec"), box), 0, 4);

    auto [msg, gMsg] = group("grpMsgWindow", QStringLiteral("** Messagewindow Setup **"));
    chkMsgOnPC = named(new QCheckBox(QStringLiteral("Message on PC"), msg), "chkMsgOnPC");
    LMDOfficeButton2 = named(new QPushButton(QStringLiteral("Test"), msg), "LMDOfficeButton2");
    edtSpinX = balloonSpin(msg, "edtSpinX");
    edtSpinY = balloonSpin(msg, "edtSpinY");
    gMsg->addWidget(chkMsgOnPC, 0, 0);
    gMsg->addWidget(LMDOfficeButton2, 0, 1);
    gMsg->addWidget(label(QStringLiteral("X :"), msg), 0, 2, Qt::AlignRight);
    gMsg->addWidget(edtSpinX, 0, 3);
    gMsg->addWidget(label(QStringLiteral("Y :"), msg), 0, 4, Qt::AlignRight);
    gMsg->addWidget(edtSpinY, 0, 5);

    auto [ol, gOl] = group("grpOutlook", QStringLiteral("** Outlook Setup **"));
    chkWatchMail =
        named(new QCheckBox(QStringLiteral("Watch Outlook e-mail (Message on TV ...)"), ol), "chkWatchMail");
    chkWatchReminder = named(new QCheckBox(QStringLiteral("Watch Outlook Reminder (Message on TV ...)"), ol),
                             "chkWatchReminder");
    chkMailFilter = named(
        new QCheckBox(
            QStringLiteral("e - mail Filter                                  (Only own Contacts to TV ...)"),
            ol),
        "chkMailFilter");
    chkXChangeSupport =
        named(new QCheckBox(QStringLiteral("MS Exchangeserver Support"), ol), "chkXChangeSupport");
    chkUseOLContcts = named(new QCheckBox(QStringLiteral("Use OL Contacts"), ol), "chkUseOLContcts");
    edtContactsFile = named(new QLineEdit(ol), "edtContactsFile");
    edtContactsFile->setPlaceholderText(QStringLiteral("*.vcf"));
    btnContactsFile = named(new QPushButton(QStringLiteral("..."), ol), "btnContactsFile");
    btnContactsFile->setFixedWidth(30);
    btnAccounts = named(new QPushButton(QStringLiteral("IMAP + iCalendar ..."), ol), "btnAccounts");
    FrmAccounts = new TFrmAccounts(m_settings, this);
    FrmAccounts->OnMailPassword = m_links.mailPassword;
    FrmAccounts->OnCalendarPassword = m_links.calendarPassword;
    FrmAccounts->OnAccountsChanged = m_links.accountsChanged;
    gOl->addWidget(chkWatchMail, 0, 0, 1, 3);
    gOl->addWidget(chkWatchReminder, 1, 0, 1, 3);
    gOl->addWidget(chkMailFilter, 2, 0, 1, 3);
    gOl->addWidget(chkXChangeSupport, 3, 0, 1, 3);
    gOl->addWidget(chkUseOLContcts, 4, 0, 1, 3);
    gOl->addWidget(label(QStringLiteral("Contacts :"), ol), 5, 0);
    gOl->addWidget(edtContactsFile, 5, 1);
    gOl->addWidget(btnContactsFile, 5, 2);
    gOl->addWidget(label(QStringLiteral("Mail, Kalender :"), ol), 6, 0);
    gOl->addWidget(btnAccounts, 6, 1, 1, 2);

    auto [mt, gMt] = group("grpMail2Timer", QStringLiteral("** Mail2BoxTimer **"));
    chkMail2Timer = named(new QCheckBox(QStringLiteral("Mail2BoxTimer"), mt), "chkMail2Timer");
    chkMailFeedback = named(new QCheckBox(QStringLiteral("Mail Feedback"), mt), "chkMailFeedback");
    chkMailFeedback->setEnabled(false);
    chkSmsFeedback =
        named(new QCheckBox(QStringLiteral("SMSFeedback after Mail2BTimer"), mt), "chkSmsFeedback");
    edtSecurecode = named(new QLineEdit(mt), "edtSecurecode");
    edtSecurecode->setToolTip(QStringLiteral("Mindestens 8 Zeichen, ohne Leerzeichen"));
    edtMailSenders = named(new QLineEdit(mt), "edtMailSenders");
    edtMailSenders->setPlaceholderText(QStringLiteral("alle Absender"));
    edtMailSenders->setToolTip(
        QStringLiteral("Nur Timer-Mails dieser Adressen werden ausgeführt (mehrere durch Komma getrennt)"));
    edtFeedbackMail = named(new QLineEdit(QStringLiteral("--@"), mt), "edtFeedbackMail");
    edtFeedbackMail->setEnabled(false);
    edtSmsPhonenumber = named(new QLineEdit(mt), "edtSmsPhonenumber");
    GroupProv =
        named(new TRadioGroup({QStringLiteral("TAP ( D1 )"), QStringLiteral("UCP ( D2 )")}, Qt::Vertical, mt),
              "GroupProv");
    GatewayListBox = named(new QComboBox(mt), "GatewayListBox");
    GatewayListBox->setEditable(true);
    GatewayListBox->setInsertPolicy(QComboBox::NoInsert);
    GatewayListBox->setModel(m_gatewayModel);
    m_gatewayModel->setHorizontalHeaderLabels({QStringLiteral("Provider"), QStringLiteral("Country"),
                                               QStringLiteral("Gateway"), QStringLiteral("Length"),
                                               QStringLiteral("Pwd"), QStringLiteral("Library")});
    auto *view = new QTableView(GatewayListBox);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->setShowGrid(false);
    view->setWordWrap(false);
    GatewayListBox->setView(view);
    for (int c = 0; c < GatewayColumns; ++c)
        view->setColumnWidth(c, GatewayColumnWidths[c]);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setMinimumWidth(GatewayDropDownWidth);

    gMt->addWidget(chkMail2Timer, 0, 0, 1, 2);
    gMt->addWidget(chkMailFeedback, 0, 2);
    gMt->addWidget(chkSmsFeedback, 1, 0, 1, 3);
    gMt->addWidget(label(QStringLiteral("Securecode :"), mt), 2, 0);
    gMt->addWidget(edtSecurecode, 2, 1);
    gMt->addWidget(label(QStringLiteral("Senders :"), mt), 3, 0);
    gMt->addWidget(edtMailSenders, 3, 1);
    gMt->addWidget(label(QStringLiteral("Feedback e-mail :"), mt), 4, 0);
    gMt->addWidget(edtFeedbackMail, 4, 1);
    gMt->addWidget(label(QStringLiteral("Phonenumber :"), mt), 5, 0);
    gMt->addWidget(edtSmsPhonenumber, 5, 1);
    gMt->addWidget(GroupProv, 2, 2, 4, 1);
    gMt->addWidget(label(QStringLiteral("GSM Gateway :"), mt), 6, 0);
    gMt->addWidget(GatewayListBox, 6, 1, 1, 2);
    gMt->setColumnStretch(1, 1);

    LMDOfficeButton1 = named(new QPushButton(QStringLiteral("&Close"), this), "LMDOfficeButton1");

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(8, 6, 8, 8);
    main->setSpacing(4);
    for (QGroupBox *g : {isdn, box, msg, ol, mt})
        main->addWidget(g);
    main->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(LMDOfficeButton1);
    main->addLayout(bottom);

    setFixedSize(453, 555);
}

void TFrmConfig::connectHandlers()
{
    // Every control reaches its handler through the error box, so no exception leaves a slot.
    auto guarded = [this](void (TFrmConfig::*handler)()) {
        return [this, handler] { runGuarded(this, [&] { (this->*handler)(); }); };
    };
    for (QCheckBox *c : {chkAllMsn, chkActive, chkMsgOnPC})
        connect(c, &QCheckBox::toggled, this, guarded(&TFrmConfig::chkAllMsnChange));
    connect(LMDOfficeButton2, &QPushButton::clicked, this, guarded(&TFrmConfig::testMessageClicked));
    // Only what the user types: a value loaded by the program is converted by the start-up itself.
    connect(edtTime, &QLineEdit::textEdited, this, guarded(&TFrmConfig::edtTimeTextChangedAt));
    connect(chkWatchMail, &QCheckBox::toggled, this, guarded(&TFrmConfig::chkWatchMailChange));
    for (QCheckBox *c : {chkWatchReminder, chkMailFeedback, chkMail2Timer, chkSmsFeedback})
        connect(c, &QCheckBox::toggled, this, guarded(&TFrmConfig::chkWatchReminderChange));
    // clicked follows toggled for a user's click, so the flags are already set here.
    for (QCheckBox *c : {chkWatchMail, chkWatchReminder, chkMailFeedback, chkMail2Timer, chkSmsFeedback})
        connect(c, &QCheckBox::clicked, this, guarded(&TFrmConfig::chkWatchMailClick));
    connect(chkUseOLContcts, &QCheckBox::toggled, this, guarded(&TFrmConfig::chkUseOLContctsChange));
    connect(GatewayListBox, &QComboBox::currentIndexChanged, this,
            guarded(&TFrmConfig::GatewayListBoxChange));
    GatewayListBox->installEventFilter(this);
    if (GatewayListBox->lineEdit())
        GatewayListBox->lineEdit()->installEventFilter(this);
    connect(LMDOfficeButton1, &QPushButton::clicked, this, guarded(&TFrmConfig::closeClicked));
    connect(btnContactsFile, &QPushButton::clicked, this, guarded(&TFrmConfig::btnContactsFileClick));
    connect(btnAccounts, &QPushButton::clicked, this, [this] { FrmAccounts->exec(); });
}

// The group-title style is applied when the dialog is first shown (before it reaches the screen),
// not at construction: most sessions never open the dialog, and a style sheet costs every child
// widget its matched rules in memory.
bool TFrmConfig::event(QEvent *event)
{
    if (event->type() == QEvent::Show && !m_styled) {
        m_styled = true;
        setStyleSheet(QStringLiteral(
            "QGroupBox#grpIsdn, QGroupBox#grpBox, QGroupBox#grpMsgWindow, QGroupBox#grpOutlook,"
            " QGroupBox#grpMail2Timer, QGroupBox#grpMailAccount, QGroupBox#grpCalendar { font-weight: bold; }"
            " QGroupBox::title { color: white; }"));
        // Bold titles are wider: lay the groups out again before the first paint.
        if (QLayout *l = layout())
            l->activate();
    }
    return QDialog::event(event);
}

bool TFrmConfig::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut &&
        (watched == GatewayListBox || watched == GatewayListBox->lineEdit())) {
        const auto *focus = static_cast<QFocusEvent *>(event);
        // Opening the drop-down moves the focus into it; that is not leaving the box.
        const bool intoOwnParts =
            focus->reason() == Qt::PopupFocusReason ||
            (QApplication::focusWidget() && (QApplication::focusWidget() == GatewayListBox ||
                                             GatewayListBox->isAncestorOf(QApplication::focusWidget())));
        if (!intoOwnParts)
            runGuarded(this, [this] { gatewayBoxLeft(); });
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmConfig::bindControls()
{
    // In the settings file's order: loading fills the controls in this order.
    bindSetting(edtMsn, m_settings, &ConfigSettings::EdtMsn);
    bindSetting(chkAllMsn, m_settings, &ConfigSettings::ChkAllMsn);
    bindSetting(chkActive, m_settings, &ConfigSettings::ChkAktive);
    bindSetting(edtBoxIP, m_settings, &ConfigSettings::EdtBoxIP);
    bindSetting(edtTime, m_settings, &ConfigSettings::EdtTime);
    bindSetting(edtSpinX, m_settings, &ConfigSettings::edtSpinX);
    bindSetting(edtSpinY, m_settings, &ConfigSettings::edtSpinY);
    bindSetting(chkWatchMail, m_settings, &ConfigSettings::chkWatchMail);
    bindSetting(chkWatchReminder, m_settings, &ConfigSettings::chkWatchReminder);
    bindSetting(chkMsgOnPC, m_settings, &ConfigSettings::ChkMsgOnPC);
    bindSetting(chkMailFilter, m_settings, &ConfigSettings::ChkeMaiFilter);
    bindSetting(chkXChangeSupport, m_settings, &ConfigSettings::XChangeSupport);
    bindSetting(chkUseOLContcts, m_settings, &ConfigSettings::UseOLContcts);
    bindSetting(chkMail2Timer, m_settings, &ConfigSettings::chkMail2Timer);
    bindSetting(chkMailFeedback, m_settings, &ConfigSettings::chkMailFeedback);
    bindSetting(chkSmsFeedback, m_settings, &ConfigSettings::chkSmsFeedback);
    bindSetting(edtSecurecode, m_settings, &ConfigSettings::edtSecurecode);
    bindSetting(edtFeedbackMail, m_settings, &ConfigSettings::edtFeedbackMail);
    bindSetting(edtSmsPhonenumber, m_settings, &ConfigSettings::edtSmsPhonenumber);
    bindSetting(GroupProv, m_settings, &ConfigSettings::GroupProv);

    // The gateway box holds two values, its row and its text, written together: between the two
    // signals of one change the box shows a new row with the old text, or the other way round.
    showGatewayList();
    const auto writeGateway = [this] {
        const QScopedValueRollback writing(m_writingGateway, true);
        m_settings.update([this](ConfigSettings &s) {
            s.edtGateway = GatewayListBox->currentIndex();
            s.edtGatewayText = GatewayListBox->currentText();
        });
    };
    connect(GatewayListBox, &QComboBox::currentIndexChanged, this, writeGateway);
    connect(GatewayListBox, &QComboBox::editTextChanged, this, writeGateway);
    connect(&m_settings, &LiveSettings::changed, this, &TFrmConfig::showGateway);
    connect(&m_settings, &LiveSettings::loaded, this, &TFrmConfig::showGateway);
    connect(&m_settings, &LiveSettings::gatewayListChanged, this, &TFrmConfig::showGatewayList);

    bindSetting(edtContactsFile, m_settings, &ConfigSettings::ContactsFile);
    bindSetting(edtMailSenders, m_settings, &ConfigSettings::MailTimerSenders);
}

void TFrmConfig::showGateway()
{
    if (m_writingGateway)
        return;
    // Copies: showing the row announces its text, which writes the settings.
    const int index = m_settings.values().edtGateway;
    const QString text = m_settings.values().edtGatewayText;
    if (GatewayListBox->currentIndex() != index)
        GatewayListBox->setCurrentIndex(index);
    if (GatewayListBox->currentText() != text)
        GatewayListBox->setEditText(text);
}

void TFrmConfig::showGatewayList()
{
    {
        const QSignalBlocker block(GatewayListBox);
        m_gatewayModel->removeRows(0, m_gatewayModel->rowCount());
        for (const QString &line : m_settings.gatewayList()) {
            QList<QStandardItem *> row;
            const QStringList fields = line.split(QLatin1Char(';'));
            for (int c = 0; c < GatewayColumns; ++c) {
                auto *item = new QStandardItem(c < fields.size() ? fields.at(c) : QString());
                item->setEditable(false);
                row.append(item);
            }
            m_gatewayModel->appendRow(row);
        }
        GatewayListBox->setCurrentIndex(-1);
    }
    showGateway();
}

QStringList TFrmConfig::gatewayLine(int index) const
{
    const QStringList &lines = m_settings.gatewayList();
    if (index < 0 || index >= lines.size())
        return {};
    // The whole line: the protocol must come from a real sixth field.
    return lines.at(index).split(QLatin1Char(';'));
}

void TFrmConfig::FormCreate()
{
    WatchMailChanged = false;
    WatchOptionChanged = false;
}

void TFrmConfig::chkAllMsnChange()
{
    edtMsn->setEnabled(!m_settings.values().ChkAllMsn);
}

void TFrmConfig::testMessageClicked()
{
    // Shows only the balloon; nothing goes to the box.
    const CallView &view = m_links.messageView;
    if (view.setTimer1Interval)
        view.setTimer1Interval(2000);
    if (view.showBalloon)
        view.showBalloon(QPoint(m_settings.values().edtSpinX, m_settings.values().edtSpinY),
                         QStringLiteral("Ein Anruf kommt ...\r\nNr : 123"));
    if (view.setTimer1Enabled)
        view.setTimer1Enabled(true);
}

void TFrmConfig::offerOptions(bool watchOptions, bool mailFilter)
{
    if (!mailFilter)
        chkMailFilter->setEnabled(false);
    for (QCheckBox *c : {chkWatchMail, chkWatchReminder})
        c->setEnabled(watchOptions);
}

void TFrmConfig::offerSmsFeedback(bool offered)
{
    chkSmsFeedback->setEnabled(offered);
}

void TFrmConfig::edtTimeTextChangedAt()
{
    // The field's own text: the typing is announced before the settings hear of it.
    if (m_links.messageView.setTimer1Interval)
        m_links.messageView.setTimer1Interval(MessageTime(edtTime->text()).intervalMs());
}

void TFrmConfig::chkWatchMailChange()
{
    WatchMailChanged = true;
}

void TFrmConfig::chkWatchReminderChange()
{
    WatchOptionChanged = true;
}

void TFrmConfig::chkWatchMailClick()
{
    if ((WatchMailChanged || WatchOptionChanged) && m_settings.values().chkWatchMail) {
        if (m_links.conectOutlook)
            m_links.conectOutlook();
        WatchMailChanged = false;
        WatchOptionChanged = false;
    }
}

void TFrmConfig::chkUseOLContctsChange()
{
    if (started())
        showMessageBox(this, QStringLiteral("Zum Aktivierung den Boxvisor neu starten ..."));
}

void TFrmConfig::GatewayListBoxChange()
{
    if (!started())
        return;
    const QStringList fields = gatewayLine(m_settings.values().edtGateway);
    if (fields.size() <= ProtocolField)
        return;
    const QString &protocol = fields.at(ProtocolField);
    if (protocol == QLatin1String("TAP"))
        m_settings.set(&ConfigSettings::GroupProv, 0);
    else if (protocol == QLatin1String("UCP"))
        m_settings.set(&ConfigSettings::GroupProv, 1);
}

void TFrmConfig::gatewayBoxLeft()
{
    if (!started() || m_settings.values().edtGateway >= 0)
        return;
    const ConfigSettings saved = m_links.readSettingsFile ? m_links.readSettingsFile() : ConfigSettings{};
    m_settings.update([&saved](ConfigSettings &s) {
        s.edtGateway = saved.edtGateway;
        s.edtGatewayText = saved.edtGatewayText;
    });
}

void TFrmConfig::closeClicked()
{
    close();
}

void TFrmConfig::btnContactsFileClick()
{
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Contacts"), edtContactsFile->text(), QStringLiteral("vCard (*.vcf);;* (*)"));
    if (!file.isEmpty())
        edtContactsFile->setText(file);
}
