/*
 * Formats sizes, speeds, progress and transfer outcomes for the download window. TransferMeter
 * holds one transfer's timing: start() resets it, averageSpeed() is fed the byte count of each
 * progress report, and updateDue() limits repaints to one per UpdateIntervalMs.
 */
#include "boxtools/transfer_texts.h"

#include "common/error.h"

namespace {
QLocale ungrouped(const QLocale &locale)
{
    QLocale copy = locale;
    // Without grouping, 1234.5 reads "1234,50" in a German locale rather than "1.234,50".
    copy.setNumberOptions(QLocale::OmitGroupSeparator);
    return copy;
}
} // namespace

QString sizeText(qint64 bytes, const QLocale &locale)
{
    if (bytes < 0)
        return QStringLiteral("Größe unbekannt");
    // Fifteen significant digits, trailing zeros dropped: 1500000 reads "1.5", 1000000 "1".
    return ungrouped(locale).toString(static_cast<double>(bytes) / 1e6, 'g', 15) + QStringLiteral("  MB");
}

QString speedText(double kilobytesPerSecond, const QLocale &locale)
{
    // Always two decimals: 12.5 reads "12.50" in an English locale.
    return ungrouped(locale).toString(kilobytesPerSecond, 'f', 2) + QStringLiteral(" KB/s");
}

QString averageSpeedText(double kilobytesPerSecond, bool upload, const QLocale &locale)
{
    return (upload ? QStringLiteral("Average Uploade speed ") : QStringLiteral("Average Download speed ")) +
           speedText(kilobytesPerSecond, locale);
}

int progressPosition(qint64 done, qint64 total)
{
    // Done 2500 of 10000 gives 2500; done 1 of 3000000000000 gives 0.
    if (total <= 0 || done <= 0)
        return 0;
    if (done >= total)
        return ProgressSteps;
    // done < total < 2^63: the quotient is below ProgressSteps; long double keeps the precision.
    return static_cast<int>(static_cast<long double>(done) * ProgressSteps / static_cast<long double>(total));
}

QString transferOutcomeText(const std::exception *error)
{
    if (!error)
        return QStringLiteral("Transfer complete.");
    // Matched by dynamic type in this order; any other exception reads "Transfer failed.".
    if (dynamic_cast<const CancelledError *>(error))
        return QStringLiteral("Transfer aborted.");
    if (dynamic_cast<const LoginRefusedError *>(error))
        return QStringLiteral("Transfer failed: login refused.");
    if (dynamic_cast<const RemoteFileMissingError *>(error))
        return QStringLiteral("Transfer failed: file not on the box.");
    if (dynamic_cast<const FileError *>(error))
        return QStringLiteral("Transfer failed: local file error.");
    return QStringLiteral("Transfer failed.");
}

void TransferMeter::start(qint64 alreadyThere)
{
    m_clock.start();
    // -1 makes the first updateDue() after start return true.
    m_lastUpdateMs = -1;
    m_speed = 0;
    m_alreadyThere = alreadyThere;
    m_firstDone = -1;
    m_firstNs = -1;
}

double TransferMeter::averageSpeed(qint64 done)
{
    // Before start() the clock is invalid, and until done passes alreadyThere no byte of this
    // transfer has come, so the last speed stands.
    if (!m_clock.isValid() || done <= m_alreadyThere)
        return m_speed;
    const qint64 now = m_clock.nsecsElapsed();
    if (m_firstNs < 0) {
        m_firstNs = now;
        m_firstDone = done;
    }
    // From the first byte to the last; a file that came in one piece is timed from the start.
    const bool spread = done > m_firstDone && now > m_firstNs;
    const qint64 bytes = spread ? done - m_firstDone : done - m_alreadyThere;
    // First report 4096 bytes at 2 ms, not spread: 4 KB over 0.002 s gives 2000 KB/s. Later
    // 1052672 at 1002 ms: 1024 KB over 1 s gives 1024 KB/s.
    const qint64 nanoseconds = spread ? now - m_firstNs : now;
    if (nanoseconds > 0)
        m_speed = static_cast<double>(bytes) / 1024.0 / (static_cast<double>(nanoseconds) / 1e9);
    return m_speed;
}

bool TransferMeter::updateDue()
{
    const qint64 now = m_clock.isValid() ? m_clock.elapsed() : 0;
    // Last update at 50 ms: now 120 gives false (70 < 100), now 150 gives true and becomes the new
    // mark.
    if (m_lastUpdateMs >= 0 && now - m_lastUpdateMs < UpdateIntervalMs)
        return false;
    m_lastUpdateMs = now;
    return true;
}
