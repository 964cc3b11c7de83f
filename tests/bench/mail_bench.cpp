// The mail side against dovecot on loopback:
//  1. a mail check that lists many new unread mails (the mail window's MailToGrid plus the
//     summary text), cold (dovecot indexes the mails first) and warm;
//  2. the time from the server's notice of a new message (the IDLE socket becoming readable)
//     to the new-mail event on the user-interface thread, and from the delivery into the
//     maildir to that event (dovecot waits about half a second before it notifies);
//  3. the CPU time of the process while the mail watch (IDLE) and a calendar watch wait.
//
//   mail_bench [mails] [runs] [notices] [idle-seconds]      (defaults 1000 5 20 10)

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "common/activity_log.h"
#include "mailtimer/ui/frm_mail.h"
#include "settings/live_settings.h"
#include "outlook/mail_notifier.h"
#include "outlook/pim/ical_source.h"
#include "outlook/pim/imap_source.h"
#include "outlook/pim_outlook.h"
#include "support/dovecot.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts a steady-clock duration to fractional milliseconds.
double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Sums user and system CPU time of the whole process; seconds and microseconds are added
// separately and the microsecond part is scaled on its own, so a sum over one million is still
// correct.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The 5 ms tick wakes the WaitForMoreEvents wait even when nothing else happens, so the timeout is
// checked at least that often and may be overshot by about one tick; returns false on timeout.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs a nested event loop for the given time; with 0 the quit is queued behind the events already
// pending, so those are processed once.
void idle(int seconds)
{
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
}

// The vector is taken by value so sorting leaves the caller's data alone; for an even count the
// upper of the two middle values is reported as the median.
void print(const char *what, std::vector<double> values)
{
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    std::printf("  %-58s median %8.2f ms   min %8.2f   max %8.2f   (n=%zu)\n", what, values[values.size() / 2],
                values.front(), values.back(), values.size());
}

int argument(int argc, char **argv, int index, int fallback)
{
    // Every given argument is clamped to at least 1, so 0 or a non-numeric value becomes 1.
    return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
}

QByteArray mailNumber(int i)
{
    // Each mail differs only in the number within its subject and body, so every delivery is a
    // distinct new message with encoded header words to decode.
    return "From: =?ISO-8859-1?Q?J=FCrgen_M=FCller?= <jm@example.org>\r\nTo: test@example.org\r\n"
           "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_Nummer_" +
           QByteArray::number(i) + "?=\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nHallo " + QByteArray::number(i) +
           "\r\n";
}

} // namespace

