/*
 * Runs the TAP dialogue of one ISDN call as a state machine over m_phase (Login, Sending,
 * Finished) and m_step. DoConnect resets the state and starts the wake-ups. DoDataReceived
 * collects bytes and hands each recognised answer token to Act, which advances the login, sends
 * blocks and reports results through the owner's callbacks. The device base's single one-shot
 * timer serves both wake-ups and answer waits, and any received data stops it. Protocol failures
 * go through AbortTap, whose code DoDisconnect reports in place of the line's reason.
 */
#include "sms/tap_device.h"

#include <algorithm>
#include <array>

#include "isdn/isdn_manager.h"
#include "sms/sms_text.h"

namespace {

constexpr int WAKE_UP_TIMER = 0;
constexpr int ANSWER_TIMER = 1;
constexpr int FIRST_WAKE_UP_MS = 250;
constexpr int WAKE_UP_MS = 700;
constexpr int LAST_WAKE_UP = 5;

// Order matters: an entry's position plus one is TTapResponse::Index. MatchResponse returns the
// first entry found, not the earliest one in the buffer.
const std::array<QByteArray, 6> TOKENS = {
    QByteArray("ID="), QByteArray("[p\r"), QByteArray("\x04\r"),
    QByteArray("\x06\r"), QByteArray("\x15\r"), QByteArray("\x1e\r"),
};

const QByteArray EOT_CR("\x04\r");

} // namespace

TTAPDevice::TTAPDevice(QObject *parent) : TCustomISDNDevice(parent) {}

TTapResponse TTAPDevice::MatchResponse(const QByteArray &buffer)
{
    for (size_t i = 0; i < TOKENS.size(); ++i) {
        const qsizetype at = buffer.indexOf(TOKENS[i]);
        if (at >= 0)
            return {int(i + 1), at, TOKENS[i].size(), buffer.left(at)};
    }
    return {};
}

TTapResponse TTAPDevice::FirstResponse(const QByteArray &buffer)
{
    TTapResponse first;
    for (size_t i = 0; i < TOKENS.size(); ++i) {
        const qsizetype at = buffer.indexOf(TOKENS[i]);
        if (at >= 0 && (first.Index == 0 || at < first.At))
            first = {int(i + 1), at, TOKENS[i].size(), buffer.left(at)};
    }
    return first;
}

// Adds the low seven bits of each byte and keeps only the last twelve bits, one character per
// nibble counted from 0x30. A sum of 0x1A5 gives "1", ":" and "5".
QByteArray TTAPDevice::Checksum(const QByteArray &block)
{
    unsigned sum = 0;
    for (const char c : block)
        sum += quint8(c) & 0x7F;
    QByteArray out(3, '0');
    out[0] = char(0x30 + ((sum >> 8) & 0xF));
    out[1] = char(0x30 + ((sum >> 4) & 0xF));
    out[2] = char(0x30 + (sum & 0xF));
    return out;
}

QByteArray TTAPDevice::Block(const QString &recipient, const QByteArray &filteredText)
{
    // The checksum covers the block from its first byte through the end byte. It is therefore
    // computed before the checksum and the final CR are appended.
    QByteArray block = '\x02' + DigitsOnly(recipient).toLatin1() + '\r' + filteredText + '\r' + '\x03';
    return block + Checksum(block) + '\r';
}

void TTAPDevice::DoConnect()
{
    TCustomISDNDevice::DoConnect();
    // Every field is reset because the same device serves each call. With m_wakeUps at 1,
    // DoTimeout sends five CRs (at about 250 ms, then every 700 ms) before the next firing clears
    // the line.
    m_protocolError = 0;
    m_phase = Login;
    m_step = 0;
    m_wakeUps = 1;
    m_loginTries = 0;
    m_buffer.clear();
    m_blockOutstanding = false;
    StartTimer(FIRST_WAKE_UP_MS, WAKE_UP_TIMER);
}

