#pragma once

// The mail window: lists the new unread mails of the inbox in its grid, shows a mail's body on
// a double click, and carries out a "Mail2BoxTimer" command mail found among the new mails
// through the timer window (Read Timer, the channel chooser, Save + transfer) and the SMS
// sender's send of the configured text. It runs unattended from the main window's mail check, so its messages
// go to the activity log. It owns neither the inbox, nor the timer window or the SMS sender,
// nor the watch's count of new mails: all are reached through MailWindowDeps. The
// configured values (chkMail2Timer, chkSmsFeedback, edtSecurecode, MailTimerSenders) are read
// from the live settings at the moment of use. The listed mails and the body view's text are
// kept from the start, as the mail check runs unattended; the window's controls are made when
// it is first opened and kept. The hint about a missing security code is logged once per run.

#include <QDialog>

#include <functional>

#include "mailtimer/mail_command.h"
#include "mailtimer/mail_listing.h"
#include "outlook/mail_notifier.h"

class ActivityLog;
class LiveSettings;
class Outlook;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class TFrmTimer;

struct MailWindowDeps
{
    std::function<Outlook *()> outlook;
    // The count of new mails the watch collected, and where a listing that could read none of
    // them is told (the watch's mail state).
    std::function<int()> newMailCount;
    std::function<void()> mailReadFailed;
    // The timer window, made on first use.
    std::function<TFrmTimer *()> timerWindow;
    // Sends the configured SMS text (what the SMS window's "Test SMS Senden" sends).
    std::function<void()> sendSms;
    ActivityLog *log = nullptr;
    QString StartDir;
};

class TFrmMail final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmMail)

public:
    TFrmMail(const LiveSettings &settings, MailWindowDeps deps, QWidget *parent = nullptr);
    ~TFrmMail() override;

    // Fills the grid with the unread mails among the newest inbox items the watch counted and
    // carries out the last command mail among them. Inbox failures are thrown.
    void MailToGrid();
    // Processes the body view's lines as a command mail.
    void MailTransferToTimer();
    // The SMS feedback's call has ended: the log says whether the centre took the message.
    void SmsFeedbackDone(bool sent, const QString &reason);
    // Shows the body of the grid's selected mail.
    void SGMailDblClick();
    // The grid's data rows (sender name and subject), for the mail summary.
    QList<mailnotify::SummaryRow> mailRows() const;
    // Hidden at start-up: "Read new Mails" and "Suche".
    void hideTestButtons();

    void setVisible(bool visible) override;

private:
    // The controls: null until the window is first opened.
    QLabel *Label1 = nullptr;
    QLabel *lblLink = nullptr;
    QPushButton *LMDOfficeButton3 = nullptr; // Read new Mails
    QPushButton *LMDOfficeButton5 = nullptr; // Suche
    QPushButton *LMDOfficeButton1 = nullptr; // Exit
    QTableWidget *SGMail = nullptr;
    QLabel *Label2 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;

    void buildWindow();
    // Puts the listed mails into the grid, which keeps one empty data row when there are none.
    void showRows();
    void showBody(const QString &body);
    void log(const QString &text);

    const LiveSettings &m_settings;
    MailWindowDeps m_deps;
    QList<MailRow> m_rows;
    // The body view's text while the window has not been opened.
    QString m_body;
    bool m_testButtonsHidden = false;
    MailCommandMemory m_commandMemory;
};
