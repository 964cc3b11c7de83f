#include "planner/xmltv_reader.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

#include "common/error.h"
#include "timers/channel_settings.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Reads digits of text from pos; -1 when any of them is not a digit.
int digits(QStringView text, qsizetype pos, qsizetype count)
{
    int value = 0;
    for (qsizetype i = pos; i < pos + count; ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// The text of the current element, child elements' text included; the reader stands on its end.
QString elementText(QXmlStreamReader &xml)
{
    return xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
}

void readChannel(QXmlStreamReader &xml, XmltvGuide &guide)
{
    XmltvChannel channel;
    channel.id = xml.attributes().value(u"id"_s).toString();
    while (xml.readNextStartElement()) {
        if (xml.name() == u"display-name"_s)
            channel.displayNames.append(elementText(xml));
        else
            xml.skipCurrentElement();
    }
    guide.channels.append(std::move(channel));
}

// <length units="minutes">90</length>; 0 when the number or the unit cannot be read.
qint64 readLength(QXmlStreamReader &xml)
{
    const QStringView units = xml.attributes().value(u"units"_s).trimmed();
    const qint64 factor = units == u"seconds"_s ? 1 : units == u"minutes"_s ? 60 : units == u"hours"_s ? 3600 : 0;
    bool ok = false;
    const qint64 value = elementText(xml).toLongLong(&ok);
    // More than a week is a broken file, not a programme.
    if (!ok || factor == 0 || value <= 0 || value > 7 * SecondsPerDay / factor)
        return 0;
    return value * factor;
}

void readProgramme(QXmlStreamReader &xml, XmltvGuide &guide)
{
    const QXmlStreamAttributes attributes = xml.attributes();
    XmltvProgramme programme;
    programme.channelId = attributes.value(u"channel"_s).toString();
    const QStringView startText = attributes.value(u"start"_s);
    programme.start = parseXmltvTime(startText);
    if (attributes.hasAttribute(u"stop"_s))
        programme.stop = parseXmltvTime(attributes.value(u"stop"_s));
    const qint64 line = xml.lineNumber();
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        // A programme may carry each text in several languages; the first one is shown.
        if (name == u"title"_s && programme.title.isEmpty())
            programme.title = elementText(xml);
        else if (name == u"sub-title"_s && programme.subTitle.isEmpty())
            programme.subTitle = elementText(xml);
        else if (name == u"desc"_s && programme.description.isEmpty())
            programme.description = elementText(xml);
        else if (name == u"length"_s)
            programme.lengthSeconds = readLength(xml);
        else
            xml.skipCurrentElement();
    }
    if (!programme.start.isValid()) {
        guide.problems.append(QStringLiteral("Zeile %1: Sendung \"%2\" hat keine lesbare Startzeit \"%3\"")
                                  .arg(line)
                                  .arg(programme.title, startText.toString()));
        return;
    }
    guide.programmes.append(std::move(programme));
}

// Zone abbreviations that grabbers write instead of an offset ("20010829000500 BST"), each
// standing for the one offset it names. Ambiguous ones (IST) are left out: a wrong guess would
// move every programme by hours.
std::optional<int> zoneNameOffset(QStringView name)
{
    struct Zone
    {
        const char *name;
        int minutes;
    };
    static constexpr Zone zones[] = {
        {"UTC", 0},     {"UT", 0},      {"GMT", 0},     {"Z", 0},       {"WET", 0},     {"WEST", 60},
        {"BST", 60},    {"CET", 60},    {"MET", 60},    {"CEST", 120},  {"MEST", 120},  {"EET", 120},
        {"EEST", 180},  {"MSK", 180},   {"EST", -300},  {"EDT", -240},  {"CST", -360},  {"CDT", -300},
        {"MST", -420},  {"MDT", -360},  {"PST", -480},  {"PDT", -420},  {"AKST", -540}, {"AKDT", -480},
        {"HST", -600},  {"AST", -240},  {"ADT", -180},  {"NST", -210},  {"NDT", -150},  {"AWST", 480},
        {"ACST", 570},  {"ACDT", 630},  {"AEST", 600},  {"AEDT", 660},  {"NZST", 720},  {"NZDT", 780},
        {"JST", 540},   {"KST", 540},   {"HKT", 480},   {"SGT", 480},   {"SAST", 120},
    };
    for (const Zone &zone : zones) {
        if (name.compare(QLatin1String(zone.name), Qt::CaseInsensitive) == 0)
            return zone.minutes * 60;
    }
    return std::nullopt;
}

} // namespace