void TTAPDevice::DoDisconnect(quint16 reason)
{
    m_buffer.clear();
    m_blockOutstanding = false;
    // A code set by AbortTap or by the answer timeout replaces the line's reason, so the owner
    // sees why the device ended the call.
    TCustomISDNDevice::DoDisconnect(m_protocolError != 0 ? m_protocolError : reason);
}

void TTAPDevice::DoTimeout(int tag)
{
    if (tag == WAKE_UP_TIMER) {
        // After the last wake-up nothing more goes out: the line is being cleared.
        if (m_wakeUps > LAST_WAKE_UP) {
            Disconnect();
            return;
        }
        ++m_wakeUps;
        StartTimer(WAKE_UP_MS, WAKE_UP_TIMER);
        SendText("\r");
    } else if (tag == ANSWER_TIMER) {
        Log(QStringLiteral("No answer from the TAP service within %1 s; the call is cleared.")
                .arg(AnswerTimeout / 1000.0, 0, 'g', 3));
        m_protocolError = isdnReasonNoAnswer;
        m_phase = Finished;
        Disconnect();
    } else if (tag == 2) {
        Disconnect();
    }
}

void TTAPDevice::DoDataReceived(const QByteArray &data)
{
    // Any data cancels the pending wake-up or answer timer. AwaitAnswer restarts the answer timer
    // at the end if an answer is still expected.
    StopTimer();
    if (m_phase == Finished)
        return;
    m_buffer += data;
    // Each pass acts on one answer. Act normally empties the buffer, so the next pass finds
    // nothing and the loop breaks. The exception is an early acknowledgement, after which Act
    // keeps the rest of the buffer.
    for (;;) {
        // While a block waits for its answer, the answer that came first counts; what follows it in
        // the same data cannot answer a block not yet sent.
        const TTapResponse response = m_phase == Sending ? FirstResponse(m_buffer) : MatchResponse(m_buffer);
        if (response.Index == 0)
            break;
        Act(response, m_buffer);
        if (m_phase == Finished || !Connected())
            return;
    }
    if (m_buffer.size() > MaxReceiveBuffer) {
        Log(QStringLiteral("The TAP service sent %1 bytes without an answer; the call is cleared.")
                .arg(m_buffer.size()));
        AbortTap(isdnReasonTapUnexpected);
        return;
    }
    AwaitAnswer();
}

void TTAPDevice::AwaitAnswer()
{
    // In Sending the timer runs only while a block is outstanding. After the last answer the call
    // therefore stays up with no timeout.
    if (Connected() && (m_phase == Login || m_blockOutstanding))
        StartTimer(AnswerTimeout, ANSWER_TIMER);
}

