// The simulated exchange against the real CAPI library (libcapi20, rcapi over loopback), without
// any of our CAPI code in between: the library must accept every frame the exchange sends, and
// the exchange must record what the library sends.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <capi20.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QJsonArray>

#include "support/simexchange.h"

namespace {

QByteArray le16(unsigned v)
{
    // Low byte first, as CAPI messages are laid out: 0x1234 becomes the bytes 34 12. Bits above 16
    // are dropped.
    return QByteArray(1, static_cast<char>(v & 0xFF)) + QByteArray(1, static_cast<char>((v >> 8) & 0xFF));
}

QByteArray le32(unsigned v)
{
    // Low half first, so le32(0x7F) gives 7f 00 00 00.
    return le16(v & 0xFFFF) + le16(v >> 16);
}

unsigned readLe16(const QByteArray &b, int at)
{
    // Each byte is cast to unsigned char before shifting, so bytes of 0x80 and above are not
    // sign-extended from char. The caller must make sure at + 1 lies inside the array.
    return static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8;
}

unsigned readLe32(const QByteArray &b, int at)
{
    return readLe16(b, at) | readLe16(b, at + 2) << 16;
}

// A message: header (length, application, command, subcommand, number) and parameters.
QByteArray message(unsigned appl, unsigned command, unsigned subcommand, unsigned number,
                   const QByteArray &params)
{
    // The length field counts the 8-byte header plus the parameters. For example, the 21 bytes of
    // kListenParams give a length of 29.
    QByteArray m = le16(static_cast<unsigned>(8 + params.size())) + le16(appl);
    // Command, then subcommand, one byte each; commandOf reads them back as command << 8 |
    // subcommand.
    m += static_cast<char>(command);
    m += static_cast<char>(subcommand);
    return m + le16(number) + params;
}

// LISTEN_REQ parameters: a 32-bit controller, then three 32-bit masks, then two structs.
// RegistrationAndListenRecorded expects the exchange to record these bytes unchanged and to report
// the third word as cip_mask.
const QByteArray kListenParams = le32(1) + le32(0x7F) + le32(0x1FFF03FE) + le32(0) +
                                 QByteArray::fromHex("020080") + QByteArray::fromHex("0180");

// One registered application of the real library.
class Application
{
public:
    // capi20_register's arguments come back in the exchange's REGISTER record as max_b3_connection
    // 1, max_b3_blks 2 and max_size_b3 128. The id means something only when error() is 0.
    Application() { m_error = capi20_register(1, 2, 128, &m_appl); }
    ~Application()
    {
        // Only a successful registration is released.
        if (m_error == 0)
            capi20_release(m_appl);
    }
    unsigned error() const { return m_error; }
    unsigned id() const { return m_appl; }

    // The library uses the caller's buffer as one of its send buffers: it reads past the
    // message and puts a DATA_B3_REQ's data in behind it, so the buffer gets ample room.
    unsigned put(const QByteArray &msg)
    {
        // The buffer is local, so it lives only as long as this call.
        QByteArray buffer = msg + QByteArray(4096, '\0');
        return capi20_put_message(m_appl, reinterpret_cast<unsigned char *>(buffer.data()));
    }

