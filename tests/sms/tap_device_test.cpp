// The TAP device on a fake call with a timer the test fires: wake-up, login, blocks, the
// order in which answers are read, and every way the device ends the call itself.

#include <gtest/gtest.h>

#include "isdn/isdn_manager.h"
#include "sms/tap_device.h"
#include "fake_link.h"

namespace {

// Answers from the service as the device receives them, each closed by CR.
const QByteArray ACK("\x06\r");
const QByteArray NAK("\x15\r");
const QByteArray RS("\x1e\r");
const QByteArray EOT("\x04\r");
const QByteArray GO_AHEAD("\x1b[p\r");

TEST(TapBlock, ChecksumOfTheExample)
{
    // The expected values match summing the bytes from STX to ETX and writing three nibbles of the
    // sum as '0' plus the nibble: 2+49+50+51+13+65+66+67+13+3 = 379 = 0x17B gives '1', '7' and
    // ';'.
    EXPECT_EQ(TTAPDevice::Checksum(QByteArray("\x02" "01711234567\rabc\r\x03")), QByteArray("37:"));
    EXPECT_EQ(TTAPDevice::Checksum(QByteArray("\x02" "123\rABC\r\x03")), QByteArray("17;"));
    // The block keeps only the digits of the recipient and ends with the checksum and a CR.
    EXPECT_EQ(TTAPDevice::Block(QStringLiteral("0171 1234567"), "abc"),
              QByteArray("\x02" "01711234567\rabc\r\x03" "37:\r"));
    // Only the low seven bits of each character count.
    EXPECT_EQ(TTAPDevice::Checksum(QByteArray("\xc1")), TTAPDevice::Checksum(QByteArray("A")));
}

TEST(TapMatch, TokensAreFoundInIndexOrder)
{
    struct Row
    {
        const char *name;
        QByteArray buffer;
        int index;
        QByteArray text;
    };
    // Index tells which token matched: 1 is the ID prompt, 2 go-ahead, 3 EOT, 4 ACK and 6 RS,
    // while 0 means nothing is complete yet. A lower index wins even when its token comes later in
    // the buffer, so ACK followed by ID= reads as the prompt. Text is everything before the
    // winning token, and the escape that opens the go-ahead and EOT sequences stays at its end.
    const Row rows[] = {
        {"Nothing", "I", 0, ""},
        {"IdPrompt", "ID=", 1, ""},
        {"AckBeforeIdReadsAsId", ACK + "ID=", 1, ACK},
        {"GoAheadBeforeAck", "Welcome\r" + ACK + GO_AHEAD, 2, "Welcome\r" + ACK + "\x1b"},
        {"AckWithText", "211 Page sent\r" + ACK, 4, "211 Page sent\r"},
        {"NakNeedsItsCr", "\x15", 0, ""},
        {"Rs", "511 Invalid\r" + RS, 6, "511 Invalid\r"},
        {"Eot", "\x1b" + EOT, 3, "\x1b"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const TTapResponse r = TTAPDevice::MatchResponse(row.buffer);
        EXPECT_EQ(r.Index, row.index);
        // With index 0 the text is left unchecked.
        if (row.index != 0) {
            EXPECT_EQ(r.Text, row.text);
        }
    }
}

struct Sent
{
    int msgId;
    int error;
    QString text;
    bool more;
    bool splitted;
};

class TapDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        timer = attachFakes(device, link);
        device.OnLogin = [this](TCustomISDNDevice *, const QString &welcome) { welcomes.append(welcome); };
        // The recipient never changes and the text is messageText. More stays true until messages
        // requests have been made, so with the default of 1 the first message is also the last.
        device.OnGetMessage = [this](TCustomISDNDevice *, int msgId, QString &recipient, QString &text, bool &more) {
            requests.append(msgId);
            recipient = QStringLiteral("0171 1234567");
            text = messageText;
            more = requests.size() < messages;
        };
        device.OnMessageSent = [this](TCustomISDNDevice *, int msgId, int error, const QString &text, bool more,
                                      bool splitted) { results.append({msgId, error, text, more, splitted}); };
        device.OnDisconnect = [this](TCustomISDNDevice *, quint16 reason) { reasons.append(reason); };
        device.OnLog = [this](TCustomISDNDevice *, const QString &text) { log.append(text); };
    }

