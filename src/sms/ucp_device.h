#pragma once

// SMS over ISDN with UCP (EMI) operation 51: once the line's data connection is up, the device
// asks its owner for a message, submits it (split into parts of at most MaxLength characters
// when AutoSplitting is on), waits for each result frame and reports it, strictly one frame at
// a time. After the last result the call stays up: the owner clears it. A centre that does not
// answer within AnswerTimeout gets the call cleared, so a silent centre does not keep the line
// (and its charges) running.

#include <functional>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "isdn/isdn_device.h"

// What is wrong with a frame that cannot be read as a result.
enum class TUcpFault
{
    None,
    NoStx,    // the frame did not begin with STX
    Layout,   // no ETX, a header field that does not read, or the wrong number of fields
    Length,   // LEN does not count the characters between STX and ETX
    Checksum, // the checksum does not match
};

// One result frame as read.
struct TUcpResult
{
    bool Stx = false; // the frame began with STX
    TUcpFault Fault = TUcpFault::None;
    int Trn = -1;        // -1 when field 0 is not a decimal number
    bool Result = false; // O/R is "R"
    int Ot = -1;         // the operation type; -1 when not a number
    bool Ack = false;    // field 4 is "A"
    bool Nack = false;   // field 4 is "N"
    int Error = 0;       // 0 for ACK; the NACK's error code; -1 when that is not a number
    QString ErrorMsg;    // field 5 for ACK, field 6 for NACK
    bool Damaged() const { return Fault != TUcpFault::None; }
};

class TUCPDevice final : public TCustomISDNDevice
{
public:
    explicit TUCPDevice(QObject *parent = nullptr);

    QDateTime ValidUntil;
    QString Originator;
    bool AsyncMode = false;
    int MaxLength = 160;
    bool AutoSplitting = false;
    // How long a result may take before the call is cleared (ms); real centres answer in seconds.
    int AnswerTimeout = 60000;

    std::function<void(TCustomISDNDevice *Device, int &MsgID, QString &Recipient, QString &MessageText,
                       bool &MoreMessages)>
        OnGetMessage;
    // Error 0 only for a well-formed ACK of the pending submission; a NACK's error code (1 to 99)
    // with the centre's text; ErrorUnreadable with a description when the answer could not be
    // read (damaged, without STX, or a NACK whose code is 00).
    std::function<void(TCustomISDNDevice *Device, int MsgID, int Error, const QString &ErrorMsg, bool MoreMessages,
                       bool Splitted)>
        OnMessageSent;
    static constexpr int ErrorUnreadable = -1;

    // 0, or the reason the device ended the call with (760: a frame without STX; 770: no answer).
    quint16 ProtocolError() const { return m_protocolError; }

    // The operation 51 frame, STX to ETX, for one already filtered part.
    static QByteArray SubmitFrame(int trn, const QString &recipient, const QString &originator,
                                  const QByteArray &filteredText, bool moreMessages, const QDateTime &sentAt);
    // Reads one result frame (STX to ETX, or whatever arrived when it lacks STX), checking its
    // framing, LEN and checksum.
    static TUcpResult ParseResult(const QByteArray &frame);

protected:
    void DoConnect() override;
    void DoDisconnect(quint16 reason) override;
    void DoDataReceived(const QByteArray &data) override;
    void DoTimeout(int tag) override;

private:
    void GetNextMessage();
    // Sends m_parts[m_part]; m_splitted tells whether more parts of the text follow it.
    void SendPart();
    // True when the frame was taken as the answer to the pending submission.
    bool HandleFrame(const QByteArray &frame);
    void HandleResult(int trn, int error, const QString &errorMsg);
    void ProtocolFailure(quint16 code);

    int m_msgId = 0;
    QString m_recipient;
    QString m_messageText;
    QStringList m_parts; // the text as it goes out
    qsizetype m_part = 0;
    bool m_moreMessages = false;
    bool m_splitted = false;
    bool m_awaitingResult = false;
    quint16 m_protocolError = 0;
    QByteArray m_received; // a result frame collected up to its ETX
};