    // The next message, or an empty array when none arrives within timeoutMs (the wait runs
    // in the library; the exchange is another process, so nothing here needs an event loop).
    QByteArray get(int timeoutMs = 5000, unsigned *result = nullptr)
    {
        // Splits the milliseconds into a timeval: 5000 gives {5, 0} and 200 gives {0, 200000}.
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        // A nonzero result means no message. After a timeout or a lost link, the tests expect
        // 0x1104, which the last test calls "queue is empty".
        unsigned r = capi20_waitformessage(m_appl, &tv);
        if (r == 0) {
            unsigned char *buffer = nullptr;
            // The message stays in the library's memory; it is copied into the QByteArray, using
            // the little-endian length in its first two bytes, before the next fetch.
            r = capi20_get_message(m_appl, &buffer);
            if (r == 0)
                return QByteArray(reinterpret_cast<const char *>(buffer),
                                  static_cast<int>(buffer[0] | buffer[1] << 8));
        }
        // result is written only on the failure path, so callers start it at 0.
        if (result)
            *result = r;
        return {};
    }

private:
    unsigned m_appl = 0;
    unsigned m_error = 0;
};

// Command word of a received message.
unsigned commandOf(const QByteArray &m)
{
    // Bytes 4 and 5 hold the command and subcommand, so 0x0282 is command 0x02 with subcommand
    // 0x82. Anything shorter than a header gives 0, which matches no expected command.
    return m.size() >= 6 ? static_cast<unsigned char>(m.at(4)) << 8 | static_cast<unsigned char>(m.at(5)) : 0;
}

class ExchangeProtocolTest : public ::testing::Test
{
protected:
    // Registers and listens for every CIP value the monitor listens for.
    void listen(Application &app)
    {
        ASSERT_EQ(app.error(), 0U);
        // Request number 7 is chosen so the confirmation's echo of it can be checked.
        ASSERT_EQ(app.put(message(app.id(), 0x05, 0x80, 7, kListenParams)), 0U);
        const QByteArray conf = app.get();
        ASSERT_EQ(commandOf(conf), 0x0581U);
        EXPECT_EQ(readLe16(conf, 6), 7U) << "a confirmation carries the request's number";
        // In the confirmation, the 32-bit controller sits at 8 to 11, so Info follows at 12.
        EXPECT_EQ(readLe16(conf, 12), 0U) << "Info";
    }

