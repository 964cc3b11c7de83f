// The SMS send workflow through the real CAPI library, the simulated exchange and its simulated
// UCP centre and TAP service: what the SMS log shows, what the centre receives, and that the
// call is cleared only after the last result, or when the centre fails.

#include <gtest/gtest.h>

#include <QJsonObject>

#include "common/error.h"
#include "settings/live_settings.h"
#include "sms/sms_sender.h"
#include "support/simexchange.h"
#include "support/qt_printers.h"
#include "support/wait.h"

namespace {

// Drives SmsSender end to end against SimExchange. Each test picks one gateway line and protocol
// through LiveSettings and tells the exchange with option strings how its simulated centre
// behaves. It then sends, waits for the line to go idle and checks the log lines, status texts and
// outcome callbacks gathered by the fixture against what the exchange recorded. The UCP and TAP
// outcome tables run many sends in one fixture, so each row clears the gathered log and outcomes
// and resets the exchange first. kWaitMs bounds the waits for a log line that must appear while a
// call is still up.
constexpr int kWaitMs = 5000;

// Written with a blank; the centre receives it as 01711234567.
const QString PHONE = QStringLiteral("0171 1234567");

// Every hook of the sender writes into a member of the fixture, so a test reads what a window
// would have shown without any window.
class SmsE2eTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hooks are set before Start so that every report from the sender lands in the
        // fixture; panel texts are keyed by panel number, and a later text for the same panel
        // replaces the earlier one.
        sender.appendLog = [this](const QString &line) { log << line; };
        sender.setStatusPanel = [this](int panel, const QString &text) { panels[panel] = text; };
        sender.setStatusText = [this](const QString &text) { statusText = text; };
        sender.showManagerError = [this](const QString &text) { managerErrors << text; };
        sender.sendFinished = [this](const SmsOutcome &outcome) { finished << outcome; };
        sender.Start();
        // ASSERT_TRUE in SetUp stops the test before its body when the exchange has not seen the
        // library's LISTEN_REQ, so no test sends before the library listens.
        ASSERT_TRUE(exchange.waitFor(QStringLiteral("LISTEN_REQ"), 2));
    }

    // The gateway list holds this one line, chosen, with its protocol.
    void choose(int protocol, const QString &gatewayLine)
    {
        settings.setGatewayList({gatewayLine});
        // edtGateway 0 picks the single line; GroupProv carries the protocol (1 for the UCP lines,
        // 0 for TAP here), EdtMsn becomes the originator the centre sees and edtSmsPhonenumber the
        // recipient.
        settings.update([protocol](ConfigSettings &s) {
            s.GroupProv = protocol;
            s.edtGateway = 0;
            s.EdtMsn = QStringLiteral("41");
            s.edtSmsPhonenumber = PHONE;
        });
    }

    // Builds a UCP line of ';'-separated fields (name, DE, centre number, length, an empty fifth
    // column, UCP) and registers the UCP centre under TISDNLine::DialDigits of the same number, so
    // a number written with or without a blank reaches it.
    void ucp(const QString &number, const QString &length, const QStringList &options = {})
    {
        choose(1, QStringLiteral("[D2];DE;") + number + QLatin1Char(';') + length + QStringLiteral(";;UCP"));
        exchange.setCentre(QString::fromLatin1(TISDNLine::DialDigits(number)), QStringLiteral("ucp"), options);
    }

    // Like ucp, with pwd in the fifth column; in these tests a centre given login=X accepts only
    // X, so pwd and option must agree for a login to pass.
    void tap(const QString &number, const QString &length, const QString &pwd, const QStringList &options = {})
    {
        choose(0, QStringLiteral("[D1];DE;") + number + QLatin1Char(';') + length + QLatin1Char(';') + pwd +
                      QStringLiteral(";TAP"));
        exchange.setCentre(QString::fromLatin1(TISDNLine::DialDigits(number)), QStringLiteral("tap"), options);
    }

    // Waits for the line to be idle again after a send.
    bool callEnded()
    {
        // Only Busy() decides the result; the DISCONNECT_RESP wait gives the exchange time to
        // record the end of the clearing, and its own result is ignored.
        const bool ended = waitUntil([this] { return !sender.Busy(); }, 10000);
        // The clearing's last response has reached the exchange.
        exchange.waitFor(QStringLiteral("DISCONNECT_RESP"), 1);
        return ended;
    }

    // The exchange records login attempts and message blocks alike as submissions; the TAP tests
    // tell them apart by the key each carries ("login" or "pager").
    QList<QJsonObject> submissionsWith(const QString &key)
    {
        QList<QJsonObject> list;
        for (const QJsonObject &s : exchange.submissions())
            if (s.contains(key))
                list << s;
        return list;
    }

    // Members are built in declaration order and destroyed in reverse, so the exchange outlives
    // the sender and settings.
    SimExchange exchange; // first: it points the library at itself
    LiveSettings settings;
    // Built from settings, which is declared just before it and so exists first.
    SmsSender sender{settings};
    QStringList log;
    QMap<int, QString> panels;
    QString statusText;
    QStringList managerErrors;
    QList<SmsOutcome> finished; // what the status bar and every other listener learnt
};

