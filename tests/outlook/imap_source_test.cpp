/*
 * Runs the IMAP mail source against a test server started on this machine and checks listing,
 * decoding, certificate checks, password handling and reconnection, then checks the HTML-to-text
 * and MIME decoders with tables of inputs and expected texts. Each ImapSource test makes a server
 * peer and wraps an ImapMailSource in a Watch that counts the source's callbacks. The source
 * reports through the Qt event loop, so tests poll those counters with waitUntil rather than
 * checking them at once. The source needs a password before it logs in, either set before start()
 * or given after OnPasswordNeeded fires.
 */
#include "outlook/pim/html_text.h"
#include "outlook/pim/imap_source.h"
#include "outlook/pim/mime_decode.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/resource.h>

#include "common/error.h"
#include "support/dovecot.h"
#include "support/wait.h"

namespace {

// Upper bound in milliseconds for each wait on the live server; waiting for the reconnect after a
// restart uses a longer 30000 ms bound.
constexpr int kWaitMs = 15000;

// ASCII mail with a display name and CRLF line ends; its body is expected back unchanged, trailing
// CRLF included.
const QByteArray PlainMail = "From: Anna Becker <anna@example.org>\r\nTo: test@example.org\r\nSubject: Hallo\r\n"
                             "Date: Mon, 1 Jan 2024 10:00:00 +0100\r\n\r\nErste Zeile\r\nCode:4711\r\n";
// Headers use ISO-8859-1 encoded words and the body is ISO-8859-1 quoted-printable, so both must
// be converted from that charset.
const QByteArray LatinMail = "From: =?ISO-8859-1?Q?J=FCrgen_M=FCller?= <jm@example.org>\r\nTo: test@example.org\r\n"
                             "Subject: =?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                             "Sch=F6ne Gr=FC=DFe\r\n";
// Multipart mail with a base64 HTML part and a PDF part whose name is an encoded word inside
// quotes; the test expects the HTML as text and the attachment name decoded.
const QByteArray HtmlMail = "From: news@example.org\r\nTo: test@example.org\r\nSubject: =?UTF-8?B?TmV3cyDDvGJlciBCw7xybw==?=\r\n"
                            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=XX\r\n\r\n--XX\r\n"
                            "Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                            "PGh0bWw+PGhlYWQ+PHN0eWxlPnB7fTwvc3R5bGU+PC9oZWFkPjxib2R5PjxwPkhhbGxvICZhbXA7IFfDtnJs\r\n"
                            "ZDwvcD48cD5aZWlsZTxicj4yPC9wPjwvYm9keT48L2h0bWw+\r\n--XX\r\n"
                            "Content-Type: application/pdf; name=\"=?UTF-8?Q?Rechnung_M=C3=A4rz.pdf?=\"\r\n"
                            "Content-Disposition: attachment; filename=\"=?UTF-8?Q?Rechnung_M=C3=A4rz.pdf?=\"\r\n"
                            "Content-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n--XX--\r\n";

// Owns one ImapMailSource for a server peer and counts what its callbacks report, so tests can
// wait on plain counters.
struct Watch
{
    // The account is built in a lambda so that the source member is constructed from it; Tls uses
    // the implicit-TLS port, while StartTls and None use the plain IMAP port.
    explicit Watch(DovecotPeer &peer, const QString &caFile, MailSecurity security = MailSecurity::Tls)
        : source([&] {
              MailAccount a;
              a.server = peer.address();
              a.security = security;
              a.port = security == MailSecurity::Tls ? DovecotPeer::ImapsPort : DovecotPeer::ImapPort;
              a.user = DovecotPeer::user();
              a.caFile = caFile;
              return a;
          }())
    {
        // The callbacks capture this, so they update this Watch object's counters and log.
        source.OnNewMail = [this] { ++newMail; };
        source.OnLog = [this](const QString &l) { log.append(l); };
        source.OnPasswordNeeded = [this] { ++passwordAsked; };
    }
    ImapMailSource source;
    int newMail = 0;
    int passwordAsked = 0;
    QStringList log;
};

TEST(ImapSource, WatchesListsAndDecodesWithoutMarkingRead)
{
    DovecotPeer peer;
    peer.deliver(PlainMail);
    Watch w(peer, peer.caFile());
    w.source.start();
    // No password was set before start(), so the source must ask for one exactly once before it
    // can log in.
    ASSERT_TRUE(waitUntil([&] { return w.passwordAsked == 1; }, kWaitMs));
    w.source.setPassword(DovecotPeer::password());
    // On failure the source log is printed to show why the login did not finish.
    ASSERT_TRUE(waitUntil([&] { return w.source.isConnected(); }, kWaitMs)) << w.log.join(QLatin1Char('\n')).toStdString();

    // The mail that was there before the watch began is not new mail.
    peer.deliver(LatinMail);
    peer.deliver(HtmlMail);
    // Only the two mails delivered after connecting count as new: 2, not 3.
    ASSERT_TRUE(waitUntil([&] { return w.newMail == 2; }, kWaitMs));
    EXPECT_EQ(w.source.count(), 3);
    // All three are still unseen, because only headers have been read so far.
    EXPECT_EQ(w.source.unseenCount(), 3);

    // items(first, last) returns one entry per position from first to last inclusive, so (0, 3)
    // gives 4 entries; positions start at 1, so entry 0 is empty.
    const QList<std::optional<MailItem>> items = w.source.items(0, 3);
    ASSERT_EQ(items.size(), 4);
    EXPECT_FALSE(items.at(0)); // position 0 does not exist
    ASSERT_TRUE(items.at(1) && items.at(2) && items.at(3));
    EXPECT_EQ(items.at(1)->senderName, QStringLiteral("Anna Becker"));
    EXPECT_EQ(items.at(1)->senderAddress, QStringLiteral("anna@example.org")) << "the address behind the name";
    EXPECT_EQ(items.at(1)->subject, QStringLiteral("Hallo"));
    EXPECT_EQ(items.at(2)->senderName, QStringLiteral("Jürgen Müller"));
    EXPECT_EQ(items.at(2)->subject, QStringLiteral("Grüße aus Köln"));
    // With no display name in From, the sender name falls back to the address.
    EXPECT_EQ(items.at(3)->senderName, QStringLiteral("news@example.org"));
    EXPECT_EQ(items.at(3)->senderAddress, QStringLiteral("news@example.org"));
    EXPECT_EQ(items.at(3)->subject, QStringLiteral("News über Büro"));
    EXPECT_TRUE(items.at(1)->unRead);
    EXPECT_TRUE(items.at(1)->receivedTime.isValid());
    // Listing reads headers only; the body stays empty until itemById is called with the item's
    // entryId.
    EXPECT_TRUE(items.at(1)->body.isEmpty());

    const MailItem plain = w.source.itemById(items.at(1)->entryId);
    EXPECT_EQ(plain.body, QStringLiteral("Erste Zeile\r\nCode:4711\r\n"));
    EXPECT_EQ(w.source.itemById(items.at(2)->entryId).body, QStringLiteral("Schöne Grüße\r\n"));
    const MailItem html = w.source.itemById(items.at(3)->entryId);
    // The HTML part comes back as text: the style block dropped, the entity decoded, paragraph
    // ends and br turned into newlines, and no trailing newline.
    EXPECT_EQ(html.body, QStringLiteral("Hallo & Wörld\nZeile\n2"));
    EXPECT_EQ(html.attachmentNames, QStringList{QStringLiteral("Rechnung März.pdf")});

    // An id for a message that does not exist and an id that cannot be parsed both throw instead
    // of giving an empty item.
    EXPECT_THROW(w.source.itemById(QStringLiteral("1:999")), BoxvisorError);
    EXPECT_THROW(w.source.itemById(QStringLiteral("kaputt")), BoxvisorError);
    // Looking never marks a mail as read.
    EXPECT_EQ(w.source.unseenCount(), 3);
    // Checked on the server as well, so fetching bodies must not set the seen flag there.
    EXPECT_EQ(peer.seenCount(), 0);
}

TEST(ImapSource, RefusesServersItCannotTrust)
{
    DovecotPeer peer;
    DovecotPeer::Options otherHost;
    // This peer's certificate is for another address and name, and its own CA file is given, so
    // only the host name check can fail.
    otherHost.certNames = QStringLiteral("IP:127.9.9.9,DNS:mail.example.org");
    DovecotPeer misnamed(otherHost);
    const struct
    {
        const char *name;
        DovecotPeer *peer;
        QString caFile;
        MailSecurity security;
        const char *reason;
    } cases[] = {
        {"UnknownCa", &peer, peer.otherCaFile(), MailSecurity::Tls, "nicht vertrauenswürdig"},
        {"UnknownCaStartTls", &peer, peer.otherCaFile(), MailSecurity::StartTls, "nicht vertrauenswürdig"},
        {"NoExtraCa", &peer, QString(), MailSecurity::Tls, "nicht vertrauenswürdig"},
        {"OtherHost", &misnamed, misnamed.caFile(), MailSecurity::Tls, "gilt nicht für"},
    };
    // Each case must leave a first log line naming the reason while the source stays disconnected;
    // NoExtraCa gives no CA file at all and must still be refused.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Watch w(*c.peer, c.caFile, c.security);
        // The password is set before start() so that the failure comes from the certificate check
        // and not from a password request.
        w.source.setPassword(DovecotPeer::password());
        w.source.start();
        ASSERT_TRUE(waitUntil([&] { return !w.log.isEmpty(); }, kWaitMs));
        EXPECT_TRUE(w.log.at(0).contains(QString::fromUtf8(c.reason))) << w.log.at(0).toStdString();
        // The password must never appear in the log.
        EXPECT_FALSE(w.log.at(0).contains(DovecotPeer::password()));
        EXPECT_FALSE(w.source.isConnected());
        // count() on a source that cannot connect throws rather than returning 0.
        EXPECT_THROW(w.source.count(), BoxvisorError);
    }
    // With the right CA, STARTTLS on the plain port works.
    Watch ok(peer, peer.caFile(), MailSecurity::StartTls);
    ok.source.setPassword(DovecotPeer::password());
    // count() is called without start(), so the source connects on its own for it; the mailbox is
    // empty, giving 0.
    EXPECT_EQ(ok.source.count(), 0);
}

