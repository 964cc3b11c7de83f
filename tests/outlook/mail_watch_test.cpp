/*
 * Checks the message texts sent to the box for the TV and the OutlookWatcher that counts new mail
 * and reminders from an Outlook interface and reports them. Texts are built by mailSummaryMessage
 * or reminderMessage and turned by messageTarget into a request path, compared against Prefix
 * followed by the escaped body. WatchRig wires an OutlookWatcher to a fake inbox, a send function
 * that records targets or throws, a close counter and a view whose callbacks record labels. Tests
 * then call TimerMsgOutlookTimer and the reminder handler directly in place of the timer and inbox
 * events.
 */
#include "outlook/mail_notifier.h"
#include "outlook/outlook_interface.h"
#include "outlook/outlook_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "common/activity_log.h"
#include "box/box_message.h"
#include "common/error.h"
#include "settings/live_settings.h"

namespace {

using namespace mailnotify;

// Every expected target starts with this; the cases differ only in what follows body=.
const QByteArray Prefix = "/cgi-bin/xmessage?timeout=10&caption=***%20Message%20by%20Boxvisor%20***&body=";

TEST(MailSummary, TextsForOneManyAndNoMail)
{
    const struct
    {
        const char *name;
        QList<SummaryRow> rows;
        bool filter;
        QByteArray body;
    } cases[] = {
        {"OneMail", {{"Anna Becker", "Grüße aus Köln"}}, false,
         "Es...wurde...eine...e-mail...empfangen...;-)%0a%0a1.AnnaBecker-->GruesseausKoeln"},
        {"EmptyRowOfAnEmptyGrid", {}, false, "Es...wurde...eine...e-mail...empfangen...;-)%0a%0a1.-->"},
        {"TwoMails", {{"A", "x"}, {"B", "y"}}, false, "Es...wurden...2...e-mails...empfangen...;-)%0a%0a1.A-->x%0a2.B-->y"},
        // The unknown sender is left out of the list but still counted; an empty one passes.
        {"FilterLeavesOutUnknown", {{"Fremder", "x"}, {"Anna Becker", "y"}, {"", "z"}}, true,
         "Es...wurden...3...e-mails...empfangen...;-)%0a%0a2.AnnaBecker-->y%0a3.-->z"},
        // Cut to 25 characters before the blanks go.
        {"SubjectCut", {{"A", "Ein sehr langer Betreff mit vielen Worten"}}, false,
         "Es...wurde...eine...e-mail...empfangen...;-)%0a%0a1.A-->EinsehrlangerBetreffm"},
        // Outside text can neither end the parameter nor break the request line nor smuggle escapes.
        {"HostileSubject", {{"Eve&x=1#", "a\r\nGET / HTTP/1.0 %0a 100%"}}, false,
         "Es...wurde...eine...e-mail...empfangen...;-)%0a%0a1.Eve-x%3D1%23-->a%0D%0AGET%2FHTTP%2F1.0%250a100"},
    };
    // Bodies drop blanks, write umlauts as two letters, number rows from 1 and join sender and
    // subject with -->; with the filter on, a sender not in the list is left out but keeps its
    // number and count. A subject is cut to 25 characters before blanks go: the cut of "Ein sehr
    // langer Betreff mit vielen Worten" ends at "m", and in the hostile subject the 26th
    // character, the final %, is lost.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // In the hostile case & becomes -, while =, #, CR, LF, / and % are percent-escaped, so
        // outside text stays one query value on one request line.
        EXPECT_EQ(messageTarget(mailSummaryMessage(c.rows, c.filter, {QStringLiteral("Anna Becker")},
                                                   QStringLiteral("10")))
                      .toStdString(),
                  QByteArray(Prefix + c.body).toStdString());
    }
}

TEST(Reminder, BodyAndLabelOfTheExample)
{
    const QString text = QStringLiteral("Termin Ärztin & Büro");
    // In reminder bodies blanks become %20, & becomes - and umlauts two letters; in the second
    // call the newline and # are percent-escaped.
    EXPECT_EQ(messageTarget(reminderMessage(text, QStringLiteral("10"))).toStdString(),
              QByteArray(Prefix + "Outlook%20Meldet:%20Termin%20AErztin%20-%20Buero").toStdString());
    // The label is the text cut to 16 characters, here up to and including the blank after &,
    // followed by " ...".
    EXPECT_EQ(reminderLabel(text), QStringLiteral("Termin Ärztin &  ..."));
    EXPECT_EQ(messageTarget(reminderMessage(QStringLiteral("a\nb#c"), QStringLiteral("10"))).toStdString(),
              QByteArray(Prefix + "Outlook%20Meldet:%20a%0Ab%23c").toStdString());
}

