#pragma once

// The SMS window: the view of an SmsSender (sms_sender.h). Its button sends the memo's text over
// ISDN to the configured mobile number (SmsSender::sendMessageText, which the mail commands call
// without the window); it shows the SMS log, the connection state and the charges, and switches
// the SMS features off when the CAPI driver is missing. Its memo is the live setting MsgMemoIO.
// The sender and the log and status it reports live from the start; the window's controls are
// made when it is first opened and kept.

#include <functional>

#include <QDialog>
#include <QStringList>

#include "sms/sms_sender.h"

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
    // The driver is missing: the SMS feedback setting goes off (and stays off when a settings
    // file is loaded later); this is told, for controls elsewhere that go off with it.
    std::function<void()> capiMissing;
};

class TFrmSms final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmSms)

public:
    // The window reports what the sender does from now on, until it is gone.
    TFrmSms(LiveSettings &settings, SmsSender &sender, SmsWindowDeps deps, QWidget *parent = nullptr);
    ~TFrmSms() override;

    // The CAPI driver was missing when the managers registered.
    bool CapiMissing() const { return m_capiMissing; }

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    // The buttons "Test SMS Senden" (the memo's text), "Abort" and " close".
    void sendSmsClicked();
    void abortClicked();
    void closeClicked();
    void FormActivate();
    void FormClose();
    void ISDNManager1CapiNotFound(quint16 error);
    void ISDNManager1Error(const QString &text);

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

    LiveSettings &m_settings;
    SmsWindowDeps m_deps;
    SmsSender &m_sender;
    bool m_capiMissing = false;
    // What the log and the status panels show, kept until the window is first opened.
    QStringList m_logLines;
    QString m_statusPanels[2];
};
