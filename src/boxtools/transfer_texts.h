#pragma once

// What the download window shows about a transfer: file sizes, the average speed, and a
// progress position scaled so that files of any size fit the progress bar's int range.

#include <QElapsedTimer>
#include <QLocale>
#include <QString>

// A size answer in megabytes, "1,5  MB" (decimal separator of locale, no grouping, general
// format). A refused size query (-1) reads as a sentence instead of a number.
QString sizeText(qint64 bytes, const QLocale &locale = QLocale());
// "0.00 KB/s" with the locale's decimal separator and no grouping.
QString speedText(double kilobytesPerSecond, const QLocale &locale = QLocale());
// The status bar's speed panel for a download or an upload.
QString averageSpeedText(double kilobytesPerSecond, bool upload, const QLocale &locale = QLocale());

// The progress bar counts in these steps, whatever the file size.
inline constexpr int ProgressSteps = 10000;
// done of total as 0..ProgressSteps; 0 while the total is unknown (0 or less).
int progressPosition(qint64 done, qint64 total);

// Times one transfer on the monotonic clock (the wall clock jumps with clock changes and the
// time of day wraps at midnight) and says when the window is due for a repaint.
class TransferMeter
{
public:
    // Longest time between two updates of the window during a transfer. Progress reports come
    // far more often on a fast network; repainting each would slow the download.
    static constexpr qint64 UpdateIntervalMs = 100;

    void start();
    // Average kilobytes per second for done bytes so far; keeps the last value while no time has
    // passed yet.
    double averageSpeed(qint64 done);
    double lastSpeed() const { return m_speed; }
    // True at the first report and then at most once per UpdateIntervalMs.
    bool updateDue();
    void stop() { m_speed = 0; }

private:
    QElapsedTimer m_clock;
    qint64 m_lastUpdateMs = -1;
    double m_speed = 0;
};
