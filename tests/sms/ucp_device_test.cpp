// The UCP device on a fake call: the operation 51 frames it sends, how it reads result frames
// (whole, split, damaged) and when it ends the call itself.

#include <gtest/gtest.h>

#include <QDateTime>

#include "isdn/isdn_manager.h"
#include "sms/ucp_device.h"
#include "fake_link.h"

namespace {

// Framing bytes that open and close every UCP frame; frame() puts a body between them.
const QByteArray STX("\x02");
const QByteArray ETX("\x03");

// Gives 200 'x' characters with a space at index 149. With MaxLength 160 the tests expect a first
// part of 150 characters, up to and including that space, and a second part of the remaining 50.
QString withSpaceAt150Text()
{
    QString text(200, QLatin1Char('x'));
    text[149] = QLatin1Char(' ');
    return text;
}

// Adds no LEN or checksum of its own, so rows that need a wrong LEN or checksum are written out in
// full and wrapped here.
QByteArray frame(const QByteArray &body)
{
    return STX + body + ETX;
}

// A frame with a correct LEN and checksum.
QByteArray ucpFrame(const QByteArray &trn, const QByteArray &oR, const QByteArray &ot,
                    const QByteArray &fields)
{
    // LEN covers trn, '/', five LEN digits, '/', the data and two checksum digits, which makes
    // trn.size() + 9 + data.size(). For trn "01" and data "R/51/A//01711234567:050105120000/" (33
    // bytes) that is 2 + 9 + 33 = 44, the "00044" of the documented example.
    const QByteArray data = oR + '/' + ot + '/' + fields;
    QByteArray body =
        trn + '/' + QByteArray::number(trn.size() + 9 + data.size()).rightJustified(5, '0') + '/' + data;
    // The checksum is the byte sum of everything from the trn to the last '/' before it, kept to
    // its low 8 bits and written as two upper-case hex digits; a sum ending in 0x05 gives "05".
    unsigned sum = 0;
    for (char c : body)
        sum += quint8(c);
    return frame(body + QByteArray::number(sum & 0xFF, 16).toUpper().rightJustified(2, '0'));
}

// A result of operation 51 with a correct LEN and checksum.
QByteArray result(int trn, const QByteArray &fields)
{
    // Pads the trn to two digits, so 5 becomes "05". rightJustified does not truncate, so 123
    // stays "123".
    return ucpFrame(QByteArray::number(trn).rightJustified(2, '0'), "R", "51", fields);
}

// A correct ACK for transaction 0, the trn of the first submission on each call.
const QByteArray GOOD_ACK = result(0, "A//01711234567:050105120000/");

// The frame with the last digit of its checksum changed.
QByteArray wrongChecksum(QByteArray frame)
{
    // The last checksum digit sits just before ETX. It becomes '1' when it was '0' and '0'
    // otherwise, so it always differs from the original.
    const qsizetype at = frame.size() - 2;
    frame[at] = frame[at] == '0' ? '1' : '0';
    return frame;
}

// The frame with one byte replaced.
QByteArray changed(QByteArray frame, qsizetype at, char to)
{
    // No bounds check: at must lie inside the frame.
    frame[at] = to;
    return frame;
}

// The whole submission is compared byte for byte, so any change to field order, empty fields, LEN
// or checksum fails here. The space in the recipient is dropped and the text "abc" goes out as the
// hex "616263".
TEST(UcpFrame, WorkedExampleByteForByte)
{
    const QDateTime at(QDate(2005, 1, 1), QTime(12, 0, 0));
    EXPECT_EQ(TUCPDevice::SubmitFrame(0, QStringLiteral("0171 1234567"), QStringLiteral("41"), "abc", false, at),
              frame("00/00081/O/51/01711234567/41/////////////010105120000////3//616263/////////////28"));
}

TEST(UcpFrame, MoreMessagesAndTransactionNumber)
{
    const QDateTime at(QDate(2005, 1, 1), QTime(12, 0, 0));
    // The plus sign and spaces of the recipient are dropped. An empty originator leaves its field
    // empty ("//"), and more=true writes 1 in the field after the message hex.
    const QByteArray more = TUCPDevice::SubmitFrame(7, QStringLiteral("+49 171 123"), QString(), "abc", true, at);
    EXPECT_TRUE(more.startsWith(QByteArray(STX + "07/00077/O/51/49171123//")));
    EXPECT_TRUE(more.contains("/3//616263/1/"));
    // LEN counts everything between STX and ETX.
    EXPECT_EQ(more.size() - 2, 77);
    // A transaction number of 123 is written with all three digits and is not cut to two.
    const QByteArray wide = TUCPDevice::SubmitFrame(123, QStringLiteral("1"), QString(), "", false, at);
    EXPECT_TRUE(wide.startsWith(QByteArray(STX + "123/")));
}

TEST(UcpResult, ChecksFramingLengthAndChecksum)
{
    struct Row
    {
        const char *name;
        QByteArray frame;
        TUcpFault fault;
        int trn;
        bool ack;
        int error;
        QString errorMsg;
    };
    // A correct NACK for transaction 5; most damaged rows below are made from it.
    const QByteArray nack = result(5, "N/02/ Syntax error/");
    // Damaged rows still expect every field that could be read, so a fault does not blank the rest
    // of the result; a number that cannot be read comes back as -1. Index 25 of nack is the 'a' of
    // "Syntax", so the bit-flip row both fails the checksum and reports the altered text.
    const Row rows[] = {
        {"Ack", result(1, "A//01711234567:050105120000/"), TUcpFault::None, 1, true, 0, QString()},
        {"DocumentedExample", frame("01/00044/R/51/A//01711234567:050105120000/58"), TUcpFault::None, 1, true,
         0, QString()},
        {"AckWithModifiedValidity", result(0, "A/0101/0171:050105120000/"), TUcpFault::None, 0, true, 0,
         QStringLiteral("0101")},
        {"Nack", nack, TUcpFault::None, 5, false, 2, QStringLiteral(" Syntax error")},
        {"NoStx", nack.mid(1), TUcpFault::NoStx, 5, false, 2, QStringLiteral(" Syntax error")},
        {"NoEtx", nack.chopped(1), TUcpFault::Layout, 5, false, 2, QStringLiteral(" Syntax error")},
        {"WrongChecksum", changed(nack, nack.size() - 2, nack[nack.size() - 2] == '0' ? '1' : '0'),
         TUcpFault::Checksum, 5, false, 2, QStringLiteral(" Syntax error")},
        {"BitFlipInTheText", changed(nack, 25, 'y'), TUcpFault::Checksum, 5, false, 2,
         QStringLiteral(" Syntyx error")},
        {"WrongLength", frame("01/00045/R/51/A//01711234567:050105120000/59"), TUcpFault::Length, 1, true, 0,
         QString()},
        {"TrnNotANumber", ucpFrame("x1", "R", "51", "A//0171:050105120000/"), TUcpFault::Layout, -1, true, 0,
         QString()},
        {"ErrorCodeNotANumber", result(0, "N/zz/ Syntax error/"), TUcpFault::Layout, 0, false, -1,
         QStringLiteral(" Syntax error")},
        {"NeitherAckNorNack", result(0, "X//0171:050105120000/"), TUcpFault::Layout, 0, false, -1,
         QStringLiteral("0171:050105120000")},
        {"ExtraField", result(0, "A//0171:050105120000/more/"), TUcpFault::Layout, 0, true, 0, QString()},
        {"OnlyStx", STX, TUcpFault::Layout, -1, false, -1, QString()},
        {"Empty", QByteArray(), TUcpFault::NoStx, -1, false, -1, QString()},
        {"HugeTrn", ucpFrame("99999999999", "R", "51", "A//0171:050105120000/"), TUcpFault::Layout, -1, true,
         0, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const TUcpResult r = TUCPDevice::ParseResult(row.frame);
        EXPECT_EQ(r.Fault, row.fault);
        // Damaged() follows Fault alone. Stx is false only for NoStx rows, and empty input counts
        // as one of them.
        EXPECT_EQ(r.Damaged(), row.fault != TUcpFault::None);
        EXPECT_EQ(r.Stx, row.fault != TUcpFault::NoStx);
        EXPECT_EQ(r.Trn, row.trn);
        EXPECT_EQ(r.Ack, row.ack);
        EXPECT_EQ(r.Error, row.error);
        EXPECT_EQ(r.ErrorMsg, row.errorMsg);
    }
    // A frame the centre starts itself reads, but is no result of operation 51.
    const TUcpResult notification = TUCPDevice::ParseResult(ucpFrame("07", "O", "53", "0171/41/"));
    EXPECT_FALSE(notification.Damaged());
    // The frame is undamaged but is not a result (Result false), and its operation type is still
    // read, as 53.
    EXPECT_FALSE(notification.Result);
    EXPECT_EQ(notification.Ot, 53);
}

// One call of OnMessageSent, with its arguments in order.
struct Sent
{
    int msgId;
    int error;
    QString errorMsg;
    bool more;
    bool splitted;
};

class UcpDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fakes stand in for the line: link.sent collects each frame the device writes,
        // link.disconnects counts the calls it clears, and the returned timer is the device's
        // answer timer, which the test fires by hand.
        timer = attachFakes(device, link);
        device.Name = QStringLiteral("UCPDevice1");
        device.AutoSplitting = true;
        device.Originator = QStringLiteral("41");
        // requests records the id the device asks with. The text comes from texts by request
        // index, falling back to "abc". more stays true until `messages` requests have been made,
        // so messages = 2 gives true on the first request and false on the second.
        device.OnGetMessage = [this](TCustomISDNDevice *, int &msgId, QString &recipient, QString &text, bool &more) {
            requests.append(msgId);
            recipient = QStringLiteral("0171 1234567");
            text = texts.value(requests.size() - 1, QStringLiteral("abc"));
            more = requests.size() < messages;
        };
        device.OnMessageSent = [this](TCustomISDNDevice *, int msgId, int error, const QString &msg, bool more,
                                      bool splitted) { results.append({msgId, error, msg, more, splitted}); };
        device.OnDisconnect = [this](TCustomISDNDevice *, quint16 reason) { reasons.append(reason); };
        device.OnLog = [this](TCustomISDNDevice *, const QString &text) { log.append(text); };
    }