TEST_F(SmsE2eTest, UcpLongFeedbackGoesInTwoSubmissionsInOneCall)
{
    // charge=2 makes the centre report a charge, which panel 1 must show as UcpChargeText(2).
    ucp(QStringLiteral("0172 2278010"), QStringLiteral("160"), {QStringLiteral("charge=2")});
    // 180 characters with the signature; the last break within 160 is the signature's first blank.
    const QString text = QStringLiteral("Grüße ") + QString(144, QLatin1Char('x')) + QStringLiteral(" Timer ok");
    // Without the signature the text is 6 + 144 + 9 = 159 characters, so the signature is 21;
    // split at length 160, the first submission holds 160 characters and the second the remaining
    // 20, both in one call.
    ASSERT_TRUE(sender.send(text));
    ASSERT_TRUE(callEnded());

    // Each part logs its own result; only the first is marked as split, and the device disconnects
    // after the second.
    EXPECT_EQ(log, (QStringList{
                       QStringLiteral("Call outgoing..."),
                       QStringLiteral("Line connected."),
                       QStringLiteral("UCPDevice1 connected."),
                       QStringLiteral("Sending message #0 to 0171 1234567 ..."),
                       QStringLiteral("Message #0 sent. (Successful. (splitted!))"),
                       QStringLiteral("Message #0 sent. (Successful.)"),
                       QStringLiteral("UCPDevice1 disconnected."),
                   }));
    const QList<QJsonObject> got = exchange.submissions();
    ASSERT_EQ(got.size(), 2);
    for (const QJsonObject &s : got) {
        EXPECT_TRUE(s.value(QStringLiteral("ok")).toBool()) << s.value(QStringLiteral("error")).toString().toStdString();
        // Both parts carry trn 00, the MSN 41 as originator and the digits of PHONE as recipient.
        EXPECT_EQ(s.value(QStringLiteral("trn")).toString(), QStringLiteral("00"));
        EXPECT_EQ(s.value(QStringLiteral("recipient")).toString(), QStringLiteral("01711234567"));
        EXPECT_EQ(s.value(QStringLiteral("originator")).toString(), QStringLiteral("41"));
    }
    // Joined, the parts give the whole text in the form the centre receives it plus the signature,
    // so nothing is lost or repeated at the break.
    EXPECT_EQ(got[0].value(QStringLiteral("text")).toString() + got[1].value(QStringLiteral("text")).toString(),
              QStringLiteral("Gr}~e ") + QString(144, QLatin1Char('x')) + QStringLiteral(" Timer ok") +
                  SmsSender::Signature);
    EXPECT_EQ(got[0].value(QStringLiteral("text")).toString().size(), 160);
    EXPECT_EQ(panels.value(1), SmsSender::UcpChargeText(2));
    EXPECT_EQ(panels.value(0), QStringLiteral("Disconnected."));

    // The call was cleared only after the second result had been received and answered.
    const QList<SimExchange::Message> all = exchange.received();
    // resps counts DATA_B3_RESP messages seen so far; clearing keeps the index of the first
    // DISCONNECT_B3_REQ and stays -1 when there is none, which EXPECT_GE below catches.
    qsizetype resps = 0, clearing = -1;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i].name == QStringLiteral("DATA_B3_RESP"))
            ++resps;
        if (all[i].name == QStringLiteral("DISCONNECT_B3_REQ") && clearing < 0) {
            clearing = i;
            EXPECT_EQ(resps, 2);
        }
    }
    EXPECT_GE(clearing, 0);
    EXPECT_TRUE(managerErrors.isEmpty());
}

