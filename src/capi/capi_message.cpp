/*
 * Builds CAPI messages for sending and parses received ones into typed objects. A message to send
 * starts as a zeroed header-sized buffer, and its fields are appended in order through PutWord,
 * PutDword, PutQword and PutStruct, each of which sets Header.Length to the buffer's size. Encode
 * then writes the header fields into the first bytes and returns the buffer. A received message
 * keeps at most the bytes its own length field claims, bounded by what is available, and the
 * subclass constructors read their fields in order through a cursor in which any read past the end
 * gives zeros. DecodeCapiMessage picks the subclass from the command and subcommand bytes.
 */
#include "capi/capi_message.h"

#include <cstring>

namespace {

// Reads the little-endian length field at the start of a received buffer, for example bytes 0x1A
// 0x00 give 26. With only one byte available that byte alone is the length, and with none the
// length is 0.
quint16 lengthOf(const quint8 *received, qsizetype available)
{
    if (available < 2)
        return available == 1 ? received[0] : 0;
    return quint16(received[0] | (received[1] << 8));
}

} // namespace

TCapiMessage::TCapiMessage(const quint8 *received, qsizetype available)
{
    // Keeps the smaller of the claimed length and the bytes available, with a negative count taken
    // as 0. A message claiming 40 bytes with 30 available keeps 30.
    const qsizetype n = std::min<qsizetype>(lengthOf(received, available), std::max<qsizetype>(available, 0));
    m_buffer.assign(received, received + n);
    // The header too is read only within the message; missing header bytes read as 0.
    quint8 header[TCapiMessageHeader::HeaderSize] = {};
    if (n > 0)
        std::memcpy(header, m_buffer.data(), size_t(std::min<qsizetype>(n, TCapiMessageHeader::HeaderSize)));
    // Header.Length is the raw field from the line, so it can be larger than the bytes actually
    // kept in m_buffer.
    Header.Length = quint16(header[0] | header[1] << 8);
    Header.ApplID = quint16(header[2] | header[3] << 8);
    Header.Command = header[4];
    Header.Subcommand = header[5];
    Header.MessageNumber = quint16(header[6] | header[7] << 8);
}

// Starts a message to send with a zeroed header in the buffer; the constructors of the request and
// response types append their fields behind it.
TCapiMessage::TCapiMessage(quint16 command) : m_buffer(TCapiMessageHeader::HeaderSize, 0)
{
    Header.Length = TCapiMessageHeader::HeaderSize;
    Header.SetCommand(command);
}

TCapiMessage::~TCapiMessage() = default;

// The header fields may have been changed after the fields were appended, so they are written into
// the buffer only here. The returned pointer points into m_buffer and is only good until the
// buffer changes again.
quint8 *TCapiMessage::Encode()
{
    if (m_buffer.size() < size_t(TCapiMessageHeader::HeaderSize))
        m_buffer.resize(TCapiMessageHeader::HeaderSize, 0);
    quint8 *b = m_buffer.data();
    b[0] = quint8(Header.Length & 0xFF);
    b[1] = quint8(Header.Length >> 8);
    b[2] = quint8(Header.ApplID & 0xFF);
    b[3] = quint8(Header.ApplID >> 8);
    b[4] = Header.Command;
    b[5] = Header.Subcommand;
    b[6] = quint8(Header.MessageNumber & 0xFF);
    b[7] = quint8(Header.MessageNumber >> 8);
    return b;
}

QByteArray TCapiMessage::Bytes() const
{
    return QByteArray(reinterpret_cast<const char *>(m_buffer.data()), qsizetype(m_buffer.size()));
}

// Fields are little-endian. Every append sets Length to the buffer's size, so Length is cut to 16
// bits when the buffer grows beyond 65535 bytes.
void TCapiMessage::PutWord(quint16 value)
{
    m_buffer.push_back(quint8(value & 0xFF));
    m_buffer.push_back(quint8(value >> 8));
    Header.Length = quint16(m_buffer.size());
}

void TCapiMessage::PutDword(quint32 value)
{
    PutWord(quint16(value & 0xFFFF));
    PutWord(quint16(value >> 16));
}

// The low dword goes first, as with the words of a dword.
void TCapiMessage::PutQword(quint64 value)
{
    PutDword(quint32(value & 0xFFFFFFFFu));
    PutDword(quint32(value >> 32));
}

// The struct's encoded bytes are appended as they are, with no change of their own contents.
void TCapiMessage::PutStruct(const TStruct &value)
{
    const QByteArray encoded = value.Encoded();
    m_buffer.insert(m_buffer.end(), encoded.begin(), encoded.end());
    Header.Length = quint16(m_buffer.size());
}