    // Connected, woken up and logged in: the first block is the only thing sent since.
    void loggedIn()
    {
        device.LinkConnected();
        // One fire sends the first wake-up, ID= draws the login, and ACK ends the login. Clearing
        // sent here leaves only the block that the go-ahead triggers.
        timer->Fire();
        device.LinkDataReceived("ID=");
        device.LinkDataReceived(ACK);
        link.sent.clear();
        device.LinkDataReceived(GO_AHEAD);
    }

    // The device ended the call itself; returns the reason it reports once the call is down.
    quint16 endedWith()
    {
        // A call the device ends itself sends EOT last and asks the link to disconnect exactly
        // once.
        EXPECT_EQ(link.disconnects, 1);
        EXPECT_EQ(link.sent.value(link.sent.size() - 1), EOT);
        // The link's own reason 0x3490 goes in. The value returned is what OnDisconnect reports,
        // which shows whether the device replaced it.
        device.LinkDisconnected(0x3490);
        return reasons.value(0);
    }

    FakeLink link;
    FakeTimer *timer = nullptr;
    TTAPDevice device;
    QString messageText = QStringLiteral("abc");
    int messages = 1;
    QStringList welcomes;
    QList<int> requests;
    QList<Sent> results;
    QList<quint16> reasons;
    QStringList log;
};

TEST_F(TapDeviceTest, TwoWakeUpsThenLogin)
{
    device.LinkConnected();
    // LinkConnected starts a 250 ms timer; each fire sends a CR and restarts the timer at 700 ms.
    EXPECT_EQ(timer->startedWith, (QList<int>{250}));
    timer->Fire();
    timer->Fire();
    EXPECT_EQ(timer->startedWith, (QList<int>{250, 700, 700}));
    device.LinkDataReceived("ID=");
    // With the default ID and no password, the login is ESC, PG1 and CR.
    EXPECT_EQ(link.sent, (QList<QByteArray>{"\r", "\r", "\x1bPG1\r"}));
}

TEST_F(TapDeviceTest, LoginCarriesIdAndPassword)
{
    device.LoginID = QStringLiteral("PG7");
    device.Password = QStringLiteral("000000");
    device.LinkConnected();
    // The login is ESC, then LoginID and Password run together, then CR. The CR LF after ID= does
    // not stop the prompt from being read.
    device.LinkDataReceived("ID=\r\n");
    EXPECT_EQ(link.sent.value(0), QByteArray("\x1bPG7000000\r"));
}

TEST_F(TapDeviceTest, NoIdAfterTheWakeUpsClearsTheCallWithoutError)
{
    device.LinkConnected();
    for (int i = 0; i < 5; ++i)
        timer->Fire();
    // Five fires send five wake-ups; the sixth sends nothing and clears the call.
    EXPECT_EQ(link.sent.size(), 5);
    EXPECT_EQ(link.disconnects, 0);
    timer->Fire();
    EXPECT_EQ(link.disconnects, 1);
    EXPECT_EQ(link.sent.size(), 5) << "no wake-up after the disconnect";
    device.LinkDisconnected(0);
    // With no protocol error, the device reports the reason the link passes in, here 0.
    EXPECT_EQ(reasons, (QList<quint16>{0}));
}

TEST_F(TapDeviceTest, WelcomeBeforeAckIsTheLoginText)
{
    device.LinkConnected();
    device.LinkDataReceived("ID=");
    // Text in front of the ACK during login goes to OnLogin as the welcome.
    device.LinkDataReceived("Welcome to the service" + ACK);
    EXPECT_EQ(welcomes, QStringList{QStringLiteral("Welcome to the service")});
}