QDateTime parseXmltvTime(QStringView text)
{
    text = text.trimmed();
    qsizetype length = 0;
    // ASCII digits only: another script's digits would read as -1 and make a year before Christ.
    while (length < text.size() && text[length] >= u'0' && text[length] <= u'9')
        ++length;
    // Year, month and day at least; then hours, minutes and seconds, each as a pair.
    if (length < 8 || length > 14 || length % 2 != 0)
        return {};
    int parts[6] = {0, 1, 1, 0, 0, 0};
    parts[0] = digits(text, 0, 4);
    for (qsizetype i = 4, part = 1; i < length; i += 2, ++part)
        parts[part] = digits(text, i, 2);
    const QDate date(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], parts[5]);
    if (!date.isValid() || !time.isValid())
        return {};

    const QStringView rest = text.mid(length).trimmed();
    int offsetSeconds = 0;
    if (rest.size() == 5 && (rest[0] == u'+' || rest[0] == u'-')) {
        const int hours = digits(rest, 1, 2);
        const int minutes = digits(rest, 3, 2);
        if (hours < 0 || minutes < 0 || hours > 14 || minutes > 59)
            return {};
        offsetSeconds = (hours * 3600 + minutes * 60) * (rest[0] == u'-' ? -1 : 1);
    } else if (!rest.isEmpty()) {
        const std::optional<int> named = zoneNameOffset(rest);
        if (!named)
            return {};
        offsetSeconds = *named;
    }
    return QDateTime(date, time, QTimeZone(offsetSeconds));
}

XmltvGuide readXmltv(QIODevice &device)
{
    XmltvGuide guide;
    QXmlStreamReader xml(&device);
    if (xml.readNextStartElement()) {
        if (xml.name() != u"tv"_s) {
            guide.problems.append(u"Die Datei ist keine XMLTV-Datei (erstes Element <%1>)."_s.arg(xml.name()));
            return guide;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() == u"channel"_s)
                readChannel(xml, guide);
            else if (xml.name() == u"programme"_s)
                readProgramme(xml, guide);
            else
                xml.skipCurrentElement();
        }
    }
    if (xml.hasError())
        guide.problems.append(QStringLiteral("Zeile %1, Spalte %2: %3 - der Rest der Datei fehlt")
                                  .arg(xml.lineNumber())
                                  .arg(xml.columnNumber())
                                  .arg(xml.errorString()));
    return guide;
}

XmltvGuide readXmltv(const QByteArray &data)
{
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readXmltv(buffer);
}

XmltvGuide readXmltvFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Die XMLTV-Datei %1 kann nicht geöffnet werden: %2")
                            .arg(path, file.errorString()));
    return readXmltv(file);
}

QList<XmltvColumn> matchXmltvChannels(const XmltvGuide &guide, const ChannelSettings &settings)
{
    QList<XmltvColumn> columns;
    for (const XmltvChannel &channel : guide.channels) {
        for (const QString &name : channel.displayNames) {
            if (const std::optional<QString> entry = settings.findByName(name)) {
                columns.append({channel.id, PlannerColumn{u' ' + name, entry->mid(25)}});
                break;
            }
        }
    }
    return columns;
}

QList<PlannerProgramme> xmltvProgrammesOfDay(const XmltvGuide &guide, const QList<XmltvColumn> &columns,
                                             QDate day, const QTimeZone &zone)
{
    QHash<QString, int> positions;
    for (qsizetype i = 0; i < columns.size(); ++i)
        positions.insert(columns.at(i).channelId, static_cast<int>(i));

    // Per column, the programmes in time order, for programmes that give no stop.
    QList<QList<const XmltvProgramme *>> byColumn(columns.size());
    for (const XmltvProgramme &programme : guide.programmes) {
        const auto found = positions.constFind(programme.channelId);
        if (found != positions.constEnd())
            byColumn[*found].append(&programme);
    }

    QList<PlannerProgramme> items;
    for (qsizetype column = 0; column < byColumn.size(); ++column) {
        QList<const XmltvProgramme *> &list = byColumn[column];
        std::stable_sort(list.begin(), list.end(),
                         [](const XmltvProgramme *a, const XmltvProgramme *b) { return a->start < b->start; });
        for (qsizetype i = 0; i < list.size(); ++i) {
            const XmltvProgramme &programme = *list.at(i);
            const QDateTime start = programme.start.toTimeZone(zone);
            if (start.date() != day)
                continue;
            QDateTime stop = programme.stop;
            if (!stop.isValid()) {
                if (i + 1 < list.size())
                    stop = list.at(i + 1)->start;
                else if (programme.lengthSeconds > 0)
                    stop = programme.start.addSecs(programme.lengthSeconds);
                else // nothing tells its end: shown to the end of its day rather than not at all
                    stop = QDateTime(day.addDays(1), QTime(0, 0), zone);
            }
            PlannerProgramme item;
            item.position = static_cast<int>(column);
            // The clock time, as the caption and the timer take it: on the day the clocks change,
            // seconds since midnight would put every later programme an hour off.
            item.startSeconds = start.time().msecsSinceStartOfDay() / 1000;
            // A stop years away is a broken file, not a programme; a week keeps the sums in range.
            const qint64 length = start.secsTo(stop);
            item.durationSeconds = static_cast<int>(std::clamp<qint64>(length, 0, 7 * SecondsPerDay));
            // A programme during which the clocks change ends at another offset than it starts.
            if (length == item.durationSeconds)
                item.clockChangeSeconds = stop.toTimeZone(zone).offsetFromUtc() - start.offsetFromUtc();
            item.title = programme.title;
            QStringList lines;
            if (!programme.subTitle.isEmpty())
                lines.append(programme.subTitle);
            if (!programme.description.isEmpty())
                lines.append(programme.description);
            item.description = lines.join(u'\n');
            items.append(std::move(item));
        }
    }
    return items;
}
