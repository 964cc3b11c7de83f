/*
 * Tests parseCallMonitorLine, which turns one semicolon-separated line from a router's call
 * monitor into an optional CallMonitorEvent, and CallMonitorLineBuffer, which cuts a TCP byte
 * stream into such lines. Both tests run a table of named cases, each under SCOPED_TRACE. event()
 * and at() build the expected values. The buffer cases feed their chunks in order and compare the
 * concatenation of what feed() returns, so lines that are held back across chunks count as well.
 */
#include "callmonitor/call_monitor_line.h"

#include <gtest/gtest.h>

namespace {

using Kind = CallMonitorEvent::Kind;

// Builds an expected event field by field. The cases pass -1 as the extension and 0 as the
// duration wherever the line kind carries no such field.
CallMonitorEvent event(Kind kind, int id, QString number, QString own, QString line, int extension,
                       int duration, QDateTime time)
{
    CallMonitorEvent e;
    e.kind = kind;
    e.connectionId = id;
    e.number = std::move(number);
    e.ownNumber = std::move(own);
    e.line = std::move(line);
    e.extension = extension;
    e.durationSeconds = duration;
    e.time = std::move(time);
    return e;
}

// Builds a QDateTime with the default time spec, which is local time. The later test checks that
// the parser uses the same spec.
QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

} // namespace

// Lines as routers send them, and the ways a line can go wrong.
TEST(CallMonitorLineTest, ReadsEachEventAndRejectsBrokenLines)
{
    struct Case
    {
        const char *name;
        QByteArray line;
        std::optional<CallMonitorEvent> expected;
    };
    const QDateTime ring = at(2018, 4, 4, 12, 22, 10);
    // The field order depends on the kind. RING is time;RING;id;caller;own;line. CALL is
    // time;CALL;id;extension;own;called;line, so the "Call" case gives id 1, extension 13, own
    // 732123, number 01755290123 and line SIP1. CONNECT is time;CONNECT;id;extension;number, and
    // DISCONNECT is time;DISCONNECT;id;seconds. An unreadable or impossible time still yields the
    // event, with an invalid QDateTime. An unknown kind, too few fields, or an id that is
    // non-numeric or negative yields nothing.
    const Case cases[] = {
        {"Ring", "04.04.18 12:22:10;RING;0;01621234567;801797;SIP0;",
         event(Kind::Ring, 0, "01621234567", "801797", "SIP0", -1, 0, ring)},
        {"Call", "16.06.20 15:04:02;CALL;1;13;732123;01755290123;SIP1;",
         event(Kind::Call, 1, "01755290123", "732123", "SIP1", 13, 0, at(2020, 6, 16, 15, 4, 2))},
        {"Connect", "17.06.20 10:28:43;CONNECT;0;11;07191952123;",
         event(Kind::Connect, 0, "07191952123", "", "", 11, 0, at(2020, 6, 17, 10, 28, 43))},
        {"Disconnect", "17.06.20 10:30:31;DISCONNECT;0;109;",
         event(Kind::Disconnect, 0, "", "", "", -1, 109, at(2020, 6, 17, 10, 30, 31))},
        {"WithheldCallerIsEmpty", "04.04.18 12:22:10;RING;2;;801797;POTS;",
         event(Kind::Ring, 2, "", "801797", "POTS", -1, 0, ring)},
        {"TrailingHashGoes", "04.04.18 12:22:10;CALL;1;10;801797;0301234#;SIP0;",
         event(Kind::Call, 1, "0301234", "801797", "SIP0", 10, 0, ring)},
        {"StarCodeKeepsHash", "04.04.18 12:22:10;CALL;1;10;801797;*31#0301234;SIP0;",
         event(Kind::Call, 1, "*31#0301234", "801797", "SIP0", 10, 0, ring)},
        {"CrLfEnding", "04.04.18 12:22:10;RING;0;0301234;801797;SIP0;\r\n",
         event(Kind::Ring, 0, "0301234", "801797", "SIP0", -1, 0, ring)},
        {"LfEnding", "04.04.18 12:22:10;RING;0;0301234;801797;SIP0;\n",
         event(Kind::Ring, 0, "0301234", "801797", "SIP0", -1, 0, ring)},
        {"NoLineField", "04.04.18 12:22:10;RING;3;0301234;801797",
         event(Kind::Ring, 3, "0301234", "801797", "", -1, 0, ring)},
        {"BadTimeKeepsTheEvent", "yesterday;RING;0;0301234;801797;SIP0;",
         event(Kind::Ring, 0, "0301234", "801797", "SIP0", -1, 0, QDateTime())},
        {"ImpossibleDate", "31.02.18 12:22:10;DISCONNECT;0;0;",
         event(Kind::Disconnect, 0, "", "", "", -1, 0, QDateTime())},
        {"UnknownEvent", "04.04.18 12:22:10;HOLD;0;1;", std::nullopt},
        {"RingTooShort", "04.04.18 12:22:10;RING;0;0301234", std::nullopt},
        {"CallTooShort", "04.04.18 12:22:10;CALL;0;10;801797", std::nullopt},
        {"DisconnectWithoutDuration", "04.04.18 12:22:10;DISCONNECT;0", std::nullopt},
        {"IdNotANumber", "04.04.18 12:22:10;DISCONNECT;x;0;", std::nullopt},
        {"NegativeId", "04.04.18 12:22:10;DISCONNECT;-1;0;", std::nullopt},
        {"Empty", "", std::nullopt},
        {"NoSeparators", "garbage without fields", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<CallMonitorEvent> parsed = parseCallMonitorLine(c.line);
        // An ASSERT returns from the whole test, so a single mismatch in presence skips the
        // remaining cases instead of reading an empty `expected`.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->kind, c.expected->kind);
        EXPECT_EQ(parsed->connectionId, c.expected->connectionId);
        EXPECT_EQ(parsed->number, c.expected->number);
        EXPECT_EQ(parsed->ownNumber, c.expected->ownNumber);
        EXPECT_EQ(parsed->line, c.expected->line);
        EXPECT_EQ(parsed->extension, c.expected->extension);
        EXPECT_EQ(parsed->durationSeconds, c.expected->durationSeconds);
        // Two invalid QDateTimes compare equal, which lets the "BadTime" and "ImpossibleDate"
        // cases pass.
        EXPECT_EQ(parsed->time, c.expected->time);
    }
}

// The year has two digits and means this century; the time is the router's local time.
TEST(CallMonitorLineTest, TimeIsLocalWithTwoDigitYear)
{
    // The year field "99" must come out as 2099, not 1999.
    const auto parsed = parseCallMonitorLine("01.01.99 23:59:58;DISCONNECT;0;0;");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->time.date(), QDate(2099, 1, 1));
    EXPECT_EQ(parsed->time.timeSpec(), Qt::LocalTime);
}