TEST_F(TapDeviceTest, AnswerSplitOverTwoBlocks)
{
    device.LinkConnected();
    // Received bytes are buffered until a token is complete, so "I" alone sends nothing.
    device.LinkDataReceived("I");
    EXPECT_TRUE(link.sent.isEmpty());
    device.LinkDataReceived("D=");
    EXPECT_EQ(link.sent.value(0), QByteArray("\x1bPG1\r"));
}

TEST_F(TapDeviceTest, AckAndIdInOneBufferReadAsId)
{
    device.LinkConnected();
    device.LinkDataReceived(ACK + "ID=");
    EXPECT_EQ(link.sent.value(0), QByteArray("\x1bPG1\r")) << "read as the login prompt, not as 750";
    EXPECT_EQ(link.disconnects, 0);
    device.LinkDataReceived(ACK + "ID=");
    EXPECT_TRUE(welcomes.isEmpty()) << "in login step 1 the prompt is ignored";
    EXPECT_EQ(link.disconnects, 0);
}

TEST_F(TapDeviceTest, WelcomeAckAndGoAheadInOneBlock)
{
    device.LinkConnected();
    device.LinkDataReceived("ID=");
    link.sent.clear();
    // Welcome, ACK and go-ahead in one chunk are taken in turn: the welcome is reported, message 1
    // is requested and its block is sent. Unlike a go-ahead alone before the ACK, this does not
    // abort.
    device.LinkDataReceived("110 1.8\r114 Welcome\r" + ACK + GO_AHEAD);
    EXPECT_EQ(welcomes, QStringList{QStringLiteral("110 1.8\r114 Welcome\r")});
    EXPECT_EQ(link.sent, (QList<QByteArray>{QByteArray("\x02" "01711234567\rabc\r\x03" "37:\r")}));
    EXPECT_EQ(requests, (QList<int>{1}));
    EXPECT_EQ(link.disconnects, 0);
}

TEST_F(TapDeviceTest, MessagesAreNumberedFromOne)
{
    messages = 2;
    loggedIn();
    EXPECT_EQ(requests, (QList<int>{1}));
    // The ACK for message 1 reports it and, since more was true, asks at once for message 2.
    device.LinkDataReceived("211 Page sent\r" + ACK);
    EXPECT_EQ(requests, (QList<int>{1, 2}));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].msgId, 1);
    EXPECT_EQ(results[0].text, QStringLiteral("211 Page sent\r"));
    device.LinkDataReceived(ACK);
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[1].msgId, 2);
    EXPECT_EQ(link.disconnects, 0) << "the owner clears the call";
    EXPECT_FALSE(link.sent.contains(EOT));
}

TEST_F(TapDeviceTest, NakAndRsAreReportedAndTheNextPartGoes)
{
    // At 10 characters per part, this text splits into three parts as SplitText does. The first
    // part, "Grüße § ", passes through the TAP filter as "Gr}e" and two spaces.
    device.MaxLength = 10;
    messageText = QStringLiteral("Grüße § und mehr Text hier");
    loggedIn();
    ASSERT_EQ(link.sent.size(), 1);
    EXPECT_TRUE(link.sent[0].contains("\rGr}e  \r")) << link.sent[0].toStdString();
    // A NAK and an RS each report the current part as failed, with error 1 and 2, and the next
    // part still goes out.
    device.LinkDataReceived("514 Checksum error\r" + NAK);
    device.LinkDataReceived("511 Invalid pager\r" + RS);
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].error, 1);
    EXPECT_TRUE(results[0].splitted);
    EXPECT_EQ(results[1].error, 2);
    // Three blocks in all, one per part, and none is repeated after NAK or RS.
    EXPECT_EQ(link.sent.size(), 3) << "no block is sent again";
}

