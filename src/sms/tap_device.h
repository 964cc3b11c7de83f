#pragma once

// SMS and paging over ISDN with TAP: the device wakes the service up with CRs, logs in, waits
// for the go-ahead, sends each message (split like UCP) as a checksummed block and reports
// the service's answer to each. After the last answer the call stays up: the owner clears it.
// Protocol failures end the call with 750 (no "ID=" first), 751 (unexpected answer, or data
// that never holds an answer), 752 (no go-ahead after the login) or 753 (the login refused again
// and again, or answered with EOT); a service silent for AnswerTimeout gets the call cleared
// with 770.
//
// The wake-up and answer timers are the device base's one-shot timer: a Qt timer on the
// user-interface thread, like every other event here, so the state needs no locks.

#include <functional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "isdn/isdn_device.h"

// The first answer found in a receive buffer.
struct TTapResponse
{
    int Index = 0;   // 0 none; 1 "ID=", 2 go-ahead, 3 EOT, 4 ACK, 5 NAK, 6 RS
    qsizetype At = -1; // where the token starts
    qsizetype Length = 0;
    QByteArray Text; // what came before the token
};

class TTAPDevice final : public TCustomISDNDevice
{
public:
    explicit TTAPDevice(QObject *parent = nullptr);

    bool AutoSplitting = true;
    int MaxLength = 160;
    QString LoginID = QStringLiteral("PG1");
    QString Password;
    QString Originator;
    int AnswerTimeout = 60000;
    // Logins sent before a refused one ends the call (751).
    int MaxLoginTries = 3;
    // Bytes kept while no answer is complete before the call ends (751).
    qsizetype MaxReceiveBuffer = 4096;

    std::function<void(TCustomISDNDevice *Device, const QString &Welcome)> OnLogin;
    std::function<void(TCustomISDNDevice *Device, int MsgID, QString &Recipient, QString &MessageText,
                       bool &MoreMessages)>
        OnGetMessage;
    // Error 0 for ACK; ErrorNak, ErrorRs, or ErrorEot when the service ended the call before it
    // answered the block. ErrorMsg is the text that came before the answer.
    std::function<void(TCustomISDNDevice *Device, int MsgID, int Error, const QString &ErrorMsg, bool MoreMessages,
                       bool Splitted)>
        OnMessageSent;
    static constexpr int ErrorNak = 1;
    static constexpr int ErrorRs = 2;
    static constexpr int ErrorEot = 3;

    quint16 ProtocolError() const { return m_protocolError; }

    // The answer tokens in index order: the first one found anywhere in the buffer wins.
    static TTapResponse MatchResponse(const QByteArray &buffer);
    // The answer that came first in the buffer: what answers a block (NAK then ACK is a NAK).
    static TTapResponse FirstResponse(const QByteArray &buffer);
    // The three checksum characters of a block from STX through ETX.
    static QByteArray Checksum(const QByteArray &block);
    // STX, pager, CR, text, CR, ETX, checksum, CR.
    static QByteArray Block(const QString &recipient, const QByteArray &filteredText);

protected:
    void DoConnect() override;
    void DoDisconnect(quint16 reason) override;
    void DoDataReceived(const QByteArray &data) override;
    void DoTimeout(int tag) override;

private:
    enum Phase
    {
        Login = 0,
        Sending = 1,
        Finished = 2,
    };

    // Acts on one answer; returns how much of the buffer it used up (the whole buffer, except
    // where an answer that came first has to be read before a later one in the same block).
    void Act(const TTapResponse &response, QByteArray &buffer);
    void SendLogin();
    void GetNextMessage();
    // Sends m_parts[m_part]; m_splitted tells whether more parts of the text follow it.
    void SendPart();
    void HandleResult(int error, const QString &text);
    void AbortTap(quint16 code);
    void End();
    void AwaitAnswer();

    Phase m_phase = Login;
    int m_step = 0;
    int m_wakeUps = 0;
    int m_loginTries = 0;
    quint16 m_protocolError = 0;
    QByteArray m_buffer;
    bool m_blockOutstanding = false;
    int m_msgId = 0;
    QString m_recipient;
    QString m_messageText;
    QStringList m_parts; // the text as it goes out
    qsizetype m_part = 0;
    bool m_moreMessages = false;
    bool m_splitted = false;
};