TEST(ImapSource, WrongPasswordIsAskedAgainAndNeverShown)
{
    DovecotPeer peer;
    Watch w(peer, peer.caFile());
    // A wrong password is set up front; the rejected login must lead to one password request.
    w.source.setPassword(QStringLiteral("falsch-geheim"));
    w.source.start();
    ASSERT_TRUE(waitUntil([&] { return w.passwordAsked == 1; }, kWaitMs));
    ASSERT_FALSE(w.log.isEmpty());
    // The rejected password must not appear anywhere in the joined log.
    EXPECT_FALSE(w.log.join(QString()).contains(QStringLiteral("falsch-geheim")));
    w.source.setPassword(DovecotPeer::password());
    // Setting the right password after the request lets the same source connect with no second
    // start().
    EXPECT_TRUE(waitUntil([&] { return w.source.isConnected(); }, kWaitMs));
}

TEST(ImapSource, PlainTextOnlyToThisMachine)
{
    MailAccount a;
    a.server = QStringLiteral("192.0.2.1");
    a.port = 143;
    a.security = MailSecurity::None;
    a.user = QStringLiteral("u");
    ImapMailSource source(a);
    source.setPassword(QStringLiteral("p"));
    try {
        source.count();
        FAIL() << "a plain connection to another machine was allowed";
    } catch (const BoxvisorError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("unverschlüsselte"))) << e.what();
    }
}

