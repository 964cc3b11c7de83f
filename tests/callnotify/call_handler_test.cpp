/*
 * Tests CallHandler with a phone book read from a small vCard file, live settings, an
 * Enigma1Receiver over a box client, and a View that records every UI callback. Most tests use
 * FakeBoxClient to capture the request targets; the SimBox tests go through the curl client to a
 * simulated box over HTTP. Calls enter either through a CallSource's incomingCall signal or
 * directly through CapiMonitor1IncomingCall. The tests then check the box request, the labels,
 * balloon and timer, and the activity log lines that result.
 */
#include "callnotify/call_handler.h"
#include "callnotify/call_source.h"

#include "box/box_client.h"
#include "box/curl_box_client.h"
#include "callnotify/phone_book.h"
#include "common/activity_log.h"
#include "common/error.h"
#include "outlook/vcard_outlook.h"
#include "receiver/enigma1_receiver.h"
#include "settings/live_settings.h"
#include "support/simbox.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include "support/qt_printers.h"
#include "support/fake_box_client.h"

namespace {

// A small address book: a known caller, a name with "&", two lines as a name.
const QByteArray contacts = "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                            "FN;CHARSET=Windows-1252;ENCODING=QUOTED-PRINTABLE:B=E4ckerei Gro=DF\r\n"
                            "TEL;HOME;VOICE:0301234567\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:M\xc3\xbcller & S\xc3\xb6hne\r\n"
                            "TEL;TYPE=HOME:0711999\r\nEND:VCARD\r\n";

constexpr int FullNameChoice = 28;
constexpr int HomePhoneChoice = 6;

// Keeps the last value each callback received, plus counts of balloon shows and hides. A
// timerInterval of -1 means no interval was set.
struct View
{
    std::map<CallLabel, QString> labels;
    QString findNumber;
    QString balloonText;
    QPoint balloonAt;
    int balloonsShown = 0;
    int balloonsHidden = 0;
    bool timerEnabled = false;
    int timerInterval = -1;

    // The lambdas capture this. Assigning view = View() keeps the same object, so handlers made
    // earlier still write into the fresh state.
    CallView callbacks()
    {
        CallView v;
        v.setLabel = [this](CallLabel label, const QString &text) { labels[label] = text; };
        v.setFindNumber = [this](const QString &text) { findNumber = text; };
        v.showBalloon = [this](const QPoint &at, const QString &text) {
            balloonAt = at;
            balloonText = text;
            ++balloonsShown;
        };
        v.hideBalloon = [this] { ++balloonsHidden; };
        v.setTimer1Enabled = [this](bool on) { timerEnabled = on; };
        v.setTimer1Interval = [this](int ms) { timerInterval = ms; };
        return v;
    }
};

class CallHandlerTest : public ::testing::Test
{
protected:
    // Runs before SetUp. MSN 41, a 10 s message time and PC messages on are the base every test
    // starts from. The balloon position 30,40 reappears in BalloonAndModelHoldThePlainTexts.
    CallHandlerTest()
    {
        settings.update([](ConfigSettings &s) {
            s.EdtMsn = QStringLiteral("41");
            s.EdtTime = QStringLiteral("10");
            s.ChkMsgOnPC = true;
            s.edtSpinX = 30;
            s.edtSpinY = 40;
        });
    }

    // An ASSERT failing here ends the test before its body runs, so every test may rely on the two
    // contacts being in the book.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("kontakte.vcf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contacts);
        file.close();
        // The lambda captures file by reference and is only valid inside SetUp; the book is read
        // before SetUp returns.
        VCardOutlook source([&] { return file.fileName(); });
        book.ReadTelefonnumber(source, FullNameChoice, QStringLiteral("FullName "), HomePhoneChoice);
        ASSERT_EQ(book.rows().size(), 2);
    }

    // The handler with the Enigma 1 receiver over client, so that the requests are the wire's; the
    // fixture's caller fields follow the handler's change signal.
    std::unique_ptr<CallHandler> makeHandler(BoxClient &client)
    {
        // emplace_back on a deque never moves the earlier elements, so a receiver given to an
        // earlier handler stays in place when another handler is made.
        Enigma1Receiver &receiver = receivers.emplace_back(client, nullptr, dir.path());
        auto handler = std::make_unique<CallHandler>(settings, book, receiver, log);
        handler->setView(view.callbacks());
        // No context object, so the connection lasts as long as the handler. The fixture fields
        // always hold the caller last announced by the handler made most recently.
        QObject::connect(handler.get(), &CallHandler::callerChanged, [this](const Caller &caller) {
            callerNumber = caller.number;
            callerName = caller.name;
            calledNumber = caller.called;
        });
        return handler;
    }

