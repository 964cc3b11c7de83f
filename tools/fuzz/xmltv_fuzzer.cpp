// libFuzzer target: the XMLTV reader on arbitrary bytes, its channels matched against a small
// channel tree and the days of its first programmes laid out as the planner shows them.
// Checks that every item fits its day and column and that its end can be counted. The input's
// first line is also read as a time text on its own, and a time that reads must give back its
// digits and offset.

#include <cstddef>
#include <cstdint>
#include <limits>

#include <QSet>

#include "fuzz_check.h"
#include "planner/xmltv_reader.h"
#include "timers/channel_settings.h"

namespace {

void checkTime(const QString &text)
{
    const QDateTime time = parseXmltvTime(text);
    if (!time.isValid())
        return;
    const QString trimmed = text.trimmed();
    qsizetype digits = 0;
    while (digits < trimmed.size() && trimmed.at(digits) >= u'0' && trimmed.at(digits) <= u'9')
        ++digits;
    // Left-off hours, minutes and seconds read as zero.
    const QString written = time.toString(QStringLiteral("yyyyMMddHHmmss"));
    FUZZ_CHECK(written == trimmed.left(digits) + QString(14 - digits, u'0'));
    const QStringView rest = QStringView(trimmed).mid(digits).trimmed();
    int offset = 0;
    if (!rest.isEmpty())
        offset = (rest.mid(1, 2).toInt() * 3600 + rest.mid(3, 2).toInt() * 60) * (rest.at(0) == u'-' ? -1 : 1);
    FUZZ_CHECK(time.offsetFromUtc() == offset);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QTimeZone berlin("Europe/Berlin");
    static const ChannelSettings settings = [] {
        ChannelSettings s;
        s.bouquets = {{QStringLiteral("Favoriten"),
                       {QStringLiteral("2EE3:0441:0001:00C00000: Das Erste"),
                        QStringLiteral("2B66:0437:0001:00C00000: arte"),
                        QStringLiteral("2B5C:0437:0001:00C00000: ZDF")}}};
        return s;
    }();

    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    checkTime(QString::fromUtf8(bytes.left(bytes.indexOf('\n'))));

    const XmltvGuide guide = readXmltv(bytes);
    for (const XmltvProgramme &programme : guide.programmes)
        FUZZ_CHECK(programme.start.isValid());
    const QList<XmltvColumn> columns = matchXmltvChannels(guide, settings);

    // The day the planner opens on, and the days of the first few programmes.
    QSet<QDate> days{QDate(2003, 7, 5)};
    for (qsizetype i = 0; i < guide.programmes.size() && days.size() < 4; ++i)
        days.insert(guide.programmes.at(i).start.toTimeZone(berlin).date());
    volatile qsizetype sink = 0;
    for (const QDate &day : days) {
        for (const PlannerProgramme &item : xmltvProgrammesOfDay(guide, columns, day, berlin)) {
            FUZZ_CHECK(item.position >= 0 && item.position < columns.size());
            FUZZ_CHECK(item.startSeconds >= 0 && item.startSeconds < SecondsPerDay);
            FUZZ_CHECK(item.durationSeconds >= 0);
            FUZZ_CHECK(qint64(item.startSeconds) + item.durationSeconds <= std::numeric_limits<int>::max());
            sink = sink + item.text().size() + item.hint().size() + item.endOnDay();
        }
    }
    (void)sink;
    return 0;
}