// An inbox with an unread count; its events are raised by the test.
class CountingInbox final : public Outlook
{
public:
    bool isInstalled() const override { return true; }
    bool isRunning() const override { return running; }
    void connect() override { ++connects; }
    void displayInbox() override { ++displays; }
    int unreadItemCount() override { return unread; }
    std::unique_ptr<ContactFolder> openContacts() override { return nullptr; }
    int inboxItemCount() override { return 0; }
    // Single-item reads throw; the watcher tests take their rows from the view's mailRows instead.
    MailItem inboxItem(int) override { throw BoxvisorError(QStringLiteral("x")); }
    MailItem inboxItemById(const QString &) override { throw BoxvisorError(QStringLiteral("x")); }
    bool running = false;
    // unread 7 is the whole unread count that Exchange mode must show.
    int connects = 0, displays = 0, unread = 7;
};

struct WatchRig
{
    LiveSettings settings;
    CountingInbox inbox;
    ActivityLog log;
    QList<QByteArray> sent;
    int closes = 0, mailToGrids = 0;
    bool timerEnabled = false;
    bool failSend = false;
    QString unreadLabel, reminderLabel;
    QList<SummaryRow> rows{{"Anna", "Hallo"}};
    OutlookWatcher watcher;

    // The send function records each message target, or with failSend throws a TransferError like
    // an unreachable box; the close function only counts its calls.
    WatchRig()
        : watcher(settings, WatchDeps{[this] { return &inbox; },
                                      [this](const BoxMessage &m) {
                                          if (failSend)
                                              throw TransferError(QStringLiteral("Box nicht erreichbar"), 7);
                                          sent.append(messageTarget(m));
                                      },
                                      [this] { ++closes; },
                                      &log,
                                      {}})
    {
        // Both watches on and the time "10" used when building the expected targets.
        settings.update([](ConfigSettings &s) {
            s.EdtTime = QStringLiteral("10");
            s.chkWatchMail = true;
            s.chkWatchReminder = true;
        });
        WatchView v;
        v.setTimerMsgOutlookEnabled = [this](bool on) { timerEnabled = on; };
        v.mailToGrid = [this] { ++mailToGrids; };
        v.mailRows = [this] { return rows; };
        v.setUnreadMails = [this](const QString &t) { unreadLabel = t; };
        v.setReminder = [this](const QString &t) { reminderLabel = t; };
        watcher.setView(v);
    }
    // The log lines without their time stamps (the log's first line is its title).
    std::vector<std::string> logTexts() const
    {
        std::vector<std::string> out;
        // Each line ends with a stamp as long as the one timeStamp() returns, so that many
        // characters are cut from the end.
        const QString stamp = ActivityLog::timeStamp();
        for (QString l : log.lines().mid(1))
            out.push_back(l.left(l.size() - stamp.size()).toStdString());
        return out;
    }
};

TEST(OutlookWatcher, ConnectWiresTheEventsAndBurstsAreCounted)
{
    WatchRig rig;
    rig.watcher.ConectOutlook();
    EXPECT_EQ(rig.inbox.connects, 1);
    // ConectOutlook connects the inbox and sets its OnNewMail, so the test can fire that event as
    // the inbox would.
    ASSERT_TRUE(rig.inbox.OnNewMail);
    QList<int> counts; // as the change signal tells them
    QObject::connect(&rig.watcher, &OutlookWatcher::mailStateChanged,
                     [&counts](const MailState &state) { counts.append(state.newMailCount); });
    // Three events in a row are each counted, and the change signal carries the running count 1,
    // 2, 3.
    for (int i = 0; i < 3; ++i)
        rig.inbox.OnNewMail();
    EXPECT_EQ(rig.watcher.newMailCount(), 3);
    EXPECT_TRUE(rig.timerEnabled);

    // The timer tick turns the timer off, fills the grid, sends one summary, closes, sets the
    // label to the count 3 and resets the count to 0, which the signal reports last.
    rig.watcher.TimerMsgOutlookTimer();
    EXPECT_FALSE(rig.timerEnabled);
    EXPECT_EQ(rig.mailToGrids, 1);
    EXPECT_EQ(rig.sent.size(), 1);
    EXPECT_EQ(rig.closes, 1);
    EXPECT_EQ(rig.unreadLabel, QStringLiteral("3"));
    EXPECT_EQ(rig.watcher.newMailCount(), 0);
    EXPECT_EQ(counts, (QList<int>{1, 2, 3, 0}));
    // Without Exchange support the log says so, and the mail is read between the start and end
    // lines.
    EXPECT_EQ(rig.logTexts(), (std::vector<std::string>{"Start Procedure MsgOutlookTimer ... ", "Exchange Supprort Disabled...  ",
                                                        "Start Procedure ReadEMail ... ", "End Procedure MsgOutlookTimer ... "}));
}