// Each part goes out as its own block once the previous one is answered, split as UCP splits.
TEST_F(TapDeviceTest, LongTextGoesOutPartByPart)
{
    device.MaxLength = 10;
    messageText = QStringLiteral("Grüße § und mehr Text hier");
    loggedIn();
    for (int i = 0; i < 3; ++i)
        device.LinkDataReceived("211 Page sent\r" + ACK);
    ASSERT_EQ(link.sent.size(), 3);
    EXPECT_TRUE(link.sent[0].contains("\rGr}e  \r")) << link.sent[0].toStdString();
    EXPECT_TRUE(link.sent[1].contains("\rund mehr \r")) << link.sent[1].toStdString();
    EXPECT_TRUE(link.sent[2].contains("\rText hier\r")) << link.sent[2].toStdString();
    ASSERT_EQ(results.size(), 3);
    EXPECT_TRUE(results[0].splitted);
    EXPECT_TRUE(results[1].splitted);
    // splitted is true for every part but the last.
    EXPECT_FALSE(results[2].splitted);
    EXPECT_EQ(requests.size(), 1) << "one message, three parts";
}

TEST_F(TapDeviceTest, EveryAbortCodeWithItsReason)
{
    struct Row
    {
        const char *name;
        QList<QByteArray> answers;
        quint16 reason;
    };
    const Row rows[] = {
        {"AckInsteadOfId", {ACK}, 750},
        {"RsDuringLogin", {"ID=", RS}, 751},
        {"GoAheadBeforeAck", {"ID=", GO_AHEAD}, 751},
        {"AckWhereGoAheadBelongs", {"ID=", ACK, ACK}, 752},
        {"IdWhileSending", {"ID=", ACK, GO_AHEAD, "ID="}, 751},
        {"LoginRefusedAgainAndAgain", {"ID=", NAK, NAK, NAK}, isdnReasonTapLoginRefused},
        {"LoginAnsweredWithEot", {"ID=", "\x1b" + EOT}, isdnReasonTapLoginRefused},
    };
    // Each row runs on its own device and link, so no state carries over. Codes follow where the
    // device was: 750 for ACK in place of the ID prompt, 751 for an answer that fits neither the
    // login nor the sending step, 752 for ACK where go-ahead was due.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeLink rowLink;
        TTAPDevice tap;
        attachFakes(tap, rowLink);
        QList<quint16> rowReasons;
        tap.OnDisconnect = [&rowReasons](TCustomISDNDevice *, quint16 reason) { rowReasons.append(reason); };
        tap.LinkConnected();
        for (const QByteArray &answer : row.answers)
            tap.LinkDataReceived(answer);
        EXPECT_EQ(rowLink.disconnects, 1);
        EXPECT_EQ(rowLink.sent.value(rowLink.sent.size() - 1), EOT);
        // ProtocolError holds the reason before the link is down, and OnDisconnect then reports it
        // instead of the link's 0x3490.
        EXPECT_EQ(tap.ProtocolError(), row.reason);
        tap.LinkDisconnected(0x3490);
        EXPECT_EQ(rowReasons, (QList<quint16>{row.reason}));
    }
}

TEST_F(TapDeviceTest, LoginIsRepeatedOnNakAFewTimes)
{
    device.LinkConnected();
    device.LinkDataReceived("ID=");
    device.LinkDataReceived(NAK);
    device.LinkDataReceived(NAK);
    // Each NAK sends the login again, so two NAKs give three logins in all; the third NAK ends the
    // call instead.
    EXPECT_EQ(link.sent.count(QByteArray("\x1bPG1\r")), 3);
    EXPECT_EQ(link.disconnects, 0);
    device.LinkDataReceived(NAK);
    EXPECT_EQ(endedWith(), isdnReasonTapLoginRefused);
    EXPECT_EQ(log.size(), 1);
}