    // True once the log holds more than one line.
    bool logged() const { return log.lines().size() > 1; }

    QTemporaryDir dir;
    PhoneBook book;
    LiveSettings settings;
    QString callerNumber;
    QString callerName;
    QString calledNumber;
    ActivityLog log;
    View view;
    FakeBoxClient box;
    // Declared after box, so the receivers are destroyed before the box client they were built on.
    std::deque<Enigma1Receiver> receivers;
};

// The shared start of every announcement with a 10 s timeout. The body continues with the number,
// " : " and the name, with spaces sent as %20.
const QByteArray prefix10 = "/cgi-bin/xmessage?timeout=10&caption=Ein%20Anruf%20kommt...&body=Anrufer:%20";

// A call source without any line behind it: the test says what it reports.
class FakeCallSource final : public CallSource
{
public:
    // Ids count from 1 for each source; the handler tests do not look at them.
    void offer(const QString &calling, const QString &called)
    {
        IncomingCall call;
        call.id = ++m_lastId;
        call.callingNumber = calling;
        call.calledNumber = called;
        emit incomingCall(call);
    }

private:
    int m_lastId = 0;
};

} // namespace

// The handler takes its calls from whichever source it was given, and only from that one.
TEST_F(CallHandlerTest, HandlesTheCallsOfItsSource)
{
    FakeCallSource first;
    FakeCallSource second;
    {
        // The handler lives only in this block, so the offers after it test a destroyed handler.
        const auto handler = makeHandler(box);
        handler->setSource(&first);
        first.offer(QStringLiteral("0301234567"), QStringLiteral("41"));
        EXPECT_EQ(box.requests, QList<QByteArray>{prefix10 + "0301234567%20:%20Baeckerei%20Gross"});
        EXPECT_EQ(view.labels[CallLabel::lblMsn], QStringLiteral("41"));
        EXPECT_EQ(view.findNumber, QStringLiteral("0301234567"));
        EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("Incoming Call ... Number : 0301234567  MSN : 41")));

        // Switching the source must cut off the first one; its next offer reaches nothing.
        handler->setSource(&second);
        first.offer(QStringLiteral("0711999"), QStringLiteral("41"));
        EXPECT_EQ(box.requests.size(), 1) << "the earlier source no longer reaches the handler";
        second.offer(QString(), QStringLiteral("41"));
        ASSERT_EQ(box.requests.size(), 2);
        EXPECT_EQ(box.requests.last(), prefix10 + "keine%20Nummer%20:%20???");

        // A null source detaches the handler, and a later offer changes nothing.
        handler->setSource(nullptr);
        second.offer(QStringLiteral("0711999"), QStringLiteral("41"));
        EXPECT_EQ(box.requests.size(), 2);
        // Attached again just before destruction. The offer below then checks that destroying the
        // handler also disconnects it.
        handler->setSource(&second);
    }
    const qsizetype lines = log.lines().size();
    second.offer(QStringLiteral("0711999"), QStringLiteral("41"));
    EXPECT_EQ(box.requests.size(), 2) << "a handler that is gone gets no calls";
    EXPECT_EQ(log.lines().size(), lines);
}

