/*
 * Builds the SMS dialog as a view over an SmsSender. The constructor installs the sender's
 * reporting callbacks at once, but buildWindow makes the controls only on the first
 * setVisible(true). Until then, log lines and status panel texts are kept in m_logLines and
 * m_statusPanels and become the controls' first contents. The destructor replaces the callbacks so
 * the sender reports to no widget afterwards. Showing the window refreshes the recipient label and
 * starts the banner scroller, and hiding it stops the scroller. A missing CAPI driver turns the
 * SMS feedback setting off, both now and after every later settings load.
 */
#include "sms/ui/frm_sms.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "capi/capi_texts.h"
#include "common/error.h"
#include "settings/live_settings.h"
#include "widgets/settings_binding.h"
#include "widgets/scroll_text.h"
#include "widgets/named_widget.h"

namespace {

QStringList bannerLines()
{
    return {
        QStringLiteral("Achtung !  Bitte die jeweiligen Preise der Telefonanbieter beachten !!"),
        QStringLiteral("(Stichwort : SMS aus dem Festnetz ...)"),
        QString(117, QLatin1Char('-')),
        QStringLiteral("Bitte SMS-Texte eingeben. Autosplitting ist ON, also werden aus "),
        QStringLiteral("Nachrichten mit mehr als 160 Zeichen automatisch mehrere Nachrichten "),
        QStringLiteral("erzeugt. Diese werden alle bei einer Einwahl übertragen ;-)"),
    };
}

} // namespace