// Every way a UCP centre answers, and what the SMS log, the status bar and the caller of the
// send learn: sent only when the centre accepted the message with a well-formed ACK.
TEST_F(SmsE2eTest, UcpOutcomes)
{
    // Used both in the result line and in the closing line of the AnswerWithoutStx row.
    const QString noStx = QStringLiteral("UCP: answer from the SMS centre without STX (protocol error 760)");
    // One centre behaviour per row: resultLine is the fifth log line, closingLine the last, sent
    // what both outcome callbacks report and protocolError what UCPDevice1 reports afterwards.
    struct Row
    {
        const char *name;
        QStringList options;
        QString resultLine; // empty: no result line
        QString closingLine;
        bool sent;
        quint16 protocolError;
    };
    const Row rows[] = {
        {"Nack",
         {QStringLiteral("nack=24:Message_too_long")},
         QStringLiteral("Message #0 not sent. (Error 24: Message too long)"),
         QStringLiteral("UCPDevice1 disconnected. Message not sent (Error 24: Message too long)."),
         false,
         0},
        {"NackWithCode00",
         {QStringLiteral("nack=0:Syntax_error")},
         QStringLiteral(
             "Message #0 not sent. (Negative answer from the SMS centre with error code 00: Syntax error)"),
         QStringLiteral(
             "UCPDevice1 disconnected. Message not sent (Negative answer from the SMS centre with error "
             "code 00: Syntax error)."),
         false,
         0},
        {"AnswerWithoutStx",
         {QStringLiteral("nostx=1")},
         QStringLiteral("Message #0 not sent. (") + noStx + QStringLiteral(")"),
         QStringLiteral("UCPDevice1 disconnected. Message not sent (") + noStx + QStringLiteral(")."),
         false,
         760},
        {"AnswerInTwoBlocks",
         {QStringLiteral("split=1")},
         QStringLiteral("Message #0 sent. (Successful.)"),
         QStringLiteral("UCPDevice1 disconnected."),
         true,
         0},
        {"LateAnswer",
         {QStringLiteral("delay=300")},
         QStringLiteral("Message #0 sent. (Successful.)"),
         QStringLiteral("UCPDevice1 disconnected."),
         true,
         0},
        {"CentreNeverAnswers",
         {QStringLiteral("silent=1")},
         QString(),
         QStringLiteral("UCPDevice1 disconnected. Message not sent (no answer from the SMS centre)."),
         false,
         770},
    };
    // 1.5 s keeps the CentreNeverAnswers row short; the timeout notice names it as "within 1.5 s".
    sender.UCPDevice1.AnswerTimeout = 1500;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        finished.clear();
        // panels is kept across rows; each row's check relies on panel 0 being written by its own
        // send.
        exchange.reset();
        ucp(QStringLiteral("01722278010"), QStringLiteral("160"), row.options);
        QList<SmsOutcome> told;
        // told is the per-send callback, finished the sender-wide sendFinished hook; each must
        // fire exactly once per send.
        ASSERT_TRUE(sender.send(QStringLiteral("kurz"), [&told](const SmsOutcome &o) { told << o; }));
        ASSERT_TRUE(callEnded());
        // Five lines at least make log.value(4), the line after "Sending message #0 ...", a real
        // line; on failure the whole log is printed joined by '|'.
        ASSERT_GE(log.size(), 5) << log.join(QLatin1Char('|')).toStdString();
        if (row.resultLine.isEmpty()) {
            EXPECT_FALSE(log.join(QLatin1Char('|')).contains(QStringLiteral(" sent. (")));
            // Without an answer no result line is logged; the timeout notice is the line just
            // before the closing line.
            EXPECT_EQ(log.value(log.size() - 2),
                      QStringLiteral("No answer from the SMS centre within 1.5 s; the call is cleared."));
        } else {
            EXPECT_EQ(log.value(4), row.resultLine);
        }
        EXPECT_EQ(log.last(), row.closingLine);
        EXPECT_EQ(sender.UCPDevice1.ProtocolError(), row.protocolError);
        // One CONNECT_REQ per row: no answer, good or bad, leads to a second call.
        EXPECT_EQ(exchange.received(QStringLiteral("CONNECT_REQ")).size(), 1);
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].Sent, row.sent);
        // Reason is empty exactly when the message was sent.
        EXPECT_EQ(told[0].Reason.isEmpty(), row.sent) << told[0].Reason.toStdString();
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0].Sent, row.sent);
        EXPECT_EQ(panels.value(0), row.sent ? QStringLiteral("Disconnected.") : QStringLiteral("Not sent."));
    }
}

