// libFuzzer target: the TAP device's response matcher, on its own and as the device uses it on
// a fake call. The input is a script, one line each:
//   line 1   "<MaxLength> <AutoSplitting 0|1> <messages> <MaxLoginTries>" (what does not read
//            is left as is)
//   line 2   the message text (UTF-8); every message of the call sends it
//   then     "D<bytes>" a data block from the service, "T" the running timer expires,
//            "X" the call ends from outside, "C" a new call is up.
// The call is up after line 2. Checks: at most five wake-up CRs and MaxLoginTries logins per
// call; blocks go out only after a login, each well-formed with its checksum; the parts of a
// message put together give its filtered text, none longer than MaxLength; a result is reported
// only for a block that went out; nothing is sent after the device asked to clear the call.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QList>

#include "device_script.h"
#include "fake_link.h"
#include "fuzz_check.h"
#include "sms/sms_text.h"
#include "sms/tap_device.h"

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char ESC = 0x1b;

// Checks one block and returns the text it carries.
QByteArray checkBlock(const QByteArray &block, int maxLength)
{
    // STX, pager digits, CR, text, CR, ETX, three checksum characters, CR.
    FUZZ_CHECK(block.size() >= 8 && block.front() == STX && block.back() == '\r');
    const qsizetype etx = block.size() - 5;
    FUZZ_CHECK(block[etx] == ETX && block[etx - 1] == '\r');
    FUZZ_CHECK(TTAPDevice::Checksum(block.left(etx + 1)) == block.mid(etx + 1, 3));
    const qsizetype cr = block.indexOf('\r');
    for (qsizetype i = 1; i < cr; ++i)
        FUZZ_CHECK(block[i] >= '0' && block[i] <= '9');
    const QByteArray text = block.mid(cr + 1, etx - 1 - (cr + 1));
    for (const char c : text)
        FUZZ_CHECK(c >= 0x20 && c < 0x7f);
    FUZZ_CHECK(text.size() <= std::max(1, maxLength));
    return text;
}

struct Session final : DeviceSession<TTAPDevice>
{
    int wakeUps = 0; // in this call
    int logins = 0;  // in this call
    qsizetype blocksSent = 0;

    void connect()
    {
        wakeUps = 0;
        logins = 0;
        DeviceSession::connect();
    }

    bool SendData(const QByteArray &data) override
    {
        FUZZ_CHECK(!clearing);
        if (data == "\r") {
            FUZZ_CHECK(++wakeUps <= 5);
        } else if (data.startsWith(ESC)) {
            FUZZ_CHECK(++logins <= std::max(1, device.MaxLoginTries));
        } else if (data != "\x04\r") {
            FUZZ_CHECK(logins > 0);
            sentSoFar += checkBlock(data, device.MaxLength);
            FUZZ_CHECK(expected.startsWith(sentSoFar));
            ++blocksSent;
        }
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> lines = bytes.split('\n');
    Session s;
    const QList<QByteArray> options = lines.value(0).split(' ');
    s.readOptions(options);
    bool ok = false;
    if (const int tries = options.value(3).toInt(&ok); ok)
        s.device.MaxLoginTries = std::clamp(tries, 0, 10);
    s.text = QString::fromUtf8(lines.value(1));
    // Small, so that the cap on data without an answer is reached now and then.
    s.device.MaxReceiveBuffer = 512;

    s.device.OnGetMessage = [&s](TCustomISDNDevice *, int, QString &recipient, QString &text, bool &more) {
        s.giveMessage(QStringLiteral("0172 2278010"), recipient, text, more, TTextFilter::Tap);
    };
    s.device.OnMessageSent = [&s](TCustomISDNDevice *, int, int error, const QString &, bool, bool splitted) {
        FUZZ_CHECK(error >= 0 && error <= TTAPDevice::ErrorEot);
        s.takeResult(s.blocksSent, splitted);
    };

    // Each line of the script also goes through the matcher on its own.
    for (const QByteArray &line : lines) {
        const TTapResponse r = TTAPDevice::MatchResponse(line);
        FUZZ_CHECK(r.Index == 0 || (r.At >= 0 && r.At + r.Length <= line.size() && r.Text == line.left(r.At)));
    }

    playCallScript(lines, s);
    return 0;
}