    // The text of the Msg field of a sent frame, decoded.
    static QByteArray messageOf(const QByteArray &sent)
    {
        // Split at '/', a submission puts the Msg field at index 24, counted from the STX-prefixed
        // transaction number at index 0. fromHex turns it back into the text.
        return QByteArray::fromHex(sent.split('/').value(24));
    }

    FakeLink link;
    FakeTimer *timer = nullptr;
    TUCPDevice device;
    QStringList texts;
    // How many messages OnGetMessage offers before it answers more = false.
    int messages = 1;
    QList<int> requests;
    QList<Sent> results;
    QList<quint16> reasons;
    QStringList log;
};

// A text of exactly MaxLength characters is one part, so the ACK reports splitted false and
// nothing more is sent.
TEST_F(UcpDeviceTest, TextOfMaxLengthGoesUnsplit)
{
    device.MaxLength = 160;
    texts << QString(160, QLatin1Char('a'));
    device.LinkConnected();
    ASSERT_EQ(link.sent.size(), 1);
    EXPECT_EQ(messageOf(link.sent[0]).size(), 160);
    device.LinkDataReceived(result(0, "A//01711234567:050105120000/"));
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results[0].splitted);
    EXPECT_EQ(results[0].error, 0);
    EXPECT_EQ(link.sent.size(), 1);
    EXPECT_EQ(link.disconnects, 0) << "the owner clears the call, not the device";
}