TEST_F(SmsE2eTest, UcpBusyNumber)
{
    // With busy=1 the log goes straight from "Call outgoing..." to the closing line with
    // TISDNManager::ErrorText(0x3491), and no submission reaches the centre.
    ucp(QStringLiteral("01722278010"), QStringLiteral("160"), {QStringLiteral("busy=1")});
    ASSERT_TRUE(sender.send(QStringLiteral("kurz")));
    ASSERT_TRUE(callEnded());
    EXPECT_EQ(log, (QStringList{QStringLiteral("Call outgoing..."),
                                QStringLiteral("UCPDevice1 disconnected. Message not sent (") +
                                    TISDNManager::ErrorText(0x3491) + QStringLiteral(").")}));
    EXPECT_TRUE(exchange.submissions().isEmpty());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0].Sent);
}

TEST_F(SmsE2eTest, TapLoginWithThePwdColumnAndTwoBlocks)
{
    tap(QStringLiteral("0171 2521001"), QStringLiteral("80"), QStringLiteral("PG7"), {QStringLiteral("login=PG7"),
                                                                                     QStringLiteral("charge=3")});
    // 70 + 6 = 76 characters plus the 21 of the signature make 97, more than the line's length 80,
    // so two blocks are sent.
    const QString text = QString(70, QLatin1Char('a')) + QStringLiteral(" Grüße");
    ASSERT_TRUE(sender.send(text));
    ASSERT_TRUE(callEnded());

    // Unlike UCP, the TAP path logs the line name ISDNLine2, the login with the service's welcome
    // text and its carriage returns, one result per block and a closing line with
    // TISDNManager::ErrorText(0).
    const QStringList expected{
        QStringLiteral("ISDNLine2: Call outgoing..."),
        QStringLiteral("ISDNLine2 connected."),
        QStringLiteral("TAPDevice1 connected, loggin in..."),
        QStringLiteral("Logged in. 110 1.8\r114 Welcome to the simulated paging service\r"),
        QStringLiteral("GetMessage called..."),
        QStringLiteral("Sending message #1 to 0171 1234567 ..."),
        QStringLiteral("Message has been sent. 211 Page sent\r"),
        QStringLiteral("Message has been sent. 211 Page sent\r"),
        QStringLiteral("ISDNLine2 disconnected (") + TISDNManager::ErrorText(0) + QStringLiteral(")."),
    };
    EXPECT_EQ(log, expected);
    // The single login used the pwd column PG7, which the login=PG7 centre accepts.
    const QList<QJsonObject> logins = submissionsWith(QStringLiteral("login"));
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].value(QStringLiteral("login")).toString(), QStringLiteral("PG7"));
    const QList<QJsonObject> blocks = submissionsWith(QStringLiteral("pager"));
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_TRUE(blocks[0].value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(blocks[0].value(QStringLiteral("pager")).toString(), QStringLiteral("01711234567"));
    EXPECT_EQ(blocks[0].value(QStringLiteral("text")).toString() + blocks[1].value(QStringLiteral("text")).toString(),
              QString(70, QLatin1Char('a')) + QStringLiteral(" Gr}e") + SmsSender::Signature);
    // The TAP charge goes to the status text, not to panel 1 as with UCP.
    EXPECT_EQ(statusText, SmsSender::TapChargeText(3));
}

