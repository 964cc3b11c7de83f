#pragma once

// The SMS window: sends the text of its memo over ISDN to the configured mobile number through
// SmsSender (sms_sender.h), shows the SMS log, the connection state and the charges, and
// switches the SMS features off when the CAPI driver is missing. Its memo is the live setting
// MsgMemoIO. Its send action also runs without the window being shown: LMDOfficeButton1Click()
// (or Sender().send(text) for another text) throws BoxvisorError when the gateway line is
// unusable, and otherwise returns at once. The sender and its log and status live from the
// start; the window's controls are made when it is first opened and kept.

#include <functional>
#include <memory>

#include <QDialog>
#include <QStringList>

#include "sms/sms_sender.h"

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class LiveSettings;
class TScrollText;

// What the window reaches outside itself.
struct SmsWindowDeps
{
    // The application's error box.
    std::function<void(QWidget *parent, const QString &text)> showError;
    // A line for the activity log (as given, no time stamp).
    std::function<void(const QString &line)> logLine;
    // Switched off when the driver is missing, besides the SMS feedback setting (kept off also
    // when a settings file is loaded later): the main window's SMS button and its three call
    // labels. capiMissing is told as well, for controls elsewhere that go off with it.
    QAbstractButton *smsButton = nullptr;
    QList<QLabel *> callLabels;
    std::function<void()> capiMissing;
};

class TFrmSms final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmSms)

public:
    TFrmSms(LiveSettings &settings, SmsWindowDeps deps, QWidget *parent = nullptr);
    ~TFrmSms() override;

    // Registers both managers with CAPI; a missing driver switches the SMS features off.
    void Start();

    SmsSender &Sender() { return *m_sender; }
    // The CAPI driver was missing when the managers registered.
    bool CapiMissing() const { return m_capiMissing; }

    // Handlers. The send action's outcome goes to done once the call has ended (see SmsSender).
    void LMDOfficeButton1Click(std::function<void(const SmsOutcome &)> done = {});
    void BtnAbortClick();
    void LMDOfficeButton2Click();
    void FormActivate();
    void FormClose();
    void ISDNManager1CapiNotFound(quint16 error);
    void ISDNManager1Error(const QString &text);

    void setVisible(bool visible) override;

    // The controls: null until the window is first opened.
    QPushButton *LMDOfficeButton1 = nullptr;
    QPushButton *BtnAbort = nullptr;
    QPushButton *LMDOfficeButton2 = nullptr;
    TScrollText *LMDScrollText1 = nullptr;
    QLabel *Label1 = nullptr;
    QPlainTextEdit *MsgMemoIO = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label3 = nullptr;
    QPlainTextEdit *Log = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusPanel0 = nullptr;
    QLabel *StatusPanel1 = nullptr;
    // The status bar's single-text value (the TAP charge); not shown while the panels are.
    QString StatusSimpleText;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();

    LiveSettings &m_settings;
    SmsWindowDeps m_deps;
    std::unique_ptr<SmsSender> m_sender;
    bool m_capiMissing = false;
    // What the log and the status panels show, kept until the window is first opened.
    QStringList m_logLines;
    QString m_statusPanels[2];
};