    // The exchange is created per test before any Application, so the library reaches it when it
    // registers.
    SimExchange exchange;
};

TEST_F(ExchangeProtocolTest, InformationRequestsAnswered)
{
    // capi20_isinstalled returns 0 when the library can reach the exchange.
    ASSERT_EQ(capi20_isinstalled(), 0U);
    unsigned char text[64] = {};
    ASSERT_NE(capi20_get_manufacturer(1, text), nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(text), "Boxvisor simulated exchange");
    unsigned char version[16] = {};
    ASSERT_NE(capi20_get_version(1, version), nullptr);
    EXPECT_EQ(readLe32(QByteArray(reinterpret_cast<char *>(version), 16), 0), 2U) << "CAPI 2.0";
    unsigned char serial[8] = {};
    ASSERT_NE(capi20_get_serial_number(1, serial), nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(serial), "0000001");
    unsigned char profile[64] = {};
    // Controller 0 asks for the general profile, whose first 16-bit word is the number of
    // controllers.
    ASSERT_EQ(capi20_get_profile(0, profile), 0U);
    EXPECT_EQ(profile[0] | profile[1] << 8, 1) << "one controller";

    // Information requests are recorded by the exchange like any message.
    QStringList names;
    for (const SimExchange::Message &m : exchange.received())
        names << m.name;
    EXPECT_TRUE(names.contains(QStringLiteral("GET_MANUFACTURER")));
    EXPECT_TRUE(names.contains(QStringLiteral("GET_PROFILE")));
}

TEST_F(ExchangeProtocolTest, RegistrationAndListenRecorded)
{
    Application app;
    listen(app);

    const QList<SimExchange::Message> reg = exchange.received(QStringLiteral("REGISTER"));
    ASSERT_EQ(reg.size(), 1);
    EXPECT_TRUE(reg[0].control);
    EXPECT_EQ(reg[0].fields.value(QStringLiteral("max_b3_connection")).toInt(), 1);
    EXPECT_EQ(reg[0].fields.value(QStringLiteral("max_b3_blks")).toInt(), 2);
    EXPECT_EQ(reg[0].fields.value(QStringLiteral("max_size_b3")).toInt(), 128);

    const QList<SimExchange::Message> listens = exchange.received(QStringLiteral("LISTEN_REQ"));
    ASSERT_EQ(listens.size(), 1);
    // The library passes the request through unchanged, so the recorded frame equals the one built
    // here.
    EXPECT_EQ(listens[0].raw, message(app.id(), 0x05, 0x80, 7, kListenParams)) << "recorded byte for byte";
    EXPECT_EQ(listens[0].fields.value(QStringLiteral("cip_mask")).toInteger(), 0x1FFF03FE);
    ASSERT_EQ(exchange.applications().size(), 1);
}

TEST_F(ExchangeProtocolTest, IncomingCallIgnoredThenCallerHangsUp)
{
    Application app;
    listen(app);
    const SimExchange::PlacedCall call =
        exchange.placeCall(QStringLiteral("301234"), 0x21, 0x80, QStringLiteral("41"), 16);
    ASSERT_EQ(call.plcis.size(), 1);
    const unsigned plci = call.plcis[0];
    // The low byte of a PLCI is the controller.
    EXPECT_EQ(plci & 0xFF, 1U) << "controller 1";

    const QByteArray ind = app.get();
    ASSERT_EQ(commandOf(ind), 0x0282U);
    // After the 8-byte header, the PLCI sits at 8 and the CIP at 12. The called number struct
    // follows at 14 (length 3: type and "41"), and the calling number struct at 18 (length 8:
    // type, presentation and six digits).
    EXPECT_EQ(readLe32(ind, 8), plci);
    EXPECT_EQ(readLe16(ind, 12), 16U) << "CIP";
    // Called party number (type 0x80, "41"), then calling party number (0x21, 0x80, "301234").
    EXPECT_EQ(ind.mid(14, 4), QByteArray::fromHex("03803431"));
    EXPECT_EQ(ind.mid(18, 9), QByteArray::fromHex("082180") + "301234");

    // The response reuses the indication's number from offset 6, which is how the exchange pairs
    // them. Its parameters are the PLCI, reject 1 and five empty structs, one zero length byte
    // each: 8 + 4 + 2 + 5 = 19 bytes.
    const QByteArray resp =
        message(app.id(), 0x02, 0x83, readLe16(ind, 6), le32(plci) + le16(1) + QByteArray(5, '\0'));
    ASSERT_EQ(app.put(resp), 0U);
    ASSERT_TRUE(exchange.waitFor(QStringLiteral("CONNECT_RESP"), 1));
    const QList<SimExchange::Message> resps = exchange.received(QStringLiteral("CONNECT_RESP"));
    ASSERT_EQ(resps.size(), 1);
    EXPECT_EQ(resps[0].raw, resp);
    EXPECT_EQ(resps[0].fields.value(QStringLiteral("reject")).toInt(), 1);
    EXPECT_EQ(resps[0].fields.value(QStringLiteral("plci")).toInteger(), plci);

    // An ignored call goes on ringing elsewhere: nothing more until the caller hangs up.
    unsigned result = 0;
    EXPECT_TRUE(app.get(200, &result).isEmpty());
    EXPECT_EQ(result, 0x1104U);

    // hangUp returns the PLCIs it sent a DISCONNECT_IND to.
    ASSERT_EQ(exchange.hangUp(plci, 0x3490), QList<quint32>{plci});
    const QByteArray disc = app.get();
    ASSERT_EQ(commandOf(disc), 0x0482U);
    EXPECT_EQ(readLe32(disc, 8), plci);
    EXPECT_EQ(readLe16(disc, 12), 0x3490U);
    ASSERT_EQ(app.put(message(app.id(), 0x04, 0x83, readLe16(disc, 6), le32(plci))), 0U);
    ASSERT_TRUE(exchange.waitFor(QStringLiteral("DISCONNECT_RESP"), 1));
    // The exchange's "calls" command lists open calls; an empty object means this one is gone.
    EXPECT_TRUE(exchange.command("calls").value(QStringLiteral("calls")).toObject().isEmpty());
}

// The numbers a caller may present, as the CONNECT_IND's calling party number struct.
TEST_F(ExchangeProtocolTest, CallingNumberForms)
{
    struct Row
    {
        const char *name;
        QString calling;
        quint8 type;
        quint8 presentation;
        QByteArray expectedStruct;
    };
    // The length byte counts the type, the presentation and the digits: 2 + 8 = 0x0a for the
    // international number. The withheld number has only the two octets, so its length is 02. The
    // "none" row is expected to give an empty struct.
    const Row rows[] = {
        {"international", QStringLiteral("49301234"), 0x11, 0x80, QByteArray::fromHex("0a1180") + "49301234"},
        {"withheld, no digits", QString(), 0x21, 0xA0, QByteArray::fromHex("0221a0")},
        {"no number at all", QStringLiteral("none"), 0x00, 0x00, QByteArray::fromHex("00")},
    };
    Application app;
    listen(app);
    // One application serves all rows. Reading each DISCONNECT_IND keeps the next row's get from
    // returning the previous call's leftover.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const SimExchange::PlacedCall call =
            exchange.placeCall(row.calling, row.type, row.presentation, QStringLiteral("41"), 1);
        const QByteArray ind = app.get();
        ASSERT_EQ(commandOf(ind), 0x0282U);
        // Offset 18 follows from the called number struct for "41" taking bytes 14 to 17.
        EXPECT_EQ(ind.mid(18, row.expectedStruct.size()), row.expectedStruct);
        exchange.hangUp(call.plcis.at(0), 0x3490);
        ASSERT_EQ(commandOf(app.get()), 0x0482U);
    }
}