// User plus system CPU time of this process in seconds, from getrusage; for example 1 s and 200000
// µs user plus 0 s and 300000 µs system gives 1 + 500000 / 1e6 = 1.5.
double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST(ImapSource, ComesBackAfterTheServerRestartsWithoutSpinning)
{
    DovecotPeer peer;
    Watch w(peer, peer.caFile());
    w.source.setPassword(DovecotPeer::password());
    w.source.start();
    ASSERT_TRUE(waitUntil([&] { return w.source.isConnected(); }, kWaitMs));

    // Stopping the server cuts the session; the source must notice it and report itself
    // disconnected.
    peer.stop();
    // A stopped server leaves nothing behind that could keep the session open.
    const QString left = peer.processes();
    EXPECT_TRUE(left.isEmpty()) << left.toStdString();
    // If the drop goes unnoticed, the failure message prints what is left of the server and both
    // logs.
    ASSERT_TRUE(waitUntil([&] { return !w.source.isConnected(); }, kWaitMs))
        << "left of the server:\n"
        << peer.processes().toStdString() << "\nserver log:\n"
        << peer.logText().toStdString() << "\nsource log:\n"
        << w.log.join(QLatin1Char('\n')).toStdString();
    // CPU is measured over a 4 s outage; a source retrying in a tight loop would use far more than
    // the 0.5 s allowed.
    const double cpuBefore = cpuSeconds();
    // The outage lasts a few back-off rounds.
    waitUntil([] { return false; }, 4000);
    const double cpuDuring = cpuSeconds() - cpuBefore;
    EXPECT_LT(cpuDuring, 0.5) << "the watch spins while the server is away";
    // At most two log lines about the connection, so a failed retry is not logged again each
    // round.
    int lostLines = 0;
    for (const QString &l : w.log)
        lostLines += l.contains(QStringLiteral("Verbindung")) ? 1 : 0;
    EXPECT_LE(lostLines, 2) << w.log.join(QLatin1Char('\n')).toStdString();

    peer.start();
    // A longer bound than kWaitMs, since the next retry may still be a back-off interval away.
    ASSERT_TRUE(waitUntil([&] { return w.source.isConnected(); }, 30000));
    // The line comes through the event loop a moment after the connection is up.
    EXPECT_TRUE(waitUntil([&] { return !w.log.isEmpty() && w.log.last().contains(QStringLiteral("wieder verbunden")); }, kWaitMs))
        << w.log.join(QLatin1Char('\n')).toStdString();
    // A mail delivered after the reconnect must be reported, so the new-mail watch resumed as well
    // as the login.
    peer.deliver(PlainMail);
    EXPECT_TRUE(waitUntil([&] { return w.newMail == 1; }, kWaitMs)) << w.log.join(QLatin1Char('\n')).toStdString();
}