TEST_F(SmsE2eTest, TapServiceOutcomes)
{
    // The normal closing line; a row counts as sent exactly when its closingLine equals it.
    const QString ok =
        QStringLiteral("ISDNLine2 disconnected (") + TISDNManager::ErrorText(0) + QStringLiteral(").");
    const QString refused =
        QStringLiteral("ISDNLine2 disconnected (TAP: the service refused the login). Message not sent.");
    // blocks is how many pager submissions the row's send adds; an empty resultLine means no
    // "Message has..." line at all.
    struct Row
    {
        const char *name;
        QStringList options;
        quint16 protocolError;
        int blocks;
        QString resultLine; // empty: none
        QString closingLine;
    };
    // The three login rows expect isdnReasonTapLoginRefused and no block; BlockAbandoned and
    // NeverAnswersABlock send one block that is not accepted, the latter with protocol error 770;
    // the other rows send one accepted block.
    const Row rows[] = {
        {"LoginRefused", {QStringLiteral("refuse=1")}, isdnReasonTapLoginRefused, 0, QString(), refused},
        {"WrongLogin", {QStringLiteral("login=PG9")}, isdnReasonTapLoginRefused, 0, QString(), refused},
        {"LoginAnsweredWithEot", {QStringLiteral("eot=1")}, isdnReasonTapLoginRefused, 0, QString(), refused},
        {"BlockAbandoned",
         {QStringLiteral("rs=1")},
         0,
         1,
         QStringLiteral("Message has not been sent. RS: 511 Invalid pager ID"),
         ok + QStringLiteral(" Message not sent (RS: 511 Invalid pager ID).")},
        {"BurstWelcomeAckGoAhead",
         {QStringLiteral("burst=1")},
         0,
         1,
         QStringLiteral("Message has been sent. 211 Page sent\r"),
         ok},
        {"AsksForLoginAfterTwoWakeUps",
         {QStringLiteral("id_after=2")},
         0,
         1,
         QStringLiteral("Message has been sent. 211 Page sent\r"),
         ok},
        {"AnswersSplitOverBlocks",
         {QStringLiteral("split=1")},
         0,
         1,
         QStringLiteral("Message has been sent. 211 Page sent\r"),
         ok},
        {"NeverAnswersABlock",
         {QStringLiteral("answers=3")},
         770,
         1,
         QString(),
         QStringLiteral("ISDNLine2 disconnected (no answer from the SMS centre). Message not sent.")},
    };
    // 1.5 s bounds the wait in the NeverAnswersABlock row.
    sender.TAPDevice1.AnswerTimeout = 1500;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        finished.clear();
        exchange.reset();
        // Length 160 keeps "kurz" and its signature in one block; the pwd is PG1, so the
        // WrongLogin row, whose centre expects PG9, is refused.
        tap(QStringLiteral("01712521001"), QStringLiteral("160"), QStringLiteral("PG1"), row.options);
        // Blocks are counted as a difference from this number, so pager submissions recorded
        // before the send do not count.
        const qsizetype before = submissionsWith(QStringLiteral("pager")).size();
        QList<SmsOutcome> told;
        ASSERT_TRUE(sender.send(QStringLiteral("kurz"), [&told](const SmsOutcome &o) { told << o; }));
        ASSERT_TRUE(callEnded());
        const std::string shown = log.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(sender.TAPDevice1.ProtocolError(), row.protocolError) << shown;
        EXPECT_EQ(submissionsWith(QStringLiteral("pager")).size() - before, row.blocks);
        const bool sent = row.closingLine == ok;
        if (row.resultLine.isEmpty())
            EXPECT_FALSE(log.join(QLatin1Char('|')).contains(QStringLiteral("Message has"))) << shown;
        else
            EXPECT_TRUE(log.contains(row.resultLine)) << shown;
        EXPECT_EQ(log.last(), row.closingLine);
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].Sent, sent) << told[0].Reason.toStdString();
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0].Sent, sent);
    }
}