TEST_F(ExchangeProtocolTest, CallOutsideTheListenMaskIsNotOffered)
{
    Application app;
    ASSERT_EQ(app.error(), 0U);
    // Speech only (CIP 1), as the engine's closing LISTEN_REQ asks.
    ASSERT_EQ(app.put(message(app.id(), 0x05, 0x80, 1,
                              le32(1) + le32(0x7F) + le32(0x2) + le32(0) + QByteArray(2, '\0'))),
              0U);
    ASSERT_EQ(commandOf(app.get()), 0x0581U);
    EXPECT_TRUE(
        exchange.placeCall(QStringLiteral("301234"), 0x21, 0x80, QStringLiteral("41"), 16).plcis.isEmpty());
    EXPECT_EQ(exchange.placeCall(QStringLiteral("301234"), 0x21, 0x80, QStringLiteral("41"), 1).plcis.size(),
              1);
    EXPECT_EQ(commandOf(app.get()), 0x0282U);
}

TEST_F(ExchangeProtocolTest, AcceptedCallRunsToB3DataAndIsCleared)
{
    Application app;
    listen(app);
    const unsigned plci =
        exchange.placeCall(QStringLiteral("301234"), 0x21, 0x80, QStringLiteral("41"), 16).plcis.at(0);
    const QByteArray ind = app.get();
    ASSERT_EQ(commandOf(ind), 0x0282U);
    // Accepting: reject 0, the same B protocol struct as the outgoing call below, then four empty
    // structs.
    ASSERT_EQ(app.put(message(app.id(), 0x02, 0x83, readLe16(ind, 6),
                              le32(plci) + le16(0) + QByteArray::fromHex("09010001000000000000") +
                                  QByteArray(4, '\0'))),
              0U);

    const QByteArray active = app.get();
    // CONNECT_ACTIVE_IND comes first and is answered before the exchange sends CONNECT_B3_IND.
    ASSERT_EQ(commandOf(active), 0x0382U);
    ASSERT_EQ(app.put(message(app.id(), 0x03, 0x83, readLe16(active, 6), le32(plci))), 0U);
    const QByteArray b3 = app.get();
    ASSERT_EQ(commandOf(b3), 0x8282U);
    const unsigned ncci = readLe32(b3, 8);
    // The NCCI carries the PLCI in its low 16 bits.
    EXPECT_EQ(ncci & 0xFFFF, plci);
    // CONNECT_B3_RESP with reject 0 and an empty NCPI; CONNECT_B3_ACTIVE_IND follows.
    ASSERT_EQ(
        app.put(message(app.id(), 0x82, 0x83, readLe16(b3, 6), le32(ncci) + le16(0) + QByteArray(1, '\0'))),
        0U);
    ASSERT_EQ(commandOf(app.get()), 0x8382U);

    // Data from the far end reaches the application through the library's buffers.
    exchange.sendData(ncci, "hello");
    const QByteArray data = app.get();
    ASSERT_EQ(commandOf(data), 0x8682U);
    // In DATA_B3_IND the NCCI takes 8 to 11 and the 32-bit data pointer 12 to 15, so the length is
    // at 16.
    EXPECT_EQ(readLe16(data, 16), 5U) << "data length";

    // DISCONNECT_REQ with request number 9 and empty additional info. The confirmation echoes 9
    // with Info 0, and then the indications arrive B3 first.
    ASSERT_EQ(app.put(message(app.id(), 0x04, 0x80, 9, le32(plci) + QByteArray(1, '\0'))), 0U);
    const QByteArray conf = app.get();
    ASSERT_EQ(commandOf(conf), 0x0481U);
    EXPECT_EQ(readLe16(conf, 6), 9U);
    EXPECT_EQ(readLe16(conf, 12), 0U);
    EXPECT_EQ(commandOf(app.get()), 0x8482U) << "B3 connection cleared first";
    const QByteArray disc = app.get();
    ASSERT_EQ(commandOf(disc), 0x0482U);
    EXPECT_EQ(readLe32(disc, 8), plci);
}