TEST(HtmlText, DropsTagsScriptsAndDecodesReferences)
{
    const struct
    {
        const char *html;
        const char *text;
    } cases[] = {
        {"<p>Hallo&nbsp;<b>Welt</b></p><p>zwei</p>", "Hallo Welt\nzwei"},
        {"<script>alert(1)</script>a<STYLE>x{}</STYLE>b", "ab"},
        {"x&#228;&#xFC;&amp;&unknown;", "xäü&&unknown;"},
        {"a<br/>b<br>c", "a\nb\nc"},
        {"kaputt <b", "kaputt"},
        {"&#0;&#xFFFFFFFF;", "&#0;&#xFFFFFFFF;"},
    };
    // The cases cover entities with nbsp read as a blank, script and style content dropped
    // whatever the case of the tag, decimal and hex references, an unknown entity left as written,
    // an unclosed tag cut off, and references to 0 or beyond Unicode kept literally.
    for (const auto &c : cases)
        EXPECT_EQ(htmlToText(QString::fromUtf8(c.html)), QString::fromUtf8(c.text)) << c.html;
}

// References at the edges: unfinished, too long, far from their ";", control characters, and the
// Windows code page's bytes; a text of many "&" is read whole and alike.
TEST(HtmlText, ReferenceEdgesAndControlCharacters)
{
    const struct
    {
        QString html;
        QString text;
    } cases[] = {
        {QStringLiteral("&amp"), QStringLiteral("&amp")},
        {QStringLiteral("&amp;;"), QStringLiteral("&;")},
        {QStringLiteral("a &"), QStringLiteral("a &")},
        {QStringLiteral("&&&amp;"), QStringLiteral("&&&")},
        {QStringLiteral("&#1234567890;"), QStringLiteral("&#1234567890;")},
        {QStringLiteral("&x           ;"), QStringLiteral("&x ;")},
        {QStringLiteral("&#x1F600;&#128512;"), QStringLiteral("\U0001F600\U0001F600")},
        {QStringLiteral("a&#1;b&#x1B;c&#127;d&#x9D;e&#x9B;"), QStringLiteral("abcde\u203a")},
        {QString::fromUtf8("a\x01" "b\x1b[1mc\x7f\xc2\x85" "d"), QStringLiteral("ab[1mc d")},
        {QStringLiteral("5&#128; &#150; &#x81;x"), QStringLiteral("5\u20ac \u2013 x")},
        {QString(100000, u'&') + QStringLiteral("amp;"), QString(100000, u'&')},
        {QStringLiteral("&lt;").repeated(50000), QStringLiteral("<").repeated(50000)},
        {QString(50000, u'&') + QString(20, u'x') + QStringLiteral(";"), QString(50000, u'&') + QString(20, u'x') + u';'},
    };
    // From the table: an unfinished or overlong reference stays as text, a run of blanks collapses
    // to one, controls from references or raw text are dropped (raw U+0085 becomes a blank), and
    // references 128 to 159 go through Windows-1252, so 128 gives the euro sign, 150 an en dash
    // and 0x9B a single right angle quote, while 0x81 and 0x9D vanish.
    for (const auto &c : cases)
        EXPECT_EQ(htmlToText(c.html), c.text) << c.html.left(40).toStdString();
}