TEST_F(CallHandlerTest, AnnouncesCallsOnTheTv)
{
    struct Case
    {
        const char *name;
        QString calling;
        QString called;
        std::function<void(ConfigSettings &)> adjust;
        QList<QByteArray> targets;
        QString shown = {}; // the main window's "Call :" when not the calling number
    };
    const auto none = [](ConfigSettings &) {};
    const QString bakery = QStringLiteral("0301234567, B\u00e4ckerei Gro\u00df");
    // The labels keep the real name, but the request carries it with umlauts replaced, e.g.
    // Bäckerei Groß as Baeckerei Gross. Characters that would break the query, such as CR, LF, &
    // and =, are percent-encoded. With ChkAllMsn off, a call is only announced when the called
    // number equals EdtMsn, an empty MSN matching an empty called number. ChkAktive off sends
    // nothing, and EdtTime 0 gives timeout=0.
    const Case cases[] = {
        {"KnownCaller", "0301234567", "41", none, {prefix10 + "0301234567%20:%20Baeckerei%20Gross"}, bakery},
        {"UnknownCaller",
         "0401111111",
         "41",
         none,
         {prefix10 + "0401111111%20:%20kein%20Name%20im%20Telefonbuch"}},
        {"WithheldNumber", "", "41", none, {prefix10 + "keine%20Nummer%20:%20???"}, QStringLiteral("keine Nummer")},
        {"NameWithAmpersand",
         "0711999",
         "41",
         none,
         {prefix10 + "0711999%20:%20Mueller%20%26%20Soehne"},
         QStringLiteral("0711999, M\u00fcller & S\u00f6hne")},
        {"NumberThatWouldBreakTheRequest",
         "030\r\n&x=1",
         "41",
         none,
         {prefix10 + "030%0D%0A%26x%3D1%20:%20kein%20Name%20im%20Telefonbuch"}},
        {"AllMsnOffOtherMsn", "0301234567", "42", [](ConfigSettings &s) { s.ChkAllMsn = false; }, {}, bakery},
        {"AllMsnOffOwnMsn",
         "0301234567",
         "41",
         [](ConfigSettings &s) { s.ChkAllMsn = false; },
         {prefix10 + "0301234567%20:%20Baeckerei%20Gross"},
         bakery},
        {"AllMsnOffEmptyMsnMatchesEmptyCalled",
         "0301234567",
         "",
         [](ConfigSettings &s) {
             s.ChkAllMsn = false;
             s.EdtMsn.clear();
         },
         {prefix10 + "0301234567%20:%20Baeckerei%20Gross"},
         bakery},
        {"ActiveOff", "0301234567", "41", [](ConfigSettings &s) { s.ChkAktive = false; }, {}, bakery},
        {"MessageTimeZero",
         "0301234567",
         "41",
         [](ConfigSettings &s) { s.EdtTime = QStringLiteral("0"); },
         {"/cgi-bin/xmessage?timeout=0&caption=Ein%20Anruf%20kommt...&body=Anrufer:%200301234567%20:%20"
          "Baeckerei%20Gross"},
         bakery},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Restored at the end of the case, so every case starts from the fixture's settings.
        const ConfigSettings saved = settings.values();
        settings.update(c.adjust);
        box.requests.clear();
        view = View();
        // A separator line per case; counting after it lets the check below see exactly the one
        // line this call adds.
        log.addRaw(QStringLiteral("-"));
        const qsizetype linesBefore = log.lines().size();
        const auto handler = makeHandler(box);

        handler->CapiMonitor1IncomingCall(c.calling, c.called, 16);

        EXPECT_EQ(box.requests, c.targets);
        EXPECT_EQ(view.labels[CallLabel::lblrufnummer], c.shown.isEmpty() ? c.calling : c.shown);
        EXPECT_EQ(view.labels[CallLabel::lblMsn], c.called);
        EXPECT_FALSE(view.labels[CallLabel::lblTime].isEmpty());
        EXPECT_EQ(view.findNumber, c.calling);
        EXPECT_EQ(calledNumber, c.called);
        // The timer and the balloon follow the request: on for an announced call, off for a call
        // that was filtered out.
        const bool sent = !c.targets.isEmpty();
        EXPECT_EQ(view.timerEnabled, sent);
        EXPECT_EQ(view.balloonsShown, sent ? 1 : 0);
        // Every call is logged, announced or not.
        ASSERT_EQ(log.lines().size(), linesBefore + 1);
        EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("Incoming Call ... Number : ") + c.calling +
                                                  QStringLiteral("  MSN : ") + c.called +
                                                  QStringLiteral("  ")));
        settings.load(saved);
    }
    // Each request asks the client to close the connection afterwards.
    EXPECT_TRUE(std::all_of(box.afters.begin(), box.afters.end(),
                            [](AfterRequest after) { return after == AfterRequest::Close; }));
}