// An overrunning read fills the target with zeros and moves the cursor to the end, so every later
// read also gives zeros. With 3 bytes left, GetDword takes its low word from the first 2 bytes and
// gets 0 for its high word.
void TCapiMessage::getBytes(void *target, qsizetype count)
{
    if (m_cursor + count > qsizetype(m_buffer.size())) {
        std::memset(target, 0, size_t(count));
        m_cursor = qsizetype(m_buffer.size());
        return;
    }
    std::memcpy(target, m_buffer.data() + m_cursor, size_t(count));
    m_cursor += count;
}

quint16 TCapiMessage::GetWord()
{
    quint8 b[2];
    getBytes(b, 2);
    return quint16(b[0] | b[1] << 8);
}

quint32 TCapiMessage::GetDword()
{
    // The low word is read in its own statement so that the two reads happen in a fixed order;
    // inside one expression the order of the two calls is unspecified.
    const quint32 low = GetWord();
    return low | quint32(GetWord()) << 16;
}

quint64 TCapiMessage::GetQword()
{
    const quint64 low = GetDword();
    return low | quint64(GetDword()) << 32;
}

TCapiConfirmation::TCapiConfirmation(const quint8 *received, qsizetype available)
    : TCapiMessage(received, available)
{
    // A confirmation carries the identifier first and then the Info word; HandleConfirmation takes
    // a failure from this Info.
    Identifier = GetDword();
    Info = GetWord();
}

// ---- built for sending ----

TListenReq::TListenReq(quint32 controller, quint32 infoMask, quint32 cipMask, quint32 cipMask2,
                       const TStruct &callingPartyNumber, const TStruct &callingPartySubAddress)
    : TCapiMessage(capiListenReq)
{
    PutDword(controller);
    PutDword(infoMask);
    PutDword(cipMask);
    PutDword(cipMask2);
    PutStruct(callingPartyNumber);
    PutStruct(callingPartySubAddress);
}

TConnectResp::TConnectResp(quint16 messageNumber, quint32 plci, quint16 reject, const TStruct &bProtocol,
                           const TStruct &connectedNumber, const TStruct &connectedSubAddress,
                           const TStruct &llc, const TStruct &additionalInfo)
    : TCapiMessage(capiConnectResp)
{
    Header.MessageNumber = messageNumber;
    PutDword(plci);
    PutWord(reject);
    PutStruct(bProtocol);
    PutStruct(connectedNumber);
    PutStruct(connectedSubAddress);
    PutStruct(llc);
    PutStruct(additionalInfo);
}

TAlertReq::TAlertReq(quint32 plci, const TStruct &additionalInfo) : TCapiMessage(capiAlertReq)
{
    PutDword(plci);
    PutStruct(additionalInfo);
}

TConnectReq::TConnectReq(quint16 messageNumber, quint32 controller, quint16 cip, const TStruct &calledPartyNumber,
                         const TStruct &callingPartyNumber, const TStruct &bProtocol,
                         const TStruct &calledPartySubAddress, const TStruct &callingPartySubAddress,
                         const TStruct &bc, const TStruct &llc, const TStruct &hlc, const TStruct &additionalInfo)
    : TCapiMessage(capiConnectReq)
{
    // The caller's number is kept in the header so that the CONNECT_CONF can be matched back to
    // the connection that was created for it.
    Header.MessageNumber = messageNumber;
    PutDword(controller);
    PutWord(cip);
    PutStruct(calledPartyNumber);
    PutStruct(callingPartyNumber);
    PutStruct(calledPartySubAddress);
    PutStruct(callingPartySubAddress);
    PutStruct(bProtocol);
    PutStruct(bc);
    PutStruct(llc);
    PutStruct(hlc);
    PutStruct(additionalInfo);
}

TConnectB3Req::TConnectB3Req(quint32 plci, const TStruct &ncpi) : TCapiMessage(capiConnectB3Req)
{
    PutDword(plci);
    PutStruct(ncpi);
}

TConnectB3Resp::TConnectB3Resp(quint16 messageNumber, quint32 ncci, quint16 reject, const TStruct &ncpi)
    : TCapiMessage(capiConnectB3Resp)
{
    Header.MessageNumber = messageNumber;
    PutDword(ncci);
    PutWord(reject);
    PutStruct(ncpi);
}