void TTAPDevice::Act(const TTapResponse &response, QByteArray &buffer)
{
    const QString text = QString::fromLatin1(response.Text);
    // MatchResponse prefers the go-ahead over the higher-indexed acknowledgement even when the
    // acknowledgement arrived first. Only the bytes through the acknowledgement are removed, so
    // the next loop pass finds the go-ahead in what is left.
    if (m_phase == Login && m_step == 1 && response.Index == 2) {
        // Welcome, acknowledgement and go-ahead in one burst: the acknowledgement came first.
        const TTapResponse ack = [&buffer] {
            const qsizetype at = buffer.indexOf(TOKENS[3]);
            return at >= 0 ? TTapResponse{4, at, TOKENS[3].size(), buffer.left(at)} : TTapResponse{};
        }();
        if (ack.Index != 0 && ack.At < response.At) {
            buffer.remove(0, ack.At + ack.Length);
            m_step = 2;
            if (OnLogin)
                OnLogin(this, QString::fromLatin1(ack.Text));
            return;
        }
    }
    // Every other answer uses up the whole buffer, so anything after the token in the same data is
    // dropped.
    buffer.clear();
    switch (m_phase) {
    case Login:
        if (m_step == 0) {
            if (response.Index == 1) {
                m_step = 1;
                SendLogin();
            } else {
                AbortTap(isdnReasonTapNoId);
            }
        } else if (m_step == 1) {
            switch (response.Index) {
            case 1:
                break;
            case 3:
                // ESC EOT CR here is the service's "logon denied".
                Log(QStringLiteral("The TAP service refused the login and ended the call."));
                AbortTap(isdnReasonTapLoginRefused);
                break;
            case 4:
                m_step = 2;
                if (OnLogin)
                    OnLogin(this, text);
                break;
            case 5:
                // m_loginTries counts every login sent, the first included, so with MaxLoginTries
                // 3 the third refusal ends the call.
                if (m_loginTries >= MaxLoginTries) {
                    Log(QStringLiteral("The TAP service refused the login %1 times; the call is cleared.")
                            .arg(m_loginTries));
                    AbortTap(isdnReasonTapLoginRefused);
                } else {
                    SendLogin();
                }
                break;
            default:
                AbortTap(isdnReasonTapUnexpected);
                break;
            }
        } else if (response.Index == 2) {
            m_phase = Sending;
            m_step = 0;
            m_msgId = 1;
            GetNextMessage();
        } else {
            AbortTap(isdnReasonTapNoGoAhead);
        }
        break;
    case Sending:
        // Answers 1 to 3 are handled even with no block pending: EOT ends the call, while "ID=" or
        // the go-ahead abort it as unexpected.
        if (!m_blockOutstanding && response.Index >= 4) {
            // An answer with no block to answer (the service repeating itself) is no result.
            Log(QStringLiteral("Answer from the TAP service without a pending block ignored."));
            break;
        }
        switch (response.Index) {
        case 4:
            HandleResult(0, text);
            break;
        case 5:
            HandleResult(ErrorNak, text);
            break;
        case 6:
            HandleResult(ErrorRs, text);
            break;
        case 3:
            // Ended with a block unanswered: that block did not go out.
            if (m_blockOutstanding) {
                m_blockOutstanding = false;
                m_phase = Finished;
                if (OnMessageSent)
                    OnMessageSent(this, m_msgId, ErrorEot, text, m_moreMessages, m_splitted);
            }
            End();
            break;
        default:
            AbortTap(isdnReasonTapUnexpected);
            break;
        }
        break;
    case Finished:
        break;
    }
}

void TTAPDevice::SendLogin()
{
    ++m_loginTries;
    SendText('\x1b' + LoginID.toLatin1() + Password.toLatin1() + '\r');
}

void TTAPDevice::GetNextMessage()
{
    if (OnGetMessage)
        OnGetMessage(this, m_msgId, m_recipient, m_messageText, m_moreMessages);
    m_parts = SplitText(m_messageText, MaxLength, AutoSplitting);
    m_part = 0;
    SendPart();
}

void TTAPDevice::SendPart()
{
    // SplitText always returns at least one part, so m_parts.at(0) exists even for an empty text.
    m_splitted = m_part + 1 < m_parts.size();
    m_blockOutstanding = true;
    SendText(Block(m_recipient, FilterText(m_parts.at(m_part), TTextFilter::Tap)));
}

void TTAPDevice::HandleResult(int error, const QString &text)
{
    // Cleared before the callback, so a repeated answer arriving later is ignored. The next part
    // goes out whatever the previous part's result was. After the last part of the last message
    // nothing more is sent.
    m_blockOutstanding = false;
    if (OnMessageSent)
        OnMessageSent(this, m_msgId, error, text, m_moreMessages, m_splitted);
    if (!Connected() || m_phase != Sending)
        return;
    if (m_splitted) {
        ++m_part;
        SendPart();
    } else if (m_moreMessages) {
        ++m_msgId;
        GetNextMessage();
    }
}

void TTAPDevice::AbortTap(quint16 code)
{
    m_phase = Finished;
    m_step = 0;
    m_protocolError = code;
    SendText(EOT_CR);
    Disconnect();
}

void TTAPDevice::End()
{
    m_phase = Finished;
    m_step = 0;
    SendText(EOT_CR);
    Disconnect();
}