TEST_F(CallHandlerTest, BalloonAndModelHoldThePlainTexts)
{
    const auto handler = makeHandler(box);
    handler->CapiMonitor1IncomingCall(QStringLiteral("0301234567"), QStringLiteral("41"), 16);
    // The balloon keeps the real umlauts, unlike the request. Its two lines are joined by \r\n.
    EXPECT_EQ(view.balloonText, QStringLiteral("Ein Anruf kommt ...\r\nNr : 0301234567, B\u00e4ckerei Gro\u00df"));
    EXPECT_EQ(view.balloonAt, QPoint(30, 40));
    EXPECT_EQ(callerNumber, QStringLiteral("0301234567"));
    EXPECT_EQ(callerName, QStringLiteral("B\u00e4ckerei Gro\u00df"));

    // A withheld number: the words the TV shows, on the balloon and the main window.
    handler->CapiMonitor1IncomingCall(QString(), QStringLiteral("41"), 16);
    EXPECT_EQ(view.balloonText, QStringLiteral("Ein Anruf kommt ...\r\nNr : keine Nummer, ???"));
    EXPECT_EQ(view.labels[CallLabel::lblrufnummer], QStringLiteral("keine Nummer"));
    EXPECT_EQ(callerNumber, QStringLiteral("keine Nummer"));
    EXPECT_EQ(callerName, QStringLiteral("???"));

    handler->CapiMonitor1IncomingCall(QStringLiteral("0401111111"), QStringLiteral("41"), 16);
    EXPECT_EQ(view.balloonText, QStringLiteral("Ein Anruf kommt ...\r\nNr : 0401111111, kein Name im Telefonbuch"));
    EXPECT_EQ(view.labels[CallLabel::lblrufnummer], QStringLiteral("0401111111"));

    // Three balloons so far. With PC messages off, the fourth call shows none, while the timer
    // still runs.
    settings.set(&ConfigSettings::ChkMsgOnPC, false);
    handler->CapiMonitor1IncomingCall(QStringLiteral("0301234567"), QStringLiteral("41"), 16);
    EXPECT_EQ(view.balloonsShown, 3);
    EXPECT_TRUE(view.timerEnabled);
}

TEST_F(CallHandlerTest, FailedRequestIsLoggedAndTheCallHandlingGoesOn)
{
    box.reachable = false;
    const auto handler = makeHandler(box);
    const qsizetype linesBefore = log.lines().size();
    // A failed request must not reach the caller of CapiMonitor1IncomingCall. The handler logs it
    // and carries on.
    EXPECT_NO_THROW(handler->CapiMonitor1IncomingCall(QStringLiteral("0301234567"), QStringLiteral("41"), 16));
    EXPECT_EQ(box.requests.size(), 1);
    EXPECT_EQ(view.balloonsShown, 1);
    EXPECT_TRUE(view.timerEnabled);
    // Two new lines, in this order: the failure first, then the incoming call.
    ASSERT_EQ(log.lines().size(), linesBefore + 2);
    const QString failure = log.lines().at(linesBefore);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("TV Message not sent (Anrufer: 0301234567 : B\u00e4ckerei Gro\u00df) ... "
                                                  "Die Box 192.0.2.1 antwortet nicht.")))
        << failure.toStdString();
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("Incoming Call ... Number : 0301234567")));
    EXPECT_EQ(view.labels[CallLabel::lblrufnummer], QStringLiteral("0301234567, B\u00e4ckerei Gro\u00df"));
}

TEST_F(CallHandlerTest, SearchByHandReportsTheFailedRequest)
{
    box.reachable = false;
    const auto handler = makeHandler(box);
    // A search by hand, unlike an incoming call, lets the transfer failure through to its caller.
    // The caller is already set by then, and no balloon is shown.
    EXPECT_THROW(handler->SucheNummer(QStringLiteral("0301234567")), TransferError);
    EXPECT_EQ(callerName, QStringLiteral("B\u00e4ckerei Gro\u00df"));
    EXPECT_EQ(view.balloonsShown, 0);
}

TEST_F(CallHandlerTest, SearchByHandBeforeAnyCallWithMsnFilterSendsNothing)
{
    settings.set(&ConfigSettings::ChkAllMsn, false);
    const auto handler = makeHandler(box);
    // Before any call, the called number matches no MSN, so the filter holds the message back.
    handler->SucheNummer(QStringLiteral("0301234567"));
    EXPECT_TRUE(box.requests.isEmpty());
    // A match still sets the caller for the next message.
    EXPECT_EQ(callerNumber, QStringLiteral("0301234567"));
    EXPECT_EQ(callerName, QStringLiteral("B\u00e4ckerei Gro\u00df"));
}

