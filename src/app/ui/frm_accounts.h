#pragma once

// The mailbox and calendar settings, a page of the configuration dialog opened from its Outlook
// group: the IMAP account (server, port, security, user, mailbox, an extra CA file) and the
// iCalendar source (a file or an address, and how often an address is fetched). Like the dialog,
// its controls write the live settings as they change. A password typed here goes to
// OnMailPassword when the page closes and the field is emptied: it never reaches the settings.
// A password typed into the calendar address (https://anna:geheim@host/cal.ics) is taken out
// when the field is left or the page closes: it goes to OnCalendarPassword and the address keeps
// the user only.

#include <QDialog>

#include <functional>

#include "outlook/mail_source.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class LiveSettings;

class TFrmAccounts final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmAccounts)

public:
    explicit TFrmAccounts(LiveSettings &settings, QWidget *parent = nullptr);
    ~TFrmAccounts() override;

    // The page closed after the user typed a password (for the account then shown).
    std::function<void(const MailAccount &, const QString &password)> OnMailPassword;
    // A password was taken out of the calendar address (the account holds the address without it).
    std::function<void(const CalendarAccount &, const QString &password)> OnCalendarPassword;
    // The page closed with another account or calendar than it opened with, or a new password.
    std::function<void()> OnAccountsChanged;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // "** Mail Account (IMAP) **"
    QLineEdit *edtMailServer;
    QSpinBox *edtMailPort;
    QComboBox *cbMailSecurity;
    QLineEdit *edtMailUser;
    QLineEdit *edtMailPassword;
    QLineEdit *edtMailBox;
    QLineEdit *edtMailCaFile;
    QPushButton *btnMailCaFile;
    // "** Calendar (iCalendar) **"
    QLineEdit *edtCalendarLocation;
    QPushButton *btnCalendarFile;
    QSpinBox *edtCalendarRefresh;
    QPushButton *btnClose;

    void cbMailSecurityChange();
    void browse(QLineEdit *edit, const QString &filter);
    void takeCalendarPassword();

    LiveSettings &m_settings;
    MailAccount m_shownMail;
    CalendarAccount m_shownCalendar;
    int m_lastSecurity = 0;
    bool m_calendarPasswordTaken = false; // since the page was shown
};