// As a strict controller, the exchange takes a response only with the message number of an
// indication of its kind that is still waiting for its answer; any other answers nothing.
TEST_F(ExchangeProtocolTest, ResponseWithoutItsIndicationsNumberIsRefused)
{
    Application app;
    listen(app);
    const unsigned plci =
        exchange.placeCall(QStringLiteral("301234"), 0x21, 0x80, QStringLiteral("41"), 16).plcis.at(0);
    const QByteArray ind = app.get();
    ASSERT_EQ(commandOf(ind), 0x0282U);
    // Kept for the correct answer given after the refused ones.
    const unsigned number = readLe16(ind, 6);
    const QByteArray accept =
        le32(plci) + le16(0) + QByteArray::fromHex("09010001000000000000") + QByteArray(4, '\0');

    struct Row
    {
        const char *name;
        unsigned command;
        unsigned number;
        QByteArray params;
    };
    // Each row names something other than a waiting CONNECT_IND of the same kind. If number is
    // 0xFFFF, the masked + 1 wraps to 0.
    const Row rows[] = {
        {"CONNECT_RESP numbered 0", 0x02, 0, accept},
        {"CONNECT_RESP with another number", 0x02, (number + 1) & 0xFFFF, accept},
        {"DISCONNECT_RESP with the CONNECT_IND's number", 0x04, number, le32(plci)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(app.put(message(app.id(), row.command, 0x83, row.number, row.params)), 0U);
        unsigned result = 0;
        // No CONNECT_ACTIVE_IND or anything else follows, so a 300 ms wait ends with 0x1104.
        EXPECT_TRUE(app.get(300, &result).isEmpty()) << "nothing follows a refused response";
        EXPECT_EQ(result, 0x1104U);
    }
    const QList<SimExchange::Message> refused = exchange.unmatchedResponses();
    // All three refused responses are kept, in order and byte for byte, each flagged unmatched.
    ASSERT_EQ(refused.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(refused[i].raw, message(app.id(), rows[i].command, 0x83, rows[i].number, rows[i].params));
        EXPECT_TRUE(refused[i].fields.value(QStringLiteral("unmatched")).toBool());
    }
    const QJsonObject calls = exchange.command("calls").value(QStringLiteral("calls")).toObject();
    ASSERT_EQ(calls.size(), 1);
    // Each entry in "calls" is an array of legs; this call has one leg, still offered.
    const QJsonArray legs = calls.begin()->toArray();
    ASSERT_EQ(legs.size(), 1);
    EXPECT_EQ(legs[0].toObject().value(QStringLiteral("state")).toString(), QStringLiteral("offered"))
        << "the call is still unanswered";

    // The right number answers it; a second answer to the same indication is refused again.
    ASSERT_EQ(app.put(message(app.id(), 0x02, 0x83, number, accept)), 0U);
    const QByteArray active = app.get();
    ASSERT_EQ(commandOf(active), 0x0382U);
    const QByteArray activeResp = message(app.id(), 0x03, 0x83, readLe16(active, 6), le32(plci));
    ASSERT_EQ(app.put(activeResp), 0U);
    ASSERT_EQ(commandOf(app.get()), 0x8282U);
    // The same response a second time names an indication that has already been answered, so it is
    // refused too. It is still recorded, which is why waitFor counts two CONNECT_ACTIVE_RESP and
    // the unmatched list grows to 4.
    ASSERT_EQ(app.put(activeResp), 0U);
    ASSERT_TRUE(exchange.waitFor(QStringLiteral("CONNECT_ACTIVE_RESP"), 2));
    EXPECT_EQ(exchange.unmatchedResponses().size(), 4);
    // CONNECT_B3_IND is the only indication this test leaves unanswered.
    const QList<SimExchange::Message> open = exchange.unansweredIndications();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0].name, QStringLiteral("CONNECT_B3_IND"));
}