TDataB3Req::TDataB3Req(quint32 ncci, const void *data, quint16 dataLength, quint16 dataHandle, quint16 flags)
    : TCapiMessage(capiDataB3Req)
{
    // On a 64-bit build the 32-bit Data field is sent as 0 and the full address is appended as a
    // 64-bit field after Flags. On a 32-bit build the address goes into the 32-bit field and no
    // 64-bit field is sent.
    const auto address = quint64(reinterpret_cast<quintptr>(data));
    PutDword(ncci);
    PutDword(sizeof(void *) > 4 ? 0 : quint32(address));
    PutWord(dataLength);
    PutWord(dataHandle);
    PutWord(flags);
    if (sizeof(void *) > 4)
        PutQword(address);
}

TDataB3Resp::TDataB3Resp(quint16 messageNumber, quint32 ncci, quint16 dataHandle)
    : TCapiMessage(capiDataB3Resp)
{
    Header.MessageNumber = messageNumber;
    PutDword(ncci);
    PutWord(dataHandle);
}

TDisconnectB3Req::TDisconnectB3Req(quint32 ncci, const TStruct &ncpi) : TCapiMessage(capiDisconnectB3Req)
{
    PutDword(ncci);
    PutStruct(ncpi);
}

TDisconnectReq::TDisconnectReq(quint32 plci, const TStruct &additionalInfo) : TCapiMessage(capiDisconnectReq)
{
    PutDword(plci);
    PutStruct(additionalInfo);
}

TFacilityResp::TFacilityResp(quint16 messageNumber, quint32 identifier, quint16 facilitySelector,
                             const TStruct &parameters)
    : TCapiMessage(capiFacilityResp)
{
    Header.MessageNumber = messageNumber;
    PutDword(identifier);
    PutWord(facilitySelector);
    PutStruct(parameters);
}

// Holds any response made of the indication's message number and one dword, with the command
// chosen by the caller.
TSingleDwordResp::TSingleDwordResp(quint16 command, quint16 messageNumber, quint32 value)
    : TCapiMessage(command)
{
    Header.MessageNumber = messageNumber;
    PutDword(value);
}

// ---- parsed from received buffers ----

TConnectInd::TConnectInd(const quint8 *received, qsizetype available) : TCapiMessage(received, available)
{
    PLCI = GetDword();
    CIPValue = GetWord();
    CalledPartyNumber = GetStruct<TCallingPartySubAddress>();
    CallingPartyNumber = GetStruct<TCallingPartyNumber>();
    CalledPartySubAddress = GetStruct<TCallingPartySubAddress>();
    CallingPartySubAddress = GetStruct<TCallingPartySubAddress>();
    BC = GetStruct<TStruct>();
    LLC = GetStruct<TStruct>();
    HLC = GetStruct<TStruct>();
    AdditionalInfo = GetStruct<TStruct>();
}

TConnectActiveInd::TConnectActiveInd(const quint8 *received, qsizetype available)
    : TCapiMessage(received, available)
{
    PLCI = GetDword();
    ConnectedNumber = GetStruct<TCallingPartyNumber>();
    ConnectedSubAddress = GetStruct<TCallingPartySubAddress>();
    LLC = GetStruct<TStruct>();
}

TDisconnectInd::TDisconnectInd(const quint8 *received, qsizetype available)
    : TCapiMessage(received, available)
{
    PLCI = GetDword();
    Reason = GetWord();
}

TInfoInd::TInfoInd(const quint8 *received, qsizetype available) : TCapiMessage(received, available)
{
    PLCI = GetDword();
    InfoNumber = GetWord();
    InfoElement = GetStruct<TStruct>();
}

TFacilityConf::TFacilityConf(const quint8 *received, qsizetype available) : TCapiMessage(received, available)
{
    Identifier = GetDword();
    Info = GetWord();
    FacilitySelector = GetWord();
    FacilityConfirmationParameter = GetStruct<TStruct>();
}

TFacilityInd::TFacilityInd(const quint8 *received, qsizetype available) : TCapiMessage(received, available)
{
    Identifier = GetDword();
    FacilitySelector = GetWord();
    FacilityIndicationParameter = GetStruct<TStruct>();
}

TNcciIndication::TNcciIndication(const quint8 *received, qsizetype available)
    : TCapiMessage(received, available)
{
    NCCI = GetDword();
    NCPI = GetStruct<TStruct>();
}

TDisconnectB3Ind::TDisconnectB3Ind(const quint8 *received, qsizetype available)
    : TCapiMessage(received, available)
{
    NCCI = GetDword();
    ReasonB3 = GetWord();
    NCPI = GetStruct<TStruct>();
}

