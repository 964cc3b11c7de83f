#include "sms/ucp_device.h"

#include <algorithm>

#include <QList>

#include "isdn/isdn_manager.h"
#include "sms/sms_text.h"

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr int ANSWER_TIMER = 1;
// A result frame is under a hundred bytes; anything far longer without ETX is not one.
constexpr qsizetype MAX_FRAME = 1024;

int decimal(const QByteArray &field)
{
    if (field.isEmpty() || field.size() > 9)
        return -1;
    for (const char c : field)
        if (c < '0' || c > '9')
            return -1;
    return field.toInt();
}

// Two upper-case hexadecimal digits: the sum of the bytes modulo 256.
QByteArray checksumOf(const QByteArray &bytes)
{
    unsigned sum = 0;
    for (const char c : bytes)
        sum += quint8(c);
    return QByteArray::number(sum & 0xFF, 16).toUpper().rightJustified(2, '0');
}

// A frame as a log line can show it: without its control characters, and not too long.
QString printable(const QByteArray &frame)
{
    QString text = QString::fromLatin1(frame.left(80));
    text.removeIf([](QChar c) { return c.unicode() < 0x20; });
    return text;
}

// Line noise (a CR or LF a centre sends after ETX) that arrives in a block of its own.
bool isNoise(const QByteArray &data)
{
    return std::all_of(data.cbegin(), data.cend(), [](char c) { return c == '\r' || c == '\n'; });
}

// Why an answer that could not be read does not count as sent.
QString faultText(const TUcpResult &r, const QByteArray &frame)
{
    switch (r.Fault) {
    case TUcpFault::NoStx:
        return TISDNManager::ErrorText(isdnReasonUcpNoStx) +
               QStringLiteral(" (protocol error %1)").arg(isdnReasonUcpNoStx);
    case TUcpFault::Length:
        return QStringLiteral("Damaged answer from the SMS centre (wrong length): ") + printable(frame);
    case TUcpFault::Checksum:
        return QStringLiteral("Damaged answer from the SMS centre (wrong checksum): ") + printable(frame);
    case TUcpFault::Layout:
    case TUcpFault::None:
        break;
    }
    return QStringLiteral("Unreadable answer from the SMS centre: ") + printable(frame);
}

} // namespace

TUCPDevice::TUCPDevice(QObject *parent) : TCustomISDNDevice(parent) {}

QByteArray TUCPDevice::SubmitFrame(int trn, const QString &recipient, const QString &originator,
                                   const QByteArray &filteredText, bool moreMessages, const QDateTime &sentAt)
{
    QList<QByteArray> fields(33);
    fields[0] = DigitsOnly(recipient).toLatin1();
    fields[1] = DigitsOnly(originator).toLatin1();
    fields[14] = sentAt.toString(QStringLiteral("ddMMyyHHmmss")).toLatin1();
    fields[18] = "3";
    fields[20] = HexEncode(filteredText);
    fields[21] = moreMessages ? "1" : "";
    QByteArray data = "51/";
    for (const QByteArray &f : fields)
        data += f + '/';
    QByteArray body = QByteArray::number(trn).rightJustified(2, '0') + '/' +
                      QByteArray::number(data.size() + 13).rightJustified(5, '0') + "/O/" + data;
    return STX + body + checksumOf(body) + ETX;
}

TUcpResult TUCPDevice::ParseResult(const QByteArray &frame)
{
    TUcpResult r;
    QByteArray body = frame;
    r.Stx = body.startsWith(STX);
    if (r.Stx)
        body.remove(0, 1);
    else
        r.Fault = TUcpFault::NoStx;
    if (const qsizetype etx = body.indexOf(ETX); etx >= 0)
        body.truncate(etx);
    else if (r.Fault == TUcpFault::None)
        r.Fault = TUcpFault::Layout;
    const QList<QByteArray> fields = body.split('/');
    r.Trn = decimal(fields.value(0));
    r.Result = fields.value(2) == "R";
    r.Ot = decimal(fields.value(3));
    r.Ack = fields.value(4) == "A";
    r.Nack = fields.value(4) == "N";
    if (r.Ack) {
        r.ErrorMsg = QString::fromLatin1(fields.value(5));
    } else {
        r.Error = decimal(fields.value(5));
        r.ErrorMsg = QString::fromLatin1(fields.value(6));
    }
    if (r.Fault != TUcpFault::None)
        return r;

    const QByteArray len = fields.value(1);
    const QByteArray checksum = fields.constLast();
    const bool headerReads = fields.size() >= 5 && r.Trn >= 0 && len.size() == 5 && decimal(len) >= 0 &&
                             (r.Result || fields.value(2) == "O") && fields.value(3).size() == 2 &&
                             r.Ot >= 0 && checksum.size() == 2;
    if (!headerReads) {
        r.Fault = TUcpFault::Layout;
    } else if (decimal(len) != body.size()) {
        r.Fault = TUcpFault::Length;
    } else if (checksum.toUpper() != checksumOf(body.chopped(2))) {
        r.Fault = TUcpFault::Checksum;
    } else if (r.Result && r.Ot == 51 && (fields.size() != 8 || (!r.Ack && !r.Nack) || r.Error < 0)) {
        // A result of operation 51 is ACK or NACK with exactly its three fields.
        r.Fault = TUcpFault::Layout;
    }
    return r;
}