// The answer that comes first answers the block; only ACK means sent.
TEST_F(TapDeviceTest, AnswerToABlock)
{
    struct Row
    {
        const char *name;
        QByteArray answer;
        int error;
        QString text;
        bool ended;
    };
    const Row rows[] = {
        {"Ack", "211 Page sent\r" + ACK, 0, QStringLiteral("211 Page sent\r"), false},
        {"Nak", "514 Checksum error\r" + NAK, TTAPDevice::ErrorNak, QStringLiteral("514 Checksum error\r"),
         false},
        {"Rs", "511 Invalid pager ID\r" + RS, TTAPDevice::ErrorRs, QStringLiteral("511 Invalid pager ID\r"),
         false},
        {"NakAndAckInOneBlock", NAK + ACK, TTAPDevice::ErrorNak, QString(), false},
        {"RsAndAckInOneBlock", "512 Try later\r" + RS + ACK, TTAPDevice::ErrorRs,
         QStringLiteral("512 Try later\r"), false},
        {"EotBeforeAnAnswer", "115 Goodbye\r\x1b" + EOT, TTAPDevice::ErrorEot,
         QStringLiteral("115 Goodbye\r\x1b"), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        results.clear();
        link.sent.clear();
        link.disconnects = 0;
        // The fixture's device is reused: after the previous row's LinkDisconnected, loggedIn
        // connects it anew.
        loggedIn();
        ASSERT_EQ(link.sent.size(), 1);
        // RS wins over a following ACK even though ACK has the lower MatchResponse index. The ACK
        // left over adds no result, since messages is 1 and no block is waiting. Only EOT also
        // clears the call.
        device.LinkDataReceived(row.answer);
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results[0].error, row.error);
        EXPECT_EQ(results[0].text, row.text);
        EXPECT_EQ(link.disconnects, row.ended ? 1 : 0);
        device.LinkDisconnected(0x3490);
    }
}

TEST_F(TapDeviceTest, ServiceEndsTheSessionWithEot)
{
    loggedIn();
    device.LinkDataReceived("\x1b" + EOT);
    // An EOT from the service after login sets no protocol error, so the link's reason comes
    // through unchanged.
    EXPECT_EQ(endedWith(), 0x3490) << "an EOT from the service is no protocol error";
}

TEST_F(TapDeviceTest, DataWithoutAnswerIsCapped)
{
    device.MaxReceiveBuffer = 100;
    device.LinkConnected();
    device.LinkDataReceived("ID=");
    // Once ID= is used up, 40, 80 and then 120 unmatched bytes pile up; the third chunk passes the
    // cap of 100 and ends the call with 751.
    for (int i = 0; i < 3; ++i)
        device.LinkDataReceived(QByteArray(40, 'x'));
    EXPECT_EQ(endedWith(), 751);
}

TEST_F(TapDeviceTest, SilentServiceGetsTheCallCleared)
{
    device.AnswerTimeout = 30000;
    loggedIn();
    ASSERT_TRUE(timer->running);
    // Once a block is out, the timer runs for AnswerTimeout.
    EXPECT_EQ(timer->startedWith.last(), 30000);
    timer->Fire();
    // No answer in time clears the call and writes one log line. The reason reported is
    // isdnReasonNoAnswer in place of the link's 0.
    EXPECT_EQ(link.disconnects, 1);
    EXPECT_EQ(log.size(), 1);
    device.LinkDisconnected(0);
    EXPECT_EQ(reasons, (QList<quint16>{isdnReasonNoAnswer}));
}

TEST_F(TapDeviceTest, AnswerWithoutABlockIsNotAResult)
{
    loggedIn();
    device.LinkDataReceived("211 Page sent\r" + ACK);
    ASSERT_EQ(results.size(), 1);
    // The service repeats itself after the last result: nothing was sent that it could answer.
    for (const QByteArray &answer : {ACK, NAK, RS})
        device.LinkDataReceived(answer);
    // Each stray answer writes one log line but gives no result, sends nothing and keeps the call
    // up.
    EXPECT_EQ(results.size(), 1);
    EXPECT_EQ(log.size(), 3);
    EXPECT_EQ(link.sent.size(), 1);
    EXPECT_EQ(link.disconnects, 0);
}

TEST_F(TapDeviceTest, NoTimerAfterTheLastResult)
{
    loggedIn();
    device.LinkDataReceived(ACK);
    // The answer timer stops with the last result, so an idle call is not cleared for lack of an
    // answer.
    EXPECT_FALSE(timer->running);
}

} // namespace