// TCP gives no line alignment: the same lines must come out however the stream is cut.
TEST(CallMonitorLineBufferTest, SameLinesHoweverTheStreamIsCut)
{
    const QByteArray a = "04.04.18 12:22:10;RING;0;0301234;801797;SIP0;";
    const QByteArray b = "04.04.18 12:22:15;DISCONNECT;0;0;";
    QByteArray burst;
    QByteArrayList burstLines;
    // Appends CRLF-terminated lines until the burst reaches at least 4096 bytes. Cycling the id
    // from 0 to 9 makes lost or reordered lines show up in the comparison.
    for (int i = 0; burst.size() < 4096; ++i) {
        const QByteArray line =
            "04.04.18 12:22:10;RING;" + QByteArray::number(i % 10) + ";0301234;801797;SIP0;";
        burst += line + "\r\n";
        burstLines << line;
    }
    struct Case
    {
        const char *name;
        QByteArrayList chunks;
        QByteArrayList lines;
    };
    const Case cases[] = {
        {"TwoLinesInOneChunk", {a + "\r\n" + b + "\r\n"}, {a, b}},
        {"SplitInsideAField", {a.left(30), a.mid(30) + "\r\n"}, {a}},
        {"SplitBetweenCrAndLf", {a + "\r", "\n" + b + "\n"}, {a, b}},
        {"LfOnly", {a + "\n" + b + "\n"}, {a, b}},
        {"ByteByByte",
         [&] {
             QByteArrayList bytes;
             for (char c : QByteArray(a + "\r\n"))
                 bytes << QByteArray(1, c);
             return bytes;
         }(),
         {a}},
        {"EmptyLinesDropped", {"\r\n\n" + a + "\r\n\r\n"}, {a}},
        {"PartialLineWaits", {a}, {}},
        {"Burst4KiB", {burst}, burstLines},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CallMonitorLineBuffer buffer;
        QByteArrayList lines;
        for (const QByteArray &chunk : c.chunks)
            lines += buffer.feed(chunk);
        EXPECT_EQ(lines, c.lines);
    }
}

// A peer that never ends a line cannot make the buffer grow; the stream recovers at the next line.
TEST(CallMonitorLineBufferTest, EndlessLineIsDroppedAndStreamRecovers)
{
    CallMonitorLineBuffer buffer;
    // Feeds 64 chunks of 1 KiB each, 65536 bytes in total, with no line end. hasPartialLine()
    // being false shows the held bytes were dropped. The next LF ends the rest of that junk line,
    // which is discarded, and the line after it comes through whole.
    const QByteArray junk(1024, 'x');
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(buffer.feed(junk).isEmpty());
    EXPECT_FALSE(buffer.hasPartialLine());
    EXPECT_TRUE(buffer.feed("tail of the junk\n").isEmpty());
    EXPECT_EQ(buffer.feed("17.06.20 10:30:31;DISCONNECT;0;109;\r\n"),
              QByteArrayList{"17.06.20 10:30:31;DISCONNECT;0;109;"});
}
