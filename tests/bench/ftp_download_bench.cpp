// A recording download through the download window's own code path (a double-click on the
// file) from the simulated box's FTP server on loopback, beside curl fetching the same file
// from the same server into the same folder; then Abort during a download, and the longest
// gap between two paints of the window while a download runs. Needs root (the simulated box
// listens on port 21) and curl.
//
//   ftp_download_bench [MiB]     (default 1024)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "box/curl_box_client.h"
#include "settings/live_settings.h"
#include "widgets/error_box.h"
#include "boxtools/ui/frm_ftp.h"
#include "receiver/enigma1_receiver.h"
#include "support/simbox.h"

namespace {

// Sizes are computed in 64-bit, so the default of 1024 MiB (1 GiB) stays exact when multiplied out
// in main.
constexpr qint64 MiB = 1024 * 1024;
const QString FileName = QStringLiteral("bench.ts");

// Paint events of the window and its children, while armed.
class PaintClock final : public QObject
{
public:
    // Records paint times for one window while armed; main installs it as an application-wide
    // event filter so it sees the events of every object, and keeps only those of the window and
    // its descendants.
    explicit PaintClock(QWidget *window) : m_window(window) {}
    void arm()
    {
        // Each arm starts a fresh measurement: old times are dropped and the clock restarts, so
        // every recorded time counts from this call.
        m_times.clear();
        m_clock.start();
        m_armed = true;
    }
    void disarm() { m_armed = false; }
    // The longest gap between paints from arming to endMs, and where it began.
    qint64 longestGapMs(qint64 endMs, qint64 *at = nullptr) const
    {
        // The first gap is measured from 0, the moment of arming, so a delay before the first
        // paint also counts as a gap.
        qint64 longest = 0;
        qint64 last = 0;
        for (const qint64 t : m_times) {
            if (t - last > longest && at)
                *at = last;
            longest = std::max(longest, t - last);
            last = t;
        }
        // The stretch from the last paint to endMs counts as a gap too; with no paints at all the
        // result is endMs itself and *at stays untouched.
        if (endMs - last > longest && at)
            *at = last;
        return std::max(longest, endMs - last);
    }
    int paints() const { return static_cast<int>(m_times.size()); }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning false lets every event go on to its receiver, so the filter only observes and
        // never changes what the window paints.
        if (m_armed && event->type() == QEvent::Paint) {
            auto *w = qobject_cast<QWidget *>(watched);
            if (w && (w == m_window || m_window->isAncestorOf(w)))
                m_times.push_back(m_clock.elapsed());
        }
        return false;
    }

private:
    QWidget *m_window;
    QElapsedTimer m_clock;
    std::vector<qint64> m_times;
    bool m_armed = false;
};

// The file is a fixed 4 MiB block of pseudo-random bytes repeated: seed 7 makes the content the
// same on every run, and the last write is cut to fit, e.g. 10 MiB is written as 4 + 4 + 2 MiB.
void writeRecording(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray block(4 * MiB, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &c : block)
        c = static_cast<char>(generator.generate());
    for (qint64 done = 0; done < size; done += block.size())
        file.write(block.constData(), std::min<qint64>(block.size(), size - done));
}