TEST_F(SmsE2eTest, SecondSendWhileTheCallIsUpIsRefused)
{
    // delay=400 keeps the first call up long enough for the second send to be tried after the
    // device has connected.
    ucp(QStringLiteral("01722278010"), QStringLiteral("160"), {QStringLiteral("delay=400")});
    ASSERT_TRUE(sender.send(QStringLiteral("eins")));
    ASSERT_TRUE(waitUntil([this] { return log.contains(QStringLiteral("UCPDevice1 connected.")); }, kWaitMs));
    // The refusal is immediate: send returns false and logs a line, without a second CONNECT_REQ.
    EXPECT_FALSE(sender.send(QStringLiteral("zwei")));
    EXPECT_TRUE(log.contains(QStringLiteral("An SMS call is still up; the new message was not sent.")));
    ASSERT_TRUE(callEnded());
    EXPECT_EQ(exchange.received(QStringLiteral("CONNECT_REQ")).size(), 1);
    ASSERT_EQ(exchange.submissions().size(), 1);
    // The only submission is the first message; the refused text is not sent later in the same
    // call.
    EXPECT_TRUE(exchange.submissions()[0].value(QStringLiteral("text")).toString().startsWith(QStringLiteral("eins")));
}

TEST_F(SmsE2eTest, UnusableLengthIsRefusedBeforeDialling)
{
    // Text, zero, negative, too large and empty lengths are each refused by send throwing
    // BoxvisorError before any call is made.
    const QString lengths[] = {QStringLiteral("abc"), QStringLiteral("0"), QStringLiteral("-5"),
                               QStringLiteral("99999999"), QString()};
    for (const QString &length : lengths) {
        SCOPED_TRACE(length.toStdString());
        ucp(QStringLiteral("01722278010"), length);
        EXPECT_THROW(sender.send(QStringLiteral("x")), BoxvisorError);
    }
    settings.set(&ConfigSettings::edtGateway, -1); // no gateway line selected
    EXPECT_THROW(sender.send(QStringLiteral("x")), BoxvisorError);
    // No refused send, for any of these reasons, made a call or wrote a log line.
    EXPECT_TRUE(exchange.received(QStringLiteral("CONNECT_REQ")).isEmpty());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(SmsE2eTest, AbortClearsARunningCall)
{
    // silent=1 keeps the centre from answering, so the call stays up until abort clears it.
    ucp(QStringLiteral("01722278010"), QStringLiteral("160"), {QStringLiteral("silent=1")});
    ASSERT_TRUE(sender.send(QStringLiteral("kurz")));
    ASSERT_TRUE(waitUntil([this] { return log.contains(QStringLiteral("UCPDevice1 connected.")); }, kWaitMs));
    sender.abort();
    ASSERT_TRUE(callEnded());
    // The closing line names the call ending before the centre accepted every part, and finished
    // reports one outcome, not sent.
    EXPECT_EQ(log.last(),
              QStringLiteral("UCPDevice1 disconnected. Message not sent (the call ended before the SMS "
                             "centre accepted every part)."));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0].Sent);
}

} // namespace
