#include "boxtools/transfer_texts.h"

namespace {
QLocale ungrouped(const QLocale &locale)
{
    QLocale copy = locale;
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
    return ungrouped(locale).toString(kilobytesPerSecond, 'f', 2) + QStringLiteral(" KB/s");
}

QString averageSpeedText(double kilobytesPerSecond, bool upload, const QLocale &locale)
{
    return (upload ? QStringLiteral("Average Uploade speed ") : QStringLiteral("Average Download speed ")) +
           speedText(kilobytesPerSecond, locale);
}

int progressPosition(qint64 done, qint64 total)
{
    if (total <= 0 || done <= 0)
        return 0;
    if (done >= total)
        return ProgressSteps;
    // done < total < 2^63: the quotient is below ProgressSteps; long double keeps the precision.
    return static_cast<int>(static_cast<long double>(done) * ProgressSteps / static_cast<long double>(total));
}

void TransferMeter::start()
{
    m_clock.start();
    m_lastUpdateMs = -1;
    m_speed = 0;
}

double TransferMeter::averageSpeed(qint64 done)
{
    const qint64 elapsedMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    if (elapsedMs > 0)
        m_speed = static_cast<double>(done) / 1024.0 / (static_cast<double>(elapsedMs) / 1000.0);
    return m_speed;
}

bool TransferMeter::updateDue()
{
    const qint64 now = m_clock.isValid() ? m_clock.elapsed() : 0;
    if (m_lastUpdateMs >= 0 && now - m_lastUpdateMs < UpdateIntervalMs)
        return false;
    m_lastUpdateMs = now;
    return true;
}
