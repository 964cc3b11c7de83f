#pragma once

// What the download window shows about a transfer: file sizes, the average speed, and a
// progress position scaled so that files of any size fit the progress bar's int range.

#include <QElapsedTimer>
#include <QLocale>
#include <QString>

#include <exception>

// A size answer in megabytes, "1,5  MB" (decimal separator of locale, no grouping, general
// format). A refused size query (-1) reads as a sentence instead of a number.
QString sizeText(qint64 bytes, const QLocale &locale = QLocale());
// "0.00 KB/s" with the locale's decimal separator and no grouping.
QString speedText(double kilobytesPerSecond, const QLocale &locale = QLocale());
// The status bar's speed panel for a download or an upload.
QString averageSpeedText(double kilobytesPerSecond, bool upload, const QLocale &locale = QLocale());

// What the status bar's completion panel says once a transfer has ended: "Transfer complete."
// only without an error; "Transfer aborted." after Abort; else a short text of the error's kind
// (the error box shows the whole message).
QString transferOutcomeText(const std::exception *error);

// The progress bar counts in these steps, whatever the file size.
inline constexpr int ProgressSteps = 10000;
// done of total as 0..ProgressSteps; 0 while the total is unknown (0 or less).
int progressPosition(qint64 done, qint64 total);

// Times one transfer on the monotonic clock (the wall clock jumps with clock changes and the
// time of day wraps at midnight) and says when the window is due for a repaint. The speed is
// measured from the first byte to the last, in nanoseconds, so that a file that arrives within
// a millisecond still has one.
class TransferMeter
{
public:
    // Longest time between two updates of the window during a transfer. Progress reports come
    // far more often on a fast network; repainting each would slow the download.
    static constexpr qint64 UpdateIntervalMs = 100;

    // alreadyThere: bytes of the file present before this transfer (a continued download).
    void start(qint64 alreadyThere = 0);
    // Average kilobytes per second for done bytes so far (the whole file's, alreadyThere
    // included); keeps the last value while no new byte has come.
    double averageSpeed(qint64 done);
    double lastSpeed() const { return m_speed; }
    // True at the first report and then at most once per UpdateIntervalMs.
    bool updateDue();
    void stop() { m_speed = 0; }

private:
    QElapsedTimer m_clock;
    qint64 m_lastUpdateMs = -1;
    double m_speed = 0;
    qint64 m_alreadyThere = 0;
    qint64 m_firstDone = -1; // done at the report that brought the first byte
    qint64 m_firstNs = -1;   // and its time
};