TEST(OutlookWatcher, FailedReadsSuppressTheSummaryAndWatchMailOffSendsNothing)
{
    WatchRig rig;
    rig.watcher.setView([&] {
        WatchView v;
        // The view's grid fill marks the read as failed, which must keep the summary from being
        // sent; the flag is clear again after the tick.
        v.mailToGrid = [&rig] { rig.watcher.markMailReadFailed(); };
        return v;
    }());
    rig.watcher.TimerMsgOutlookTimer();
    EXPECT_TRUE(rig.sent.isEmpty());
    EXPECT_FALSE(rig.watcher.mailReadFailed());

    WatchRig off;
    // With mail watching off the tick sends nothing but still closes once.
    off.settings.set(&ConfigSettings::chkWatchMail, false);
    off.watcher.TimerMsgOutlookTimer();
    EXPECT_TRUE(off.sent.isEmpty());
    EXPECT_EQ(off.closes, 1);
}

TEST(OutlookWatcher, ExchangeModeUsesTheWholeUnreadCount)
{
    WatchRig rig;
    rig.settings.set(&ConfigSettings::XChangeSupport, true);
    // Exchange mode shows the inbox's whole unread count, 7, not the single counted new mail, and
    // still resets the count.
    rig.watcher.setNewMailCount(1);
    rig.watcher.TimerMsgOutlookTimer();
    EXPECT_EQ(rig.unreadLabel, QStringLiteral("7"));
    EXPECT_EQ(rig.logTexts().at(1), "Exchange Supprort Enabled...  ");
    EXPECT_EQ(rig.watcher.newMailCount(), 0);
}

// A message the box did not take: one log line naming the cause, and the check or the reminder
// goes on as if it had been sent.
TEST(OutlookWatcher, FailedMessagesAreLoggedAndTheHandlingGoesOn)
{
    WatchRig rig;
    rig.watcher.setNewMailCount(2);
    // Every send throws: the tick and the reminder must catch it, log one line each, and still
    // reset the count, set the label and close.
    rig.failSend = true;
    EXPECT_NO_THROW(rig.watcher.TimerMsgOutlookTimer());
    EXPECT_EQ(rig.watcher.newMailCount(), 0);
    EXPECT_EQ(rig.closes, 1);
    EXPECT_NO_THROW(rig.watcher.OutlookApplication1Reminder(QStringLiteral("Termin \u00c4rztin & B\u00fcro")));
    EXPECT_EQ(rig.reminderLabel, QStringLiteral("Termin \u00c4rztin &  ..."));
    EXPECT_EQ(rig.closes, 2);
    const auto texts = rig.logTexts();
    const std::vector<std::string> failures(
        {"TV Message not sent (Es...wurde...eine...e-mail...empfangen...;-)  1.Anna-->Hallo) ... Box nicht erreichbar  ",
         "TV Message not sent (Outlook Meldet: Termin \u00c4rztin - B\u00fcro) ... Box nicht erreichbar  "});
    std::vector<std::string> logged;
    // Only the failure lines are compared; each shows the message text as readable text rather
    // than as the escaped body, the summary's two line breaks as two blanks.
    std::copy_if(texts.begin(), texts.end(), std::back_inserter(logged),
                 [](const std::string &t) { return t.rfind("TV Message not sent", 0) == 0; });
    EXPECT_EQ(logged, failures);
    // The end of the timer procedure is still logged exactly once, despite the failed send.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "End Procedure MsgOutlookTimer ... "), 1);
}

TEST(OutlookWatcher, ReminderGoesOutOnlyWhenWatched)
{
    WatchRig rig;
    rig.watcher.OutlookApplication1Reminder(QStringLiteral("Termin Ärztin & Büro"));
    ASSERT_EQ(rig.sent.size(), 1);
    // The body carries the reminder with umlauts written as two letters and & as -.
    EXPECT_TRUE(rig.sent.at(0).endsWith("Outlook%20Meldet:%20Termin%20AErztin%20-%20Buero"));
    EXPECT_EQ(rig.reminderLabel, QStringLiteral("Termin Ärztin &  ..."));

    WatchRig off;
    off.settings.set(&ConfigSettings::chkWatchReminder, false);
    // With reminders off, neither a message nor a label is produced.
    off.watcher.OutlookApplication1Reminder(QStringLiteral("x"));
    EXPECT_TRUE(off.sent.isEmpty());
    EXPECT_TRUE(off.reminderLabel.isEmpty());
}

} // namespace
