#pragma once

// SMS over ISDN: the send workflow behind the SMS window. It holds the two transport stacks
// (ISDNManager1/ISDNLine1/UCPDevice1 for UCP centres, ISDNManager2/ISDNLine2/TAPDevice1 for TAP
// services), dials the centre chosen in the settings and turns every event of the call into a
// line of the SMS log and the status texts. It shows nothing itself: the window (sms/ui) or any
// other owner gives it the view callbacks below.
//
// Sending without the window (the mail-to-timer's SMS feedback):
//
//     sender.send(text);   // dials and returns at once; the rest happens in the event loop
//
// Each send reads the live settings at that moment: the protocol (GroupProv), the chosen
// gateway line, the own number (EdtMsn) and the destination (edtSmsPhonenumber).
// send throws BoxvisorError, before anything is dialled, when the selected gateway line has no
// usable "Length"; it returns false (and logs why) while an SMS call is still up. When the call
// has ended, the send's outcome goes to the done callback given to send and to sendFinished:
// sent only when the centre accepted every part of the text with a well-formed positive answer.
// Everything runs on the user-interface thread.

#include <functional>

#include <QLocale>
#include <QObject>
#include <QString>

#include "isdn/isdn_line.h"
#include "isdn/isdn_manager.h"
#include "sms/tap_device.h"
#include "sms/ucp_device.h"

class LiveSettings;

// How one send ended.
struct SmsOutcome
{
    bool Sent = false; // every part of the text was accepted
    QString Reason;    // why not, as the SMS log shows it; empty when sent
};

class SmsSender final : public QObject
{
public:
    explicit SmsSender(const LiveSettings &settings, QObject *parent = nullptr);
    ~SmsSender() override;
    Q_DISABLE_COPY_MOVE(SmsSender)

    // Appended to every text.
    static const QString Signature;
    // Longest "Length" a gateway line may give.
    static constexpr int MaxGatewayLength = 1000;

    // Registers both managers with CAPI (each raises OnCapiNotFound when the driver is missing).
    void Start();
    // The send action: sends text + Signature to the configured number. See the header comment.
    bool send(const QString &text, std::function<void(const SmsOutcome &)> done = {});
    // Sends the configured message text (the setting MsgMemoIO, the SMS window's memo): the SMS
    // window's button and the mail commands' SMS feedback.
    bool sendMessageText(std::function<void(const SmsOutcome &)> done = {});
    // Clears both lines.
    void abort();
    // A call of either stack is up.
    bool Busy() const { return ISDNLine1.Active() || ISDNLine2.Active(); }

    // The charge amount of units (0.06 each) with two decimals and the locale's separator (the
    // system's when shown).
    static QString ChargeAmount(int units, const QLocale &locale = QLocale::system());
    // The charge texts of the UCP status panel and of the TAP status text.
    static QString UcpChargeText(int units, const QLocale &locale = QLocale::system());
    static QString TapChargeText(int units, const QLocale &locale = QLocale::system());
    // The message box text for a manager error.
    static QString ManagerErrorText(quint16 code1, quint16 code2, int connId);
    // Why a part was not accepted, from a device's result: a UCP NACK's code and text, a TAP
    // NAK, RS or EOT with the service's text, or the device's description of an unreadable answer.
    static QString UcpFailureText(int error, const QString &errorMsg);
    static QString TapFailureText(int error, const QString &errorMsg);

    // View.
    std::function<void(const QString &line)> appendLog;
    std::function<void(int panel, const QString &text)> setStatusPanel;
    std::function<void(const QString &text)> setStatusText;
    std::function<void(TISDNManager *manager, quint16 error)> capiNotFound;
    std::function<void(const QString &text)> showManagerError;
    // Every send's outcome, once its call has ended.
    std::function<void(const SmsOutcome &outcome)> sendFinished;

    TISDNManager ISDNManager1;
    TISDNManager ISDNManager2;
    TISDNLine ISDNLine1;
    TISDNLine ISDNLine2;
    TUCPDevice UCPDevice1;
    TTAPDevice TAPDevice1;

private:
    void log(const QString &line);
    void wireUcp();
    void wireTap();
    // A part's result came: notes a failure, and whether it was the text's last part.
    void partResult(bool accepted, bool last, const QString &failure);
    // The outcome of the ended call; reason is the device's or the line's.
    SmsOutcome callOutcome(quint16 reason) const;
    // Closing line of the call: the success text, or that text and why the message was not sent.
    QString closingLine(const QString &line, const SmsOutcome &outcome) const;
    void finish(const SmsOutcome &outcome);

    const LiveSettings &m_settings;
    QString m_text;           // the text of the running send, signature included
    QString m_recipient;
    // The running send.
    bool m_running = false;
    bool m_lastPartAnswered = false;
    QString m_failure; // the first part's failure
    std::function<void(const SmsOutcome &)> m_done;
    bool m_lastFailed = false; // the status bar shows the last send's failure
};