// An outgoing data call: the called side answers, B3 comes up, and the data of a 64-bit
// DATA_B3_REQ (taken by the library from the message's data pointer) reaches the exchange.
TEST_F(ExchangeProtocolTest, OutgoingDataCallCarriesData)
{
    Application app;
    listen(app);
    // Controller 1, CIP 2, called party number (type 0x80) "0193010000", empty calling number and
    // subaddresses, B protocol 1/1/0, empty BC, LLC, HLC and additional info.
    const QByteArray called = QByteArray::fromHex("80") + "0193010000";
    // Request number 3; the length byte of the called number struct is 11: the type octet plus ten
    // digits.
    ASSERT_EQ(app.put(message(app.id(), 0x02, 0x80, 3,
                              le32(1) + le16(2) + QByteArray(1, static_cast<char>(called.size())) + called +
                                  QByteArray(3, '\0') + QByteArray::fromHex("09010001000000000000") +
                                  QByteArray(4, '\0'))),
              0U);
    const QByteArray conf = app.get();
    ASSERT_EQ(commandOf(conf), 0x0281U);
    EXPECT_EQ(readLe16(conf, 12), 0U);
    // CONNECT_CONF carries the new PLCI at 8 and Info at 12.
    const unsigned plci = readLe32(conf, 8);
    const QByteArray active = app.get();
    ASSERT_EQ(commandOf(active), 0x0382U);
    ASSERT_EQ(app.put(message(app.id(), 0x03, 0x83, readLe16(active, 6), le32(plci))), 0U);
    // CONNECT_B3_REQ on the PLCI with an empty NCPI; the confirmation brings the NCCI, then
    // CONNECT_B3_ACTIVE_IND follows.
    ASSERT_EQ(app.put(message(app.id(), 0x82, 0x80, 4, le32(plci) + QByteArray(1, '\0'))), 0U);
    const QByteArray b3conf = app.get();
    ASSERT_EQ(commandOf(b3conf), 0x8281U);
    const unsigned ncci = readLe32(b3conf, 8);
    EXPECT_EQ(ncci & 0xFFFF, plci);
    ASSERT_EQ(commandOf(app.get()), 0x8382U);

    QByteArray payload("*00/00035/O/51/0301234/hello/");
    // The library reads the data from this pointer, so payload has to stay alive until put
    // returns.
    const quint64 pointer = reinterpret_cast<quintptr>(payload.constData());
    QByteArray data64;
    // The 64-bit pointer is written low byte first into the Data64 field.
    for (int i = 0; i < 8; ++i)
        data64 += static_cast<char>((pointer >> (8 * i)) & 0xFF);
    // NCCI, a 32-bit data pointer of 0, length, data handle 0x4242, flags 0, then the 64-bit
    // pointer.
    ASSERT_EQ(app.put(message(app.id(), 0x86, 0x80, 5,
                              le32(ncci) + le32(0) + le16(static_cast<unsigned>(payload.size())) +
                                  le16(0x4242) + le16(0) + data64)),
              0U);
    const QByteArray dataConf = app.get();
    ASSERT_EQ(commandOf(dataConf), 0x8681U);
    // DATA_B3_CONF has the NCCI at 8 to 11, the handle at 12 and Info at 14.
    EXPECT_EQ(readLe16(dataConf, 12), 0x4242U) << "the data handle comes back";
    EXPECT_EQ(readLe16(dataConf, 14), 0U) << "Info";
    const QList<SimExchange::Message> connects = exchange.received(QStringLiteral("CONNECT_REQ"));
    ASSERT_EQ(connects.size(), 1);
    // The exchange records a struct's content in hex without its length byte.
    EXPECT_EQ(connects[0].fields.value(QStringLiteral("called_number")).toString(),
              QString::fromLatin1(called.toHex()));
    EXPECT_EQ(connects[0].fields.value(QStringLiteral("b_protocol")).toString(),
              QStringLiteral("010001000000000000"));
    const QList<SimExchange::Message> data = exchange.received(QStringLiteral("DATA_B3_REQ"));
    ASSERT_EQ(data.size(), 1);
    // The payload is recorded as hex, so decoding it must give back the exact bytes.
    EXPECT_EQ(QByteArray::fromHex(data[0].fields.value(QStringLiteral("data")).toString().toLatin1()),
              payload);
}