void TUCPDevice::DoConnect()
{
    TCustomISDNDevice::DoConnect();
    m_protocolError = 0;
    m_received.clear();
    m_awaitingResult = false;
    m_msgId = 0;
    m_moreMessages = true;
    GetNextMessage();
}

void TUCPDevice::DoDisconnect(quint16 reason)
{
    m_awaitingResult = false;
    m_received.clear();
    TCustomISDNDevice::DoDisconnect(m_protocolError != 0 ? m_protocolError : reason);
}

void TUCPDevice::GetNextMessage()
{
    if (OnGetMessage)
        OnGetMessage(this, m_msgId, m_recipient, m_messageText, m_moreMessages);
    m_parts = SplitText(m_messageText, MaxLength, AutoSplitting);
    m_part = 0;
    SendPart();
}

void TUCPDevice::SendPart()
{
    m_splitted = m_part + 1 < m_parts.size();
    const QString &part = m_parts.at(m_part);
    m_awaitingResult = true;
    SendText(SubmitFrame(m_msgId, m_recipient, Originator, FilterText(part, TTextFilter::Ucp), m_moreMessages,
                         QDateTime::currentDateTime()));
    if (Connected())
        StartTimer(AnswerTimeout, ANSWER_TIMER);
}

void TUCPDevice::DoDataReceived(const QByteArray &data)
{
    if (m_received.isEmpty() && !data.startsWith(STX)) {
        if (isNoise(data))
            return;
        // Not a frame: the centre speaks something else. Read it all the same, then clear.
        m_protocolError = isdnReasonUcpNoStx;
        Disconnect();
        HandleFrame(data);
        return;
    }
    m_received += data;
    for (;;) {
        const qsizetype etx = m_received.indexOf(ETX);
        if (etx < 0)
            break;
        const QByteArray frame = m_received.left(etx + 1);
        m_received.remove(0, etx + 1);
        // Noise between frames (a CR after ETX) is skipped up to the next STX.
        const qsizetype stx = m_received.indexOf(STX);
        m_received = stx < 0 ? QByteArray() : m_received.mid(stx);
        if (HandleFrame(frame)) {
            // The rest of this block left the centre before the next submission went out, so
            // it cannot answer that one (a centre that answers twice).
            if (!m_received.isEmpty())
                Log(QStringLiteral("Further answer from the SMS centre to the same submission ignored: ") +
                    printable(m_received));
            m_received.clear();
            return;
        }
        if (!Connected())
            return;
    }
    if (m_received.size() > MAX_FRAME) {
        m_received.clear();
        ProtocolFailure(isdnReasonUcpNoStx);
    }
}

bool TUCPDevice::HandleFrame(const QByteArray &frame)
{
    if (!m_awaitingResult) {
        Log(QStringLiteral("Frame from the SMS centre without a pending submission ignored."));
        return false;
    }
    const TUcpResult r = ParseResult(frame);
    // A readable frame that is no result of this submission (an operation the centre starts,
    // a result for another transaction or operation) leaves the submission waiting.
    if (!r.Damaged() && !(r.Result && r.Ot == 51 && r.Trn == m_msgId)) {
        Log(QStringLiteral(
                "Frame from the SMS centre that does not answer the pending submission ignored: ") +
            printable(frame));
        return false;
    }
    StopTimer();
    m_awaitingResult = false;
    if (r.Damaged())
        HandleResult(m_msgId, ErrorUnreadable, faultText(r, frame));
    else if (r.Ack)
        HandleResult(r.Trn, 0, r.ErrorMsg);
    else if (r.Error == 0)
        HandleResult(r.Trn, ErrorUnreadable,
                     QStringLiteral("Negative answer from the SMS centre with error code 00:") + r.ErrorMsg);
    else
        HandleResult(r.Trn, r.Error, r.ErrorMsg);
    return true;
}

void TUCPDevice::HandleResult(int trn, int error, const QString &errorMsg)
{
    if (OnMessageSent)
        OnMessageSent(this, trn, error, errorMsg, m_moreMessages, m_splitted);
    if (!Connected() || m_protocolError != 0)
        return;
    if (m_splitted) {
        ++m_part;
        SendPart();
    } else if (m_moreMessages) {
        ++m_msgId;
        GetNextMessage();
    }
}

void TUCPDevice::DoTimeout(int tag)
{
    if (tag != ANSWER_TIMER || !m_awaitingResult)
        return;
    Log(QStringLiteral("No answer from the SMS centre within %1 s; the call is cleared.")
            .arg(AnswerTimeout / 1000.0, 0, 'g', 3));
    ProtocolFailure(isdnReasonNoAnswer);
}

void TUCPDevice::ProtocolFailure(quint16 code)
{
    m_protocolError = code;
    m_awaitingResult = false;
    Disconnect();
}