TDataB3Conf::TDataB3Conf(const quint8 *received, qsizetype available) : TCapiMessage(received, available)
{
    NCCI = GetDword();
    DataHandle = GetWord();
    Info = GetWord();
}

TDataB3Ind::TDataB3Ind(const quint8 *received, qsizetype available) : TCapiMessage(received, available)
{
    NCCI = GetDword();
    Data = GetDword();
    DataLength = GetWord();
    DataHandle = GetWord();
    Flags = GetWord();
    // The 64-bit address comes after the 14 bytes of NCCI, Data, DataLength, DataHandle and Flags.
    // With the eight header bytes read above, that is 8 + 14 + 8 = 30, so a shorter message leaves
    // Data64 as it was.
    if (Header.Length >= 30)
        Data64 = GetQword();
}

const void *TDataB3Ind::DataAddress() const
{
    // The 64-bit field wins whenever it is nonzero; otherwise the 32-bit field gives the address.
    const quint64 address = Data64 ? Data64 : Data;
    return reinterpret_cast<const void *>(quintptr(address));
}

namespace {

template <typename T> std::unique_ptr<TCapiMessage> make(const quint8 *received, qsizetype available)
{
    return std::make_unique<T>(received, available);
}

} // namespace

std::unique_ptr<TCapiMessage> DecodeCapiMessage(const quint8 *received, qsizetype available)
{
    // A null pointer or a count of 0 or less decodes against a one-byte zero buffer with no bytes
    // available. The base constructor then keeps nothing, and all header fields read as 0.
    if (!received)
        available = 0;
    static const quint8 nothing[1] = {0};
    if (available <= 0)
        received = nothing;
    quint16 command = 0;
    // The command byte goes into the high byte and the subcommand byte into the low byte, so bytes
    // 0x02 and 0x81 give 0x0281. This happens only when the buffer and its length field both cover
    // those six bytes; otherwise the command stays 0 and falls to the default case.
    if (available >= 6 && lengthOf(received, available) >= 6)
        command = quint16(received[4] << 8 | received[5]);
    switch (command) {
    case capiAlertConf:
        return make<TAlertConf>(received, available);
    case capiConnectConf:
        return make<TConnectConf>(received, available);
    case capiDisconnectConf:
        return make<TDisconnectConf>(received, available);
    case capiListenConf:
        return make<TListenConf>(received, available);
    case capiInfoConf:
        return make<TInfoConf>(received, available);
    case capiSelectBProtocolConf:
        return make<TSelectBProtocolConf>(received, available);
    case capiConnectB3Conf:
        return make<TConnectB3Conf>(received, available);
    case capiDisconnectB3Conf:
        return make<TDisconnectB3Conf>(received, available);
    case capiResetB3Conf:
        return make<TResetB3Conf>(received, available);
    case capiConnectInd:
        return make<TConnectInd>(received, available);
    case capiConnectActiveInd:
        return make<TConnectActiveInd>(received, available);
    case capiDisconnectInd:
        return make<TDisconnectInd>(received, available);
    case capiInfoInd:
        return make<TInfoInd>(received, available);
    case capiFacilityConf:
        return make<TFacilityConf>(received, available);
    case capiFacilityInd:
        return make<TFacilityInd>(received, available);
    case capiConnectB3Ind:
        return make<TConnectB3Ind>(received, available);
    case capiConnectB3ActiveInd:
        return make<TConnectB3ActiveInd>(received, available);
    case capiConnectB3T90ActiveInd:
        return make<TConnectB3T90ActiveInd>(received, available);
    case capiResetB3Ind:
        return make<TResetB3Ind>(received, available);
    case capiDisconnectB3Ind:
        return make<TDisconnectB3Ind>(received, available);
    case capiDataB3Conf:
        return make<TDataB3Conf>(received, available);
    case capiDataB3Ind:
        return make<TDataB3Ind>(received, available);
    // An unknown command keeps its raw bytes and header in a plain TCapiMessage with no fields
    // parsed, so callers still see its Command and Subcommand.
    default:
        return std::make_unique<TCapiMessage>(received, available);
    }
}

// Only the first two bytes are read to learn the length, and that many bytes are then decoded. The
// caller's buffer must hold as many bytes as its length field claims.
std::unique_ptr<TCapiMessage> DecodeCapiMessage(const quint8 *received)
{
    if (!received)
        return DecodeCapiMessage(received, 0);
    return DecodeCapiMessage(received, lengthOf(received, 2));
}