// A peer that breaks the framing is cut off; the exchange keeps serving everyone else.
TEST_F(ExchangeProtocolTest, MalformedFramesCloseOnlyThatConnection)
{
    struct Row
    {
        const char *name;
        QByteArray bytes;
    };
    const Row rows[] = {
        {"length shorter than a header", QByteArray::fromHex("0003ff")},
        {"length beyond any frame the library sends", QByteArray::fromHex("ffff") + QByteArray(64, '\x01')},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A raw TCP connection to the exchange's CAPI port, so the bytes reach it without going
        // through the library.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(exchange.capiPort());
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa), 0);
        // With a receive timeout, a connection that is never closed fails the recv check after
        // five seconds instead of hanging the test.
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test process.
        ASSERT_EQ(::send(fd, row.bytes.constData(), static_cast<size_t>(row.bytes.size()), MSG_NOSIGNAL),
                  row.bytes.size());
        char buffer[16];
        // recv returning 0 means an orderly close by the exchange.
        EXPECT_EQ(::recv(fd, buffer, sizeof buffer, 0), 0) << "closed by the exchange";
        ::close(fd);
    }
    // After both bad peers, a normal application still registers, listens and is offered a call.
    Application app;
    listen(app);
    EXPECT_EQ(exchange.placeCall(QStringLiteral("301234"), 0x21, 0x80, QStringLiteral("41"), 16).plcis.size(),
              1);
    EXPECT_EQ(commandOf(app.get()), 0x0282U);
}

// What our engine must cope with: once the exchange is gone the library's wait returns at once,
// every time, and fetching gives "queue is empty".
TEST_F(ExchangeProtocolTest, LostLinkMakesTheWaitReturnAtOnce)
{
    Application app;
    listen(app);
    exchange.kill();
    // Repeated three times: every wait after the loss must fail with the same code, not just the
    // first one.
    for (int i = 0; i < 3; ++i) {
        unsigned result = 0;
        EXPECT_TRUE(app.get(5000, &result).isEmpty());
        EXPECT_EQ(result, 0x1104U);
    }
}

} // namespace
