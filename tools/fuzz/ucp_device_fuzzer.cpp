// libFuzzer target: the UCP device's result frames, read on their own and by the device on a
// fake call. The input is a script, one line each:
//   line 1   "<MaxLength> <AutoSplitting 0|1> <messages>" (what does not read is left as is)
//   line 2   the message text (UTF-8); every message of the call sends it
//   then     "D<bytes>" a data block from the centre, "T" the answer timer expires,
//            "X" the call ends from outside, "C" a new call is up.
// The call is up after line 2. Checks: every frame sent is well-formed (STX, LEN, fields,
// checksum, ETX); the parts of a message put together give its filtered text; no part is
// longer than MaxLength; a result is reported only for a frame that went out; nothing is sent
// after the device asked to clear the call.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QList>

#include "device_script.h"
#include "fake_link.h"
#include "fuzz_check.h"
#include "sms/sms_text.h"
#include "sms/ucp_device.h"

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;

// Checks one sent frame and returns the message text it carries (IA5 hex decoded).
QByteArray checkFrame(const QByteArray &frame, int maxLength)
{
    FUZZ_CHECK(frame.size() > 2 && frame.front() == STX && frame.back() == ETX);
    const QByteArray inner = frame.mid(1, frame.size() - 2);
    FUZZ_CHECK(!inner.contains(STX) && !inner.contains(ETX));
    const QList<QByteArray> fields = inner.split('/');
    // TRN, LEN, O, 51, the operation's 33 fields, the checksum.
    FUZZ_CHECK(fields.size() == 38);
    FUZZ_CHECK(fields[1].toInt() == inner.size());
    FUZZ_CHECK(fields[2] == "O" && fields[3] == "51");
    unsigned sum = 0;
    for (qsizetype i = 0; i < inner.size() - 2; ++i)
        sum += quint8(inner[i]);
    FUZZ_CHECK(fields[37] == QByteArray::number(sum & 0xFF, 16).toUpper().rightJustified(2, '0'));
    const QByteArray hex = fields[4 + 20];
    FUZZ_CHECK(HexEncode(QByteArray::fromHex(hex)) == hex);
    const QByteArray text = QByteArray::fromHex(hex);
    FUZZ_CHECK(text.size() <= std::max(1, maxLength));
    return text;
}

struct Session final : DeviceSession<TUCPDevice>
{
    qsizetype framesSent = 0;

    bool SendData(const QByteArray &frame) override
    {
        FUZZ_CHECK(!clearing);
        sentSoFar += checkFrame(frame, device.MaxLength);
        FUZZ_CHECK(expected.startsWith(sentSoFar));
        ++framesSent;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QList<QByteArray> lines = bytes.split('\n');
    Session s;
    s.readOptions(lines.value(0).split(' '));
    s.text = QString::fromUtf8(lines.value(1));

    s.device.Originator = QStringLiteral("41");
    s.device.OnGetMessage = [&s](TCustomISDNDevice *, int &, QString &recipient, QString &text, bool &more) {
        s.giveMessage(QStringLiteral("+49 (171) 1234567"), recipient, text, more, TTextFilter::Ucp);
    };
    s.device.OnMessageSent = [&s](TCustomISDNDevice *, int trn, int error, const QString &, bool, bool splitted) {
        FUZZ_CHECK(error >= -1 && trn >= -1);
        s.takeResult(s.framesSent, splitted);
    };
    s.device.OnLog = [](TCustomISDNDevice *, const QString &text) { FUZZ_CHECK(!text.isEmpty()); };

    // Each line of the script also goes through the parser on its own.
    for (const QByteArray &line : lines) {
        const TUcpResult r = TUCPDevice::ParseResult(line);
        FUZZ_CHECK(r.Trn >= -1 && r.Error >= -1 && (!r.Ack || r.Error == 0));
    }

    playCallScript(lines, s);
    return 0;
}