// Both parts carry trn 00, and the second part goes out only after the first result. Only the
// first result reports splitted, and OnGetMessage is asked once for the whole text.
TEST_F(UcpDeviceTest, LongTextGoesInTwoPartsWithOneTrn)
{
    device.MaxLength = 160;
    texts << withSpaceAt150Text();
    device.LinkConnected();
    ASSERT_EQ(link.sent.size(), 1);
    EXPECT_EQ(messageOf(link.sent[0]), texts[0].left(150).toLatin1());
    device.LinkDataReceived(result(0, "A//01711234567:050105120000/"));
    ASSERT_EQ(link.sent.size(), 2);
    EXPECT_EQ(messageOf(link.sent[1]), texts[0].mid(150).toLatin1());
    EXPECT_TRUE(link.sent[0].startsWith(QByteArray(STX + "00/")) && link.sent[1].startsWith(QByteArray(STX + "00/")));
    device.LinkDataReceived(result(0, "A//01711234567:050105120000/"));
    ASSERT_EQ(results.size(), 2);
    EXPECT_TRUE(results[0].splitted);
    EXPECT_FALSE(results[1].splitted);
    EXPECT_EQ(requests.size(), 1);
}

// With AutoSplitting off, 200 characters are cut to MaxLength 160 and the rest is never sent.
TEST_F(UcpDeviceTest, WithoutAutoSplittingTheTextIsCut)
{
    device.AutoSplitting = false;
    device.MaxLength = 160;
    texts << QString(200, QLatin1Char('b'));
    device.LinkConnected();
    ASSERT_EQ(link.sent.size(), 1);
    EXPECT_EQ(messageOf(link.sent[0]).size(), 160);
    device.LinkDataReceived(result(0, "A//0171:050105120000/"));
    EXPECT_EQ(link.sent.size(), 1);
    EXPECT_FALSE(results.value(0).splitted);
}