// Names and subjects go to the TV: raw 8-bit text is read as UTF-8 or else Windows-1252, never
// as Latin-1 control characters, and control characters are taken out wherever they come from.
TEST(MimeDecode, EightBitHeadersAndControlCharacters)
{
    const struct
    {
        QByteArray raw;
        QString text;
    } cases[] = {
        {"Preis 5 \x80 f\xfcr alle", QStringLiteral("Preis 5 \u20ac f\u00fcr alle")},
        {"\x84Zitat\x93 \x96 Ende", QStringLiteral("\u201eZitat\u201c \u2013 Ende")},
        {"Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac", QStringLiteral("Gr\u00fc\u00dfe \u20ac")},
        {"a\x7f" "b\xc2\x85" "c\x01" "d\x1b", QStringLiteral("abcd")},
        {"=?UTF-8?Q?x=01y=C2=9Bz=7F?=", QStringLiteral("xyz")},
        {"=?ISO-8859-1?Q?Gr=FC=DFe?= \x80", QStringLiteral("Gr\u00fc\u00dfe \u20ac")},
    };
    // Encoded words and raw 8-bit bytes may be mixed in one header, as in the last case, and
    // control characters are removed even when they come from inside an encoded word.
    for (const auto &c : cases)
        EXPECT_EQ(mime::decodeHeader(c.raw), c.text) << c.raw.toStdString();

    // Control characters in a plain body are dropped too, while tab and CRLF are kept.
    const QByteArray plain = "Content-Type: text/plain; charset=UTF-8\r\n\r\nErste\x01 Zeile\x1b\r\nzweite\tZeile\r\n";
    EXPECT_EQ(mime::decodeMessage(plain).body.trimmed(), QStringLiteral("Erste Zeile\r\nzweite\tZeile"));
    // An HTML body is converted to text and the &#1; reference in it removed.
    const QByteArray html = "Content-Type: text/html; charset=UTF-8\r\n\r\n<p>Code&#1;:4711</p><p>Ende</p>\r\n";
    EXPECT_EQ(mime::decodeMessage(html).body, QStringLiteral("Code:4711\nEnde"));
}

TEST(MimeDecode, BrokenInputGivesWhatCanBeRead)
{
    // An encoded word in KOI8-R, a charset other than UTF-8 or ISO-8859-1, is still decoded.
    EXPECT_EQ(mime::decodeHeader("=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?="), QStringLiteral("Привет"));
    // A folded header is unfolded: CRLF followed by a tab becomes one blank.
    EXPECT_EQ(mime::decodeHeader("a\r\n\tb"), QStringLiteral("a b"));
    EXPECT_TRUE(mime::decodeMessage(QByteArray()).body.isEmpty());
    // An unknown charset and a multipart with no closing boundary; the text must still come back
    // as far as it can be read.
    const QByteArray broken = "Content-Type: multipart/mixed; boundary=Q\r\n\r\n--Q\r\nContent-Type: text/plain; "
                              "charset=no-such-charset\r\n\r\nText\r\n";
    EXPECT_TRUE(mime::decodeMessage(broken).body.startsWith(QStringLiteral("Text")));
}

} // namespace
