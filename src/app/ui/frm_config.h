#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

#include "callnotify/call_handler.h"
#include "widgets/radio_group.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStandardItemModel;
class TFrmAccounts;
class LiveSettings;
struct CalendarAccount;
struct ConfigSettings;
struct MailAccount;

// What the configuration dialog reaches outside itself: the main window's message timer and
// balloon, whether start-up is done, the Outlook connection and the settings file.
struct ConfigDialogLinks
{
    // The balloon and Timer1 (the Test button and the message time use them).
    CallView messageView;
    std::function<bool()> started;
    std::function<void()> conectOutlook;
    // Reads the settings file anew (restoring the gateway selection reads it, not a copy).
    std::function<ConfigSettings()> readSettingsFile;
    // The account page's password typed for a mailbox or a calendar, and any change of its
    // accounts (see TFrmAccounts).
    std::function<void(const MailAccount &, const QString &password)> mailPassword;
    std::function<void(const CalendarAccount &, const QString &password)> calendarPassword;
    std::function<void()> accountsChanged;
    // Controls that other parts add beside the Close button and beside the box address, once
    // the dialog's own controls exist.
    std::function<void(QWidget *closeButton)> besideCloseButton;
    std::function<void(QWidget *boxAddress)> besideBoxAddress;
    std::function<void(QWidget *msn)> besideMsn;
};

// The configuration dialog. Its controls write the live settings as the user changes them and
// show them as they change; there is no OK or Cancel, a change counts at once and reaches the
// file when the program ends.
class TFrmConfig final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmConfig)

public:
    TFrmConfig(LiveSettings &settings, ConfigDialogLinks links, QWidget *parent = nullptr);
    ~TFrmConfig() override;

    // A line of the gateway list; fields are ";"-separated, untrimmed.
    QStringList gatewayLine(int index) const;

    // The options this run offers: the watch options need an Outlook source, the mail filter
    // its contacts. One not offered is shown disabled.
    void offerOptions(bool watchOptions, bool mailFilter);
    // The SMS feedback needs the CAPI driver.
    void offerSmsFeedback(bool offered);

    // Leaving the gateway box with no line selected after the start-up takes back the saved
    // selection (the focus leaving it runs this too).
    void gatewayBoxLeft();

    // Whether the mail watch or another watch option changed since the last reconnection.
    bool watchMailChanged() const { return WatchMailChanged; }
    bool watchOptionChanged() const { return WatchOptionChanged; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Handlers, run as their controls' signals come.
    void FormCreate();
    void chkAllMsnChange();
    void testMessageClicked();
    void edtTimeTextChangedAt();
    void chkWatchMailChange();
    void chkWatchReminderChange();
    void chkWatchMailClick();
    void chkUseOLContctsChange();
    void GatewayListBoxChange();
    void closeClicked();
    void btnContactsFileClick();

    bool WatchMailChanged = false;
    bool WatchOptionChanged = false;

    // "** ISDN Setup  **"
    QLineEdit *edtMsn;
    QCheckBox *chkAllMsn;
    QCheckBox *chkActive;
    // "** Dream Box Setup **"
    QLineEdit *edtBoxIP;
    QLineEdit *edtTime;
    // "** Messagewindow Setup **"
    QCheckBox *chkMsgOnPC;
    QPushButton *LMDOfficeButton2;
    QSpinBox *edtSpinX;
    QSpinBox *edtSpinY;
    // "** Outlook Setup **"
    QCheckBox *chkWatchMail;
    QCheckBox *chkWatchReminder;
    QCheckBox *chkMailFilter;
    QCheckBox *chkXChangeSupport;
    QCheckBox *chkUseOLContcts;
    QLineEdit *edtContactsFile;
    QPushButton *btnContactsFile;
    QPushButton *btnAccounts; // opens FrmAccounts: the mailbox and the calendar
    TFrmAccounts *FrmAccounts;
    // "** Mail2BoxTimer **"
    QCheckBox *chkMail2Timer;
    QCheckBox *chkMailFeedback;
    QCheckBox *chkSmsFeedback;
    QLineEdit *edtSecurecode;
    QLineEdit *edtMailSenders; // the senders whose timer mails are taken (Linux addition)
    QLineEdit *edtFeedbackMail;
    QLineEdit *edtSmsPhonenumber;
    TRadioGroup *GroupProv;
    QComboBox *GatewayListBox;
    // bottom
    QPushButton *LMDOfficeButton1;

    bool started() const { return m_links.started && m_links.started(); }
    void buildControls();
    void bindControls();
    void connectHandlers();
    void showGatewayList();
    void showGateway();

    LiveSettings &m_settings;
    ConfigDialogLinks m_links;
    QStandardItemModel *m_gatewayModel;
    bool m_styled = false;
    bool m_writingGateway = false;
};