// The next message is asked for with id 1, and its frame carries trn 01.
TEST_F(UcpDeviceTest, MoreMessagesAskAgainWithTheNextId)
{
    messages = 2;
    device.LinkConnected();
    ASSERT_EQ(link.sent.size(), 1);
    EXPECT_TRUE(link.sent[0].contains("/616263/1/")) << "MMS 1 while more messages follow";
    device.LinkDataReceived(result(0, "A//0171:050105120000/"));
    EXPECT_EQ(requests, (QList<int>{0, 1}));
    ASSERT_EQ(link.sent.size(), 2);
    EXPECT_TRUE(link.sent[1].startsWith(QByteArray(STX + "01/")));
    EXPECT_TRUE(link.sent[1].contains("/616263//")) << "no MMS for the last message";
}

// A NACK of the first part is reported with its code and text, yet the second part is still sent.
TEST_F(UcpDeviceTest, NackIsReportedAndTheNextPartStillGoes)
{
    device.MaxLength = 160;
    texts << withSpaceAt150Text();
    device.LinkConnected();
    device.LinkDataReceived(result(0, "N/24/ Message too long/"));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].error, 24);
    EXPECT_EQ(results[0].errorMsg, QStringLiteral(" Message too long"));
    EXPECT_EQ(link.sent.size(), 2);
}

TEST_F(UcpDeviceTest, ResultInTwoBlocksIsOneFrame)
{
    device.LinkConnected();
    const QByteArray answer = result(0, "A//01711234567:050105120000/");
    // The first 10 bytes hold no ETX, so nothing is reported. The device must keep them until the
    // rest arrives.
    device.LinkDataReceived(answer.left(10));
    EXPECT_TRUE(results.isEmpty());
    device.LinkDataReceived(answer.mid(10));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].error, 0);
    EXPECT_EQ(link.disconnects, 0);
    EXPECT_EQ(device.ProtocolError(), 0);
}

TEST_F(UcpDeviceTest, FrameWithoutStxEndsTheCallWith760)
{
    device.LinkConnected();
    // The block lacks its STX. The device clears the call itself and records isdnReasonUcpNoStx,
    // and OnDisconnect reports 760 instead of the 0x3490 the link later ends with.
    device.LinkDataReceived("00/00022/R/51/N/01//05" + ETX);
    EXPECT_EQ(link.disconnects, 1);
    EXPECT_EQ(device.ProtocolError(), isdnReasonUcpNoStx);
    EXPECT_EQ(results.size(), 1) << "the block is still read";
    device.LinkDisconnected(0x3490);
    EXPECT_EQ(reasons, (QList<quint16>{760}));
}

TEST_F(UcpDeviceTest, DamagedNumbersAreReportedAndTheDeviceGoesOn)
{
    device.MaxLength = 160;
    texts << withSpaceAt150Text();
    device.LinkConnected();
    // The trn "x0" and error code "zz" cannot be read. The answer still counts for the pending
    // submission (msgId 0) as a failure, and because the STX is present the call is not cleared.
    device.LinkDataReceived(frame("x0/00044/R/51/N/zz/what/00"));
    ASSERT_EQ(results.size(), 1);
    EXPECT_NE(results[0].error, 0);
    EXPECT_EQ(results[0].msgId, 0);
    EXPECT_EQ(link.sent.size(), 2) << "the next part still goes";
    EXPECT_EQ(link.disconnects, 0);
    device.LinkDataReceived(result(0, "A//0171:050105120000/"));
    EXPECT_EQ(results.size(), 2);
}

TEST_F(UcpDeviceTest, SilentCentreGetsTheCallCleared)
{
    // The timer starts with AnswerTimeout when the first frame goes out. When it fires, the device
    // logs the missing answer, clears the call, and reports isdnReasonNoAnswer instead of the
    // link's reason 0.
    device.AnswerTimeout = 45000;
    device.LinkConnected();
    ASSERT_TRUE(timer->running);
    EXPECT_EQ(timer->startedWith.last(), 45000);
    timer->Fire();
    EXPECT_EQ(link.disconnects, 1);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("No answer from the SMS centre"))) << log[0].toStdString();
    device.LinkDisconnected(0);
    EXPECT_EQ(reasons, (QList<quint16>{isdnReasonNoAnswer}));
}

TEST_F(UcpDeviceTest, ResultStopsTheAnswerTimer)
{
    device.LinkConnected();
    device.LinkDataReceived(result(0, "A//0171:050105120000/"));
    EXPECT_FALSE(timer->running);
    // The device must ignore an expiry once a result has stopped the timer.
    timer->Fire(); // a late expiry of the stopped timer
    EXPECT_EQ(link.disconnects, 0);
}