TFrmSms::TFrmSms(LiveSettings &settings, SmsSender &sender, SmsWindowDeps deps, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_deps(std::move(deps)), m_sender(sender),
      m_logLines{QStringLiteral("++ SMS LOG ++")},
      m_statusPanels{QStringLiteral("Disconnected"), QStringLiteral("Charge")}
{
    setObjectName(QStringLiteral("FrmSms"));
    setWindowTitle(QStringLiteral("++ SMS ++"));
    setFixedSize(489, 421);

    // Without a driver the SMS feedback stays off, whatever a settings file loaded later says.
    connect(&m_settings, &LiveSettings::loaded, this, [this] {
        // m_capiMissing is set only by ISDNManager1CapiNotFound, so the setting is forced off
        // again only after the driver was found missing.
        if (m_capiMissing)
            m_settings.set(&ConfigSettings::chkSmsFeedback, false);
    });

    // The sender reports to the controls once they exist, and to what they will show before.
    m_sender.appendLog = [this](const QString &line) {
        // Log is null until buildWindow runs, so earlier lines are collected and joined into its
        // first text there.
        if (Log)
            Log->appendPlainText(line);
        else
            m_logLines.append(line);
    };
    // Any index other than 0 goes to the second panel; for example, panel 5 writes StatusPanel1 or
    // m_statusPanels[1]. StatusBar1 and both panels are created together in buildWindow, so
    // checking the bar covers the panels too.
    m_sender.setStatusPanel = [this](int panel, const QString &text) {
        if (StatusBar1)
            (panel == 0 ? StatusPanel0 : StatusPanel1)->setText(text);
        else
            m_statusPanels[panel == 0 ? 0 : 1] = text;
    };
    m_sender.setStatusText = [this](const QString &text) { StatusSimpleText = text; };
    m_sender.capiNotFound = [this](TISDNManager *, quint16 error) { ISDNManager1CapiNotFound(error); };
    m_sender.showManagerError = [this](const QString &text) { ISDNManager1Error(text); };
}

void TFrmSms::setVisible(bool visible)
{
    // Most runs send their SMS without ever showing the window: its controls wait for the first opening.
    if (visible && !LMDOfficeButton1)
        buildWindow();
    QDialog::setVisible(visible);
}

void TFrmSms::buildWindow()
{
    LMDOfficeButton1 = named(new QPushButton(QStringLiteral("Test SMS Senden"), this), "LMDOfficeButton1");
    LMDOfficeButton1->setToolTip(QStringLiteral("Eine Test SMS senden"));
    BtnAbort = named(new QPushButton(QStringLiteral("Abort"), this), "BtnAbort");
    BtnAbort->setToolTip(QStringLiteral("Abbruch"));
    LMDOfficeButton2 = named(new QPushButton(QStringLiteral(" close"), this), "LMDOfficeButton2");
    LMDOfficeButton2->setToolTip(QStringLiteral("close"));
    LMDScrollText1 = named(new TScrollText(bannerLines(), this), "LMDScrollText1");
    LMDScrollText1->setMinimumHeight(60);
    Label1 = named(new QLabel(QStringLiteral("SMS-Text wenn der Timer erfolgreich übertragen wude"), this), "Label1");
    MsgMemoIO = named(new QPlainTextEdit(this), "MsgMemoIO");
    MsgMemoIO->setToolTip(
        QStringLiteral("Dieser Text wird gesendet, wenn der Timer erfolgreich zur Box Übertragen wurde !"));
    MsgMemoIO->installEventFilter(this);
    Label4 = named(new QLabel(QStringLiteral("An : GSM - Nummer :"), this), "Label4");
    Label5 = named(new QLabel(QStringLiteral("..."), this), "Label5");
    Label3 = named(new QLabel(QStringLiteral("SMS - Log"), this), "Label3");
    // The buffered log becomes the control's initial text and is then cleared, since appendLog
    // writes to Log directly from now on.
    Log = named(new QPlainTextEdit(m_logLines.join(QLatin1Char('\n')), this), "Log");
    m_logLines.clear();
    Log->setReadOnly(true);
    Log->setLineWrapMode(QPlainTextEdit::NoWrap);
    Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StatusBar1 = named(new QStatusBar(this), "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    // The panels start with the default texts "Disconnected" and "Charge", unless the sender
    // reported other texts before the window opened.
    StatusPanel0 = named(new QLabel(m_statusPanels[0], StatusBar1), "StatusPanel0");
    StatusPanel0->setFixedWidth(90);
    StatusPanel1 = named(new QLabel(m_statusPanels[1], StatusBar1), "StatusPanel1");
    StatusPanel1->setMinimumWidth(50);
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LMDScrollText1);
    layout->addWidget(Label1);
    layout->addWidget(MsgMemoIO, 1);
    auto *to = new QHBoxLayout;
    to->addWidget(Label4);
    to->addWidget(Label5, 1);
    layout->addLayout(to);
    layout->addWidget(Label3);
    layout->addWidget(Log, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(LMDOfficeButton1);
    buttons->addWidget(BtnAbort);
    buttons->addStretch(1);
    buttons->addWidget(LMDOfficeButton2);
    layout->addLayout(buttons);
    layout->addWidget(StatusBar1);

    // The binding is made here because the memo only exists from this point.
    bindSetting(MsgMemoIO, m_settings, &ConfigSettings::MsgMemoIO);

    connect(LMDOfficeButton1, &QPushButton::clicked, this, [this] {
        try {
            sendSmsClicked();
        } catch (const std::exception &e) {
            // A BoxvisorError's own message is preferred over what(). Without a showError
            // dependency, the exception is caught and nothing is shown.
            const auto *error = dynamic_cast<const BoxvisorError *>(&e);
            if (m_deps.showError)
                m_deps.showError(this, error ? error->message() : QString::fromUtf8(e.what()));
        }
    });
    connect(BtnAbort, &QPushButton::clicked, this, [this] { abortClicked(); });
    connect(LMDOfficeButton2, &QPushButton::clicked, this, [this] { closeClicked(); });
}

TFrmSms::~TFrmSms()
{
    // The sender may outlive its view; from now on it reports to nobody.
    m_sender.appendLog = {};
    m_sender.setStatusPanel = [](int, const QString &) {};
    m_sender.setStatusText = [](const QString &) {};
    m_sender.capiNotFound = {};
    m_sender.showManagerError = {};
}

void TFrmSms::sendSmsClicked()
{
    // The memo shows the setting and writes every change to it.
    m_sender.sendMessageText();
}

void TFrmSms::abortClicked()
{
    m_sender.abort();
}

void TFrmSms::closeClicked()
{
    close();
}

void TFrmSms::FormActivate()
{
    // This is refreshed on every show, so a number changed in the settings while the window was
    // hidden appears the next time it opens.
    Label5->setText(m_settings.values().edtSmsPhonenumber);
    LMDScrollText1->start();
}

void TFrmSms::FormClose()
{
    // The scroller is null while the window has never been built.
    if (LMDScrollText1)
        LMDScrollText1->stop();
}

void TFrmSms::ISDNManager1CapiNotFound(quint16 error)
{
    // The flag is set first so that the loaded handler keeps the feedback off on any later
    // settings load.
    m_capiMissing = true;
    // Says what is missing here: the CAPI library, or an adapter or server behind it.
    if (m_deps.logLine)
        m_deps.logLine(CapiMissingText(error));
    m_settings.set(&ConfigSettings::chkSmsFeedback, false);
    if (m_deps.capiMissing)
        m_deps.capiMissing();
}

void TFrmSms::ISDNManager1Error(const QString &text)
{
    // A message box is used as the fallback when the application provides no error box.
    if (m_deps.showError)
        m_deps.showError(this, text);
    else
        QMessageBox::critical(this, windowTitle(), text, QMessageBox::Ok);
}

void TFrmSms::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TFrmSms::hideEvent(QHideEvent *event)
{
    FormClose();
    QDialog::hideEvent(event);
}

bool TFrmSms::eventFilter(QObject *watched, QEvent *event)
{
    // The memo's text is one value: the Enter key makes no line break in it.
    if (watched == MsgMemoIO && MsgMemoIO && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Both Return and the keypad Enter are consumed here, so the memo never receives them;
        // every other key and event passes on to the base filter.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