TEST_F(CallHandlerTest, NoMatchKeepsThePreviousCaller)
{
    const auto handler = makeHandler(box);
    handler->SucheNummer(QStringLiteral("0301234567"));
    // A number not in the book leaves the previous caller in place, and the last request still
    // names that caller.
    handler->SucheNummer(QStringLiteral("0999"));
    EXPECT_EQ(callerNumber, QStringLiteral("0301234567"));
    EXPECT_EQ(callerName, QStringLiteral("B\u00e4ckerei Gro\u00df"));
    EXPECT_EQ(box.requests.last(), prefix10 + "0301234567%20:%20Baeckerei%20Gross");
}

// The message time's one rule: a text that is no number means the default of 10 seconds, for
// the timer and the TV alike.
TEST_F(CallHandlerTest, Timer1ResetsLabelsAndInterval)
{
    struct Case
    {
        const char *name;
        QString time;
        int interval;
        QByteArray timeout;
    };
    // The interval is the message time in milliseconds: 25 gives 25000. Empty or non-numeric text
    // falls back to 10 s for both the interval and the TV timeout, while 0 stays 0.
    const Case cases[] = {
        {"Seconds", QStringLiteral("25"), 25000, "timeout=25&"},
        {"Zero", QStringLiteral("0"), 0, "timeout=0&"},
        {"Empty", QString(), 10000, "timeout=10&"},
        {"NotANumber", QStringLiteral("zehn"), 10000, "timeout=10&"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.set(&ConfigSettings::EdtTime, c.time);
        view = View();
        // Set before the timer fires, so that its reset is visible in the recorded values.
        view.timerEnabled = true;
        view.labels[CallLabel::lblrufnummer] = QStringLiteral("0301234567");
        const auto handler = makeHandler(box);
        handler->Timer1Timer();
        EXPECT_EQ(view.balloonsHidden, 1);
        EXPECT_FALSE(view.timerEnabled);
        EXPECT_EQ(view.timerInterval, c.interval);
        // message() gives the request the handler would send, so the TV timeout can be checked
        // without a call.
        EXPECT_TRUE(messageTarget(handler->message()).contains(c.timeout))
            << messageTarget(handler->message()).constData();
        EXPECT_EQ(view.labels[CallLabel::lblrufnummer], QStringLiteral("-- waiting ... --"));
        for (const CallLabel label :
             {CallLabel::lblTime, CallLabel::lblMsn, CallLabel::lblUnreadMails, CallLabel::lblUnreadMailTime})
            EXPECT_EQ(view.labels[label], QStringLiteral("------"));
    }
}

// Through the real box client to the simulated box: what the TV shows.
TEST_F(CallHandlerTest, SimulatedBoxShowsTheCaller)
{
    // A SimBox that cannot be created skips the test instead of failing it.
    std::unique_ptr<SimBox> simBox;
    try {
        simBox = std::make_unique<SimBox>();
    } catch (const std::exception &error) {
        GTEST_SKIP() << "simulated box not available: " << error.what();
    }
    // The address is read when a request is made, from the box created above.
    const auto client = makeCurlBoxClient([&] { return simBox->address(); });
    const auto handler = makeHandler(*client);

    handler->CapiMonitor1IncomingCall(QStringLiteral("0711999"), QStringLiteral("41"), 16);
    ASSERT_EQ(simBox->requests().size(), 1);
    const QJsonObject message = simBox->state().value(QStringLiteral("message")).toObject();
    EXPECT_EQ(message.value(QStringLiteral("caption")).toString(), QStringLiteral("Ein Anruf kommt..."));
    // The "&" of the name reaches the TV instead of cutting the message short.
    EXPECT_EQ(message.value(QStringLiteral("body")).toString(),
              QStringLiteral("Anrufer: 0711999 : Mueller & Soehne"));
    // Read through a variant, so that a timeout stored as a number or as text compares alike.
    EXPECT_EQ(message.value(QStringLiteral("timeout")).toVariant().toString(), QStringLiteral("10"));
    EXPECT_TRUE(logged());
}

// Outside text reaches the TV as the same characters (after the letter table), whatever it
// holds: the number from the line and the name from the phone book alike.
TEST_F(CallHandlerTest, SimulatedBoxShowsHostileTextsAsTheyAre)
{
    std::unique_ptr<SimBox> simBox;
    try {
        simBox = std::make_unique<SimBox>();
    } catch (const std::exception &error) {
        GTEST_SKIP() << "simulated box not available: " << error.what();
    }
    const auto client = makeCurlBoxClient([&] { return simBox->address(); });
    const auto handler = makeHandler(*client);
    const struct
    {
        const char *name;
        QString text;
        QString shown;
    } cases[] = {
        {"PercentLineFeed", QStringLiteral("Eve%0AGET / HTTP/1.0"), {}},
        {"PercentNul", QStringLiteral("A%00B"), {}},
        {"LonePercent", QStringLiteral("100% %4"), {}},
        {"QueryBreakers", QStringLiteral("a&body=x+y#z"), {}},
        {"LineBreaksAndNul", QStringLiteral("a\r\nb") + QChar(0) + QStringLiteral("c"), {}},
        {"Punctuation", QStringLiteral("(030) 12/34, ?:;*"), {}},
        {"NonLatin", QStringLiteral("\u0395\u03bb\u03ad\u03bd\u03b7 \u674e"), {}},
        {"LetterTable", QStringLiteral("J\u00fcrgen \u0160imek"), QStringLiteral("Juergen Simek")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every text must arrive unchanged, except the letter-table case, where umlauts become two
        // letters and Š loses its mark.
        const QString shown = c.shown.isEmpty() ? c.text : c.shown;
        // The same text as number and name, with the called number kept, gives a body of the form
        // "Anrufer: <text> : <text>".
        handler->setCaller(Caller{c.text, c.text, handler->calledNumber()});
        handler->SendCapiMessageToBox();
        const QJsonObject message = simBox->state().value(QStringLiteral("message")).toObject();
        EXPECT_EQ(message.value(QStringLiteral("caption")).toString(), QStringLiteral("Ein Anruf kommt..."));
        EXPECT_EQ(message.value(QStringLiteral("body")).toString(),
                  QStringLiteral("Anrufer: ") + shown + QStringLiteral(" : ") + shown);
    }
}

// A message the box never got or refused: one log line naming the cause; the call is still
// shown, logged and reset after the message time.
TEST_F(CallHandlerTest, BoxFailuresAreLoggedWithTheirCause)
{
    std::unique_ptr<SimBox> locked;
    try {
        SimBox::Options options;
        // A box that requires a login, so an unauthenticated request gets HTTP 401.
        options.auth = QStringLiteral("root:dreambox");
        locked = std::make_unique<SimBox>(options);
    } catch (const std::exception &error) {
        GTEST_SKIP() << "simulated box not available: " << error.what();
    }
    const struct
    {
        const char *name;
        QString address;
        QString cause;
    } cases[] = {
        // Nothing listens on port 1 of the loopback address: the connection is refused at once.
        {"Unreachable", QStringLiteral("127.0.0.1:1"), QStringLiteral("Box 127.0.0.1:1: HTTP-Anfrage /cgi-bin/xmessage fehlgeschlagen")},
        {"LogInRequired", locked->address(),
         QStringLiteral("Die Box %1 verlangt eine Anmeldung (HTTP 401).").arg(locked->address())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        view = View();
        // The lambda captures c by reference, which is valid while this iteration's handler makes
        // its requests.
        const auto client = makeCurlBoxClient([&] { return c.address; });
        const auto handler = makeHandler(*client);
        const qsizetype linesBefore = log.lines().size();
        EXPECT_NO_THROW(handler->CapiMonitor1IncomingCall(QStringLiteral("0711999"), QStringLiteral("41"), 16));
        ASSERT_EQ(log.lines().size(), linesBefore + 2);
        const QString failure = log.lines().at(linesBefore);
        EXPECT_TRUE(failure.startsWith(QStringLiteral("TV Message not sent (Anrufer: 0711999 : M\u00fcller & S\u00f6hne) ... ") +
                                       c.cause))
            << failure.toStdString();
        EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("Incoming Call ... Number : 0711999")));
        EXPECT_EQ(view.balloonsShown, 1);
        EXPECT_TRUE(view.timerEnabled);
        // The Find button's search reports the failure to the window instead.
        EXPECT_THROW(handler->SucheNummer(QStringLiteral("0711999")), TransferError);
    }
    // The locked box never stored a message, so the 401 case did not get through.
    EXPECT_TRUE(locked->state().value(QStringLiteral("messages")).toArray().isEmpty());
}