TEST_F(UcpDeviceTest, EachConnectionStartsAgainAtZero)
{
    messages = 2;
    device.LinkConnected();
    device.LinkDataReceived(result(0, "A//0171:050105120000/"));
    device.LinkDisconnected(0);
    // After the call ends, the device asks with id 0 again, so no message count carries over
    // between calls.
    requests.clear();
    device.LinkConnected();
    EXPECT_EQ(requests.value(0), 0);
}

// Only a well-formed ACK of the pending submission means sent. A damaged or negative answer is
// a failure; a readable frame that answers something else leaves the submission waiting.
TEST(UcpAnswers, EachFrameAgainstAPendingSubmission)
{
    // A marker and not an error the device reports: rows with it expect no OnMessageSent call
    // until the good ACK that follows.
    constexpr int STILL_WAITING = 1000;
    struct Row
    {
        const char *name;
        QByteArray answer;
        int error;
        quint16 protocolError;
    };
    // A NACK with code 00 is treated as unreadable, and a CR after ETX is ignored. Of all the
    // rows, only the missing STX also clears the call; a wrong checksum or LEN fails the
    // submission but keeps the call.
    const Row rows[] = {
        {"GoodAck", GOOD_ACK, 0, 0},
        {"GoodAckWithCrAfterEtx", GOOD_ACK + "\r", 0, 0},
        {"NackWithCode", result(0, "N/24/ Message too long/"), 24, 0},
        {"NackWithCode00", result(0, "N/00/ Syntax error/"), TUCPDevice::ErrorUnreadable, 0},
        {"MissingStx", GOOD_ACK.mid(1), TUCPDevice::ErrorUnreadable, isdnReasonUcpNoStx},
        {"BadChecksum", wrongChecksum(GOOD_ACK), TUCPDevice::ErrorUnreadable, 0},
        {"WrongLength", frame("00/00045/R/51/A//01711234567:050105120000/58"), TUCPDevice::ErrorUnreadable,
         0},
        {"WrongTrn", result(7, "A//0171:050105120000/"), STILL_WAITING, 0},
        {"WrongOperationType", ucpFrame("00", "R", "52", "A//0171:050105120000/"), STILL_WAITING, 0},
        {"OperationOfTheCentre", ucpFrame("00", "O", "53", "0171/41/"), STILL_WAITING, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh link, device and timer for each row, so no buffered bytes or pending submission
        // carry into the next row.
        FakeLink link;
        TUCPDevice device;
        FakeTimer *timer = attachFakes(device, link);
        QList<int> errors;
        QStringList texts;
        device.OnGetMessage = [](TCustomISDNDevice *, int &, QString &recipient, QString &text, bool &more) {
            recipient = QStringLiteral("0171 1234567");
            text = QStringLiteral("abc");
            more = false;
        };
        device.OnMessageSent = [&](TCustomISDNDevice *, int, int error, const QString &msg, bool, bool) {
            errors.append(error);
            texts.append(msg);
        };
        device.LinkConnected();
        device.LinkDataReceived(row.answer);
        if (row.error == STILL_WAITING) {
            EXPECT_TRUE(errors.isEmpty());
            EXPECT_TRUE(timer->running) << "the answer timer still runs for the submission";
            device.LinkDataReceived(GOOD_ACK);
            EXPECT_EQ(errors, QList<int>{0}) << "the real answer still counts";
        } else {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_EQ(errors[0], row.error) << texts[0].toStdString();
            if (row.error != 0) {
                EXPECT_FALSE(texts[0].isEmpty()) << "a failure says why";
            }
        }
        EXPECT_EQ(device.ProtocolError(), row.protocolError);
        // The device clears the call exactly when it has recorded a protocol error.
        EXPECT_EQ(link.disconnects, row.protocolError != 0 ? 1 : 0);
    }
}

TEST_F(UcpDeviceTest, SecondAckInTheSameBlockDoesNotAnswerTheNextPart)
{
    device.MaxLength = 160;
    texts << withSpaceAt150Text();
    device.LinkConnected();
    // The first ACK answers part one and sends part two. The second ACK arrived before part two
    // was sent, so it is logged and dropped, and part two waits for the next block.
    device.LinkDataReceived(GOOD_ACK + GOOD_ACK);
    ASSERT_EQ(link.sent.size(), 2) << "the second part went out after the first answer";
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].splitted);
    EXPECT_EQ(log.size(), 1) << "the stray answer is logged as ignored";
    device.LinkDataReceived(GOOD_ACK);
    ASSERT_EQ(results.size(), 2);
    EXPECT_FALSE(results[1].splitted);
    EXPECT_EQ(log.size(), 1) << "the real answer was taken, not the stray one";
}

} // namespace