// Returns 0 rather than dividing by zero when a transfer took under a millisecond; e.g. 1024 MiB
// in 2000 ms gives 512 MiB/s.
double mibPerSecond(qint64 bytes, qint64 ms)
{
    return ms > 0 ? static_cast<double>(bytes) / MiB / (static_cast<double>(ms) / 1000.0) : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    // An offscreen platform lets the window run without a display, while a value set by the caller
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Line buffering makes each result line appear as soon as it is printed, even when stdout is a
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A non-numeric argument reads as 0 through toLongLong.
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) * MiB;

    SimBox box;
    const QString remote = box.filePath(QStringLiteral("/hdd/movie/") + FileName);
    writeRecording(remote, size);
    // The lambda asks the simulated box for its address each time the client needs it.
    auto client = makeCurlBoxClient([&box] { return box.address(); });
    QTemporaryDir start;
    QTemporaryDir downloads(QDir::tempPath() + QStringLiteral("/ftpbench-XXXXXX"));
    const QString local = downloads.filePath(FileName);
    QStringList errors;
    // Messages the window would show are collected here instead of popping up; any entry after a
    // round makes that round fail.
    ScopedMessagePresenter presenter([&errors](QWidget *, MessageKind, const QString &text) { errors.append(text); });

    LiveSettings settings;
    // The window's download target is the same folder curl writes to, so both transfers produce
    // the file checked at local.
    settings.set(&ConfigSettings::BE1, downloads.path());
    Enigma1Receiver receiver(*client, nullptr, start.path());
    TFrmFtp window(receiver, settings, start.path());
    window.show();
    // The controls the user works with, found by their names.
    auto *const list = window.findChild<QTableWidget *>(QStringLiteral("SG1"));
    auto *const files = window.findChild<QListWidget *>(QStringLiteral("DirectoryListBox"));
    auto *const progress = window.findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
    auto *const abortButton = window.findChild<QPushButton *>(QStringLiteral("BtnAbort"));
    if (!list || !files || !progress || !abortButton)
        qFatal("the download window lacks a control");
    // The file name is placed in row 0, column 4 before the click; afterwards the directory list
    // must hold exactly one entry, which the later clicks on entry 0 rely on.
    list->setItem(0, 4, new QTableWidgetItem(FileName));
    window.SG1Click(0);
    if (files->count() != 1)
        qFatal("the box does not list %s", qPrintable(FileName));
    PaintClock paints(&window);
    app.installEventFilter(&paints);
    // Asks for a repaint of the progress bar every 10 ms, as an animation would: a gap between
    // paints is then time in which the window could not paint, not time in which nothing changed.
    QTimer ticker;
    ticker.setInterval(10);
    // The connection uses the window as its context object, so it ends when the window is
    // destroyed.
    QObject::connect(&ticker, &QTimer::timeout, &window, [progress] { progress->update(); });
    ticker.start();

    std::printf("file: %lld MiB on %s, loopback, FTP active mode, written to %s\n",
                static_cast<long long>(size / MiB), qPrintable(box.address()), qPrintable(downloads.path()));
    std::vector<double> ours;
    std::vector<double> theirs;
    qint64 longestGap = 0;
    int paintCount = 0;
    // Each of the three rounds runs the window and then curl on a freshly removed file, so neither
    // transfer can reuse or append to the other's result.
    for (int round = 0; round < 3; ++round) {
        QFile::remove(local);
        window.DirectoryListBoxClick(0); // the size query that precedes a double-click
        paints.arm();
        QElapsedTimer timer;
        timer.start();
        // The double-click returns only when the download action has ended, so the elapsed time is
        // the whole transfer; paints recorded meanwhile come from event processing inside that
        // call.
        window.DirectoryListBoxDblClick(0);
        const qint64 ms = timer.elapsed();
        paints.disarm();
        qint64 gapAt = 0;
        // The paint clock was armed just before the timer started, so the download time serves as
        // the end of the last gap.
        const qint64 gap = paints.longestGapMs(ms, &gapAt);
        longestGap = std::max(longestGap, gap);
        paintCount += paints.paints();
        if (!errors.isEmpty() || QFileInfo(local).size() != size)
            qFatal("window download failed: %s", qPrintable(errors.join(QLatin1Char('\n'))));
        ours.push_back(mibPerSecond(size, ms));
        std::printf("window  round %d: %7lld ms  %8.1f MiB/s  (%d paints, longest gap %lld ms from %lld ms on)\n",
                    round + 1, static_cast<long long>(ms), ours.back(), paints.paints(), static_cast<long long>(gap),
                    static_cast<long long>(gapAt));

        QFile::remove(local);
        QProcess curl;
        timer.restart();
        // With --ftp-port - curl uses active mode on the control connection's address, and
        // --disable-eprt makes it send PORT rather than EPRT; -s -S keeps it quiet except for
        // errors.
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("--ftp-port"),
                                            QStringLiteral("-"), QStringLiteral("--disable-eprt"),
                                            QStringLiteral("-o"), local,
                                            QStringLiteral("ftp://root:qtvplazo@%1/hdd/movie/%2")
                                                .arg(box.address(), FileName)});
        // A timeout of -1 waits for curl however long the transfer takes.
        curl.waitForFinished(-1);
        const qint64 curlMs = timer.elapsed();
        if (curl.exitCode() != 0 || QFileInfo(local).size() != size)
            qFatal("curl failed: %s", curl.readAllStandardError().constData());
        theirs.push_back(mibPerSecond(size, curlMs));
        std::printf("curl    round %d: %7lld ms  %8.1f MiB/s\n", round + 1, static_cast<long long>(curlMs), theirs.back());
    }
    const double bestOurs = *std::max_element(ours.begin(), ours.end());
    const double bestTheirs = *std::max_element(theirs.begin(), theirs.end());
    // After sorting, index size / 2 is the median; with three rounds that is element 1.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::printf("throughput ratio window / curl: best %.3f, median %.3f\n", bestOurs / bestTheirs,
                ours[ours.size() / 2] / theirs[theirs.size() / 2]);
    std::printf("longest gap between paints during the window's downloads: %lld ms (%d paints)\n",
                static_cast<long long>(longestGap), paintCount);

    // Abort half a second into a download: from the click to the end of the download action.
    QFile::remove(local);
    // A partial file left by an earlier run is removed so each Abort round starts without one.
    QFile::remove(local + QStringLiteral(".part"));
    std::vector<qint64> latencies;
    for (int round = 0; round < 5; ++round) {
        QFile::remove(local + QStringLiteral(".part"));
        errors.clear();
        QElapsedTimer sinceAbort;
        // The timer can fire only while DirectoryListBoxDblClick processes events; if it never
        // fires, sinceAbort stays invalid and the latency is recorded as -1.
        QTimer::singleShot(500, &window, [&] {
            sinceAbort.start();
            abortButton->click();
        });
        window.DirectoryListBoxDblClick(0);
        const qint64 latency = sinceAbort.isValid() ? sinceAbort.elapsed() : -1;
        // An aborted download is expected to report through the message presenter; an empty list
        // means the transfer finished within the half second.
        if (errors.isEmpty())
            qFatal("the download ended before Abort; use a larger file");
        latencies.push_back(latency);
    }
    std::sort(latencies.begin(), latencies.end());
    // With five sorted runs, element 2 is the median.
    std::printf("Abort to the end of the download (5 runs): min %lld ms, median %lld ms, max %lld ms\n",
                static_cast<long long>(latencies.front()), static_cast<long long>(latencies[2]),
                static_cast<long long>(latencies.back()));
    QFile::remove(local + QStringLiteral(".part"));
    return 0;
}