int main(int argc, char **argv)
{
    // Unlike a caller-chosen platform, offscreen is forced here.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int mails = argument(argc, argv, 1, 1000);
    const int runs = argument(argc, argv, 2, 5);
    const int notices = argument(argc, argv, 3, 20);
    const int idleSeconds = argument(argc, argv, 4, 10);

    DovecotPeer peer;
    // All mails are delivered before the watch connects, so the first check finds them as new
    // unread mails.
    for (int i = 0; i < mails; ++i)
        peer.deliver(mailNumber(i));

    ActivityLog log;
    ImapMailSource *imap = nullptr;
    QTemporaryDir dir;
    const QString ics = dir.path() + QStringLiteral("/termine.ics");
    {
        // One alarm an hour ahead: the calendar watch has a timer armed but nothing to do.
        const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(3600);
        QFile f(ics);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // The event starts 900 s after the point an hour ahead and its alarm triggers 15 minutes
        // earlier, i.e. exactly at that point, so nothing fires during the benchmark.
        f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:1@bench\r\n"
                "DTSTAMP:20260101T000000Z\r\nDTSTART:" +
                at.addSecs(900).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1() +
                "\r\nSUMMARY:Termin\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:-PT15M\r\n"
                "END:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    }
    // The mail-source factory keeps a raw pointer to the source it creates in imap, while the
    // outlook holds the unique_ptr; the notice loop reads lastNotice through that pointer.
    PimOutlook outlook(PimSources{
        {},
        [&peer] {
            MailAccount a;
            a.server = peer.address();
            a.port = DovecotPeer::ImapsPort;
            a.user = DovecotPeer::user();
            a.caFile = peer.caFile();
            return a;
        },
        [&ics] {
            CalendarAccount c;
            c.location = ics;
            return c;
        },
        [&imap](const MailAccount &a) {
            auto source = std::make_unique<ImapMailSource>(a);
            imap = source.get();
            return source;
        },
        [](const CalendarAccount &c) { return std::make_unique<ICalendarSource>(c); },
        [](const MailAccount &, std::function<void(const QString &)> give) { give(DovecotPeer::password()); },
        [&log](const QString &line) { log.add(line); },
        {}, // the calendar file names no user
    });
    int events = 0;
    Clock::time_point lastEvent;
    // Counts new-mail events and stamps the last one; the notice loop compares the count against
    // its value before each delivery.
    outlook.OnNewMail = [&] {
        ++events;
        lastEvent = Clock::now();
    };
    outlook.connect();
    if (!waitUntil([&] { return outlook.isRunning(); }, 30000)) {
        std::fprintf(stderr, "the mail watch did not connect: %s\n", qPrintable(log.lines().join(QLatin1Char('\n'))));
        return 1;
    }

    int NewMailCount = 0;
    bool MailReadFailed = false;
    MailWindowDeps deps;
    deps.outlook = [&outlook] { return &outlook; };
    deps.newMailCount = [&NewMailCount] { return NewMailCount; };
    deps.mailReadFailed = [&MailReadFailed] { MailReadFailed = true; };
    deps.log = &log;
    const LiveSettings settings; // no command mails
    TFrmMail window(settings, deps);

    std::printf("Mail check of %d new unread mails (dovecot on loopback, TLS): MailToGrid + summary text\n", mails);
    std::vector<double> warm;
    // The loop runs runs + 1 times: run 0 is the cold check, the rest are warm, e.g. 1 cold and 5
    // warm checks with the default of 5.
    for (int run = 0; run <= runs; ++run) {
        NewMailCount = mails;
        const auto t0 = Clock::now();
        window.MailToGrid();
        // Building the summary message and its target is part of the timed section, as in a real
        // mail check.
        const QByteArray target =
            messageTarget(mailnotify::mailSummaryMessage(window.mailRows(), false, {}, QStringLiteral("10")));
        const double took = ms(Clock::now() - t0);
        if (window.mailRows().size() != mails || MailReadFailed || target.isEmpty()) {
            std::fprintf(stderr, "listed %lld of %d mails\n", qlonglong(window.mailRows().size()), mails);
            return 1;
        }
        if (run == 0)
            std::printf("  %-58s %8.2f ms\n", "first check (dovecot indexes the new mails)", took);
        else
            warm.push_back(took);
    }
    print("later checks", warm);
    std::vector<double> fetchOnly;
    for (int run = 0; run < runs; ++run) {
        const auto t0 = Clock::now();
        const int count = outlook.inboxItemCount();
        // The range covers the last mails items of the inbox, e.g. count 1000 and mails 1000 give
        // items 1 to 1000.
        const auto items = outlook.inboxItems(count - mails + 1, count);
        fetchOnly.push_back(ms(Clock::now() - t0));
        if (items.size() != mails)
            return 1;
    }
    print("of that: count and one batched FETCH with decoding", fetchOnly);
    std::printf("  mails marked read by the checks: %d\n\n", peer.seenCount());

    std::printf("New-message notice, %d mails delivered one at a time\n", notices);
    std::vector<double> ours, total;
    for (int i = 0; i < notices; ++i) {
        const int before = events;
        const auto delivered = Clock::now();
        // Mails numbered after the initial batch keep each delivery distinct from earlier ones.
        peer.deliver(mailNumber(mails + i));
        if (!waitUntil([&] { return events > before; }, 10000)) {
            std::fprintf(stderr, "no new-mail event for mail %d\n", i);
            return 1;
        }
        // The first figure starts at the moment the IMAP source saw the server's notice, the
        // second at the delivery into the maildir.
        ours.push_back(ms(lastEvent - imap->lastNotice()));
        total.push_back(ms(lastEvent - delivered));
        idle(0); // let the worker re-enter IDLE
        // A condition that is never true simply runs the event loop for 50 ms before the next
        // delivery; the false result is ignored.
        waitUntil([] { return false; }, 50);
    }
    print("server's notice -> new-mail event (ours)", ours);
    print("delivery -> new-mail event (dovecot's delay included)", total);
    std::printf("\n");

    std::printf("Idle: mail watch (IDLE) and calendar watch waiting for %d s\n", idleSeconds);
    const double cpu0 = cpuSeconds();
    idle(idleSeconds);
    const double cpu = cpuSeconds() - cpu0;
    std::printf("  CPU time of the whole process: %.4f s in %d s (%.3f %% of one core)\n", cpu, idleSeconds,
                cpu * 100.0 / idleSeconds);
    // The calendar source may be absent, so the pending alarms are printed only when there is one.
    if (outlook.calendarSource())
        std::printf("  calendar alarms pending: %lld\n", qlonglong(outlook.calendarSource()->pendingAlarms().size()));
    return 0;
}
