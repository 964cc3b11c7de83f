// An incoming call from the line to the TV: simulated exchange -> real CAPI library -> call
// monitor, as the program's call source -> call handler -> box client -> simulated box.

#include <gtest/gtest.h>

#include <QStringList>

#include "box/curl_box_client.h"
#include "receiver/enigma1_receiver.h"
#include "callnotify/call_handler.h"
#include "callnotify/phone_book.h"
#include "capi/capi_call_source.h"
#include "common/activity_log.h"
#include "settings/live_settings.h"
#include "support/simbox.h"
#include "support/simexchange.h"
#include "support/qt_printers.h"

namespace {

// The members are built in declaration order, not in initializer-list order. So `handler` gets
// references to `settings`, `phoneBook`, `receiver` and `log`, which are all constructed before
// it. The client's lambda asks `box` for its address only when a request is made, not at
// construction.
class IncomingCallE2eTest : public ::testing::Test
{
protected:
    IncomingCallE2eTest()
        : client(makeCurlBoxClient([this] { return box.address(); })),
          handler(settings, phoneBook, receiver, log)
    {
        // The box request in the tests carries `timeout=10`, which comes from this value.
        settings.set(&ConfigSettings::EdtTime, QStringLiteral("10"));
        // The handler is attached to the source before `SetUp` starts the source, so the first
        // call already reaches it.
        handler.setSource(&source);
    }

    void SetUp() override
    {
        // The arguments to `start` are passed as they stand. On failure the monitor's own error
        // text is printed with the assertion.
        ASSERT_TRUE(source.start(1, 0)) << source.monitor().ErrorString().toStdString();
        ASSERT_EQ(source.state(), CallSource::State::Ready);
        // A test's call is placed only after the library has sent its listen request to the
        // simulated exchange, so the call has a listener.
        ASSERT_TRUE(exchange.waitFor(QStringLiteral("LISTEN_REQ"), 1));
    }

    // Places a call and lets the caller hang up. Once the DISCONNECT_RESP is back the whole
    // handling of the call (box request included) has run: the engine hands the messages
    // over one at a time, in order.
    void call(const QString &calling, quint8 type, quint8 presentation, const QString &called)
    {
        // Exactly one connection must be offered for the call; `hangUp` below works on that single
        // one.
        const SimExchange::PlacedCall placed = exchange.placeCall(calling, type, presentation, called, 16);
        ASSERT_EQ(placed.plcis.size(), 1);
        ASSERT_TRUE(exchange.waitFor(QStringLiteral("CONNECT_RESP"), 1));
        exchange.hangUp(placed.plcis[0], 0x3490);
        ASSERT_TRUE(exchange.waitFor(QStringLiteral("DISCONNECT_RESP"), 1));

        // Only the messages since the last `reset` are counted, so a loop that resets the exchange
        // sees just its own call.
        const QList<SimExchange::Message> resps = exchange.received(QStringLiteral("CONNECT_RESP"));
        ASSERT_EQ(resps.size(), 1) << "exactly one answer on the line";
        EXPECT_EQ(resps[0].fields.value(QStringLiteral("reject")).toInt(), 1) << "the call is let pass";
    }

    // This matches by prefix, so a log line passes however it ends after the given start.
    bool logged(const QString &start) const
    {
        for (const QString &line : log.lines())
            if (line.startsWith(start))
                return true;
        return false;
    }

    SimExchange exchange; // first: it points the library at itself before the monitor starts
    SimBox box;
    std::unique_ptr<BoxClient> client;
    Enigma1Receiver receiver{*client, nullptr, QString()};
    ActivityLog log;
    PhoneBook phoneBook;
    LiveSettings settings;
    CallHandler handler;
    CapiCallSource source;
};

// The calling number 301234 shows up as 0301234 in both places. In the URL the blanks are encoded
// as `%20`.
TEST_F(IncomingCallE2eTest, UnknownCallerIsAnnouncedOnTheTv)
{
    call(QStringLiteral("301234"), 0x21, 0x80, QStringLiteral("41"));
    EXPECT_EQ(box.requests(),
              QList<QByteArray>{"/cgi-bin/xmessage?timeout=10&caption=Ein%20Anruf%20kommt...&body="
                                "Anrufer:%200301234%20:%20kein%20Name%20im%20Telefonbuch"});
    EXPECT_TRUE(logged(QStringLiteral("Incoming Call ... Number : 0301234  MSN : 41  ")));
}

TEST_F(IncomingCallE2eTest, WithheldNumberIsAnnouncedWithPlaceholders)
{
    call(QString(), 0x21, 0xA0, QStringLiteral("41"));
    EXPECT_EQ(box.requests(),
              QList<QByteArray>{"/cgi-bin/xmessage?timeout=10&caption=Ein%20Anruf%20kommt...&body="
                                "Anrufer:%20keine%20Nummer%20:%20???"});
    const QJsonObject message = box.state().value(QStringLiteral("message")).toObject();
    EXPECT_EQ(message.value(QStringLiteral("caption")).toString(), QStringLiteral("Ein Anruf kommt..."));
    EXPECT_EQ(message.value(QStringLiteral("body")).toString(),
              QStringLiteral("Anrufer: keine Nummer : ???"));
}

// Calls that are logged but not announced.
TEST_F(IncomingCallE2eTest, FilteredCallsSendNothingToTheBox)
{
    // One row gives the MSN filter and the active switch to apply before a call to MSN 41.
    struct Row
    {
        const char *name;
        bool allMsn;
        QString msn;
        bool active;
    };
    const Row rows[] = {
        {"All MSN off, call to another MSN", false, QStringLiteral("42"), true},
        {"Active off", true, QString(), false},
    };
    // Each row starts from a fresh exchange and box. The marker line makes sure the last log line
    // checked below comes from this row's call and not the row before.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        settings.update([&row](ConfigSettings &s) {
            s.ChkAllMsn = row.allMsn;
            s.EdtMsn = row.msn;
            s.ChkAktive = row.active;
        });
        exchange.reset();
        box.reset();
        log.addRaw(QStringLiteral("-- next --"));
        call(QStringLiteral("301234"), 0x21, 0x80, QStringLiteral("41"));
        EXPECT_TRUE(box.requests().isEmpty());
        EXPECT_TRUE(
            log.lines().last().startsWith(QStringLiteral("Incoming Call ... Number : 0301234  MSN : 41  ")))
            << log.lines().last().toStdString();
    }
}

// With All MSN off, a configured MSN of 41 equal to the called number lets the announcement
// through.
TEST_F(IncomingCallE2eTest, MatchingMsnIsAnnounced)
{
    settings.update([](ConfigSettings &s) {
        s.ChkAllMsn = false;
        s.EdtMsn = QStringLiteral("41");
    });
    call(QStringLiteral("301234"), 0x21, 0x80, QStringLiteral("41"));
    EXPECT_EQ(box.requests().size(), 1);
}

} // namespace
