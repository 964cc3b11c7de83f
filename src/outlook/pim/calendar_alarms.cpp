#include "outlook/pim/calendar_alarms.h"

#include "common/error.h"

#include <libical/ical.h>

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Enough for any real reminder; a REPEAT beyond it only multiplies announcements.
constexpr int MaxRepeats = 100;
// Occurrences of one item in one expansion; more is a hostile or broken rule, and libical
// cannot be stopped midway, so such an item is dropped after its first expansion.
constexpr int MaxOccurrences = 5000;
// Floating times are expanded by libical as if they were UTC; the real offset lies within this.
constexpr qint64 WallClockSlack = 26 * 3600;

struct AlarmRule
{
    std::optional<qint64> absolute; // UTC
    qint64 offset = 0;              // seconds from the start, or from the end when relatedEnd
    bool relatedEnd = false;
    int repeat = 0;
    qint64 repeatInterval = 0;
};

struct Item
{
    icalcomponent *comp = nullptr;
    QString summary;
    QString uid;
    bool isTask = false;
    bool hasBase = false;                 // a start (or a task's due time) to relate alarms to
    std::optional<QTimeZone> wallZone;    // set when libical sees the time as floating
    std::optional<qint64> recurrenceId;   // UTC start of the occurrence this item replaces
    qint64 duration = 0;
    std::vector<AlarmRule> alarms;
    bool cancelled = false;
    mutable bool dropped = false;
    int order = 0;
};

QString text(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

qint64 toUtc(const icaltimetype &t)
{
    return qint64(icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone()));
}

// libical's seconds for a floating time are its wall-clock fields read as UTC.
qint64 wallToUtc(qint64 wallSeconds, const QTimeZone &zone)
{
    const QDateTime wall = QDateTime::fromSecsSinceEpoch(wallSeconds, Qt::UTC);
    return QDateTime(wall.date(), wall.time(), zone).toSecsSinceEpoch();
}

bool isFloating(const icaltimetype &t)
{
    return !icaltime_is_null_time(t) && !t.zone && !icaltime_is_utc(t);
}

// The system's zone for a TZID libical could not resolve: the name itself, its Windows name's
// usual zone, or the "Area/City" tail of a vendor-prefixed name ("/mozilla.org/.../Europe/Berlin").
std::optional<QTimeZone> systemZone(const QString &tzid)
{
    QList<QByteArray> candidates{tzid.trimmed().toUtf8()};
    candidates.append(QTimeZone::windowsIdToDefaultIanaId(tzid.trimmed().toUtf8()));
    const QStringList parts = tzid.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype n = 2; n <= 3 && n <= parts.size(); ++n)
        candidates.append(parts.mid(parts.size() - n).join(QLatin1Char('/')).toUtf8());
    for (const QByteArray &id : candidates) {
        if (!id.isEmpty() && QTimeZone::isTimeZoneIdAvailable(id))
            return QTimeZone(id);
    }
    return std::nullopt;
}

QString tzidOf(icalproperty *prop)
{
    if (!prop)
        return {};
    icalparameter *p = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
    return p ? text(icalparameter_get_tzid(p)) : QString();
}

bool isTooFrequent(icalcomponent *comp)
{
    for (icalproperty *p = icalcomponent_get_first_property(comp, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(comp, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype r = icalproperty_get_rrule(p);
        if (r.freq == ICAL_SECONDLY_RECURRENCE || r.freq == ICAL_MINUTELY_RECURRENCE)
            return true;
    }
    return false;
}

struct Occurrences
{
    const Item *item;
    std::vector<qint64> starts; // UTC
    int seen = 0;
};

void collect(icalcomponent *, icaltime_span *span, void *data)
{
    auto *o = static_cast<Occurrences *>(data);
    if (++o->seen > MaxOccurrences)
        return;
    const qint64 start = o->item->wallZone ? wallToUtc(span->start, *o->item->wallZone) : qint64(span->start);
    o->starts.push_back(start);
}

} // namespace

struct CalendarAlarms::Data
{
    icalcomponent *root = nullptr;
    std::vector<Item> items;
    QHash<QString, QSet<qint64>> moved; // uid -> starts of replaced occurrences
    mutable QStringList problems;

    ~Data()
    {
        if (root)
            icalcomponent_free(root);
    }

    QString describe(const Item &item) const
    {
        return QStringLiteral("%1 \"%2\"").arg(item.isTask ? QStringLiteral("Die Aufgabe") : QStringLiteral("Der Termin"),
                                                 item.summary);
    }

    void read(icalcomponent *calendar)
    {
        for (icalcomponent *c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
            const icalcomponent_kind kind = icalcomponent_isa(c);
            if (kind == ICAL_VEVENT_COMPONENT || kind == ICAL_VTODO_COMPONENT)
                readItem(c, kind == ICAL_VTODO_COMPONENT);
        }
    }

    void readItem(icalcomponent *c, bool isTask)
    {
        Item item;
        item.comp = c;
        item.isTask = isTask;
        item.order = int(items.size());
        item.summary = text(icalcomponent_get_summary(c)).simplified();
        item.uid = text(icalcomponent_get_uid(c));

        const icalproperty_status status = icalcomponent_get_status(c);
        item.cancelled = status == ICAL_STATUS_CANCELLED ||
                         (isTask && (status == ICAL_STATUS_COMPLETED ||
                                     icalcomponent_get_first_property(c, ICAL_COMPLETED_PROPERTY)));

        icalproperty *startProp = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
        icaltimetype start = icalcomponent_get_dtstart(c);
        icaltimetype end = isTask ? icalcomponent_get_due(c) : icalcomponent_get_dtend(c);
        if (isTask && icaltime_is_null_time(start)) {
            // A task with only a due time: libical expands it at that time; alarms relate to it.
            startProp = icalcomponent_get_first_property(c, ICAL_DUE_PROPERTY);
            start = end;
        }
        item.hasBase = !icaltime_is_null_time(start);

        for (icalcomponent *a = icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT); a;
             a = icalcomponent_get_next_component(c, ICAL_VALARM_COMPONENT))
            readAlarm(a, item);
        if (item.alarms.empty() && !icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
            return;

        bool placeable = true;
        if (item.hasBase && isFloating(start)) {
            const QString tzid = tzidOf(startProp);
            if (tzid.isEmpty()) {
                // Floating time and all-day dates mean the wall clock wherever the user is.
                item.wallZone = QTimeZone::systemTimeZone();
            } else if (std::optional<QTimeZone> zone = systemZone(tzid)) {
                item.wallZone = *zone;
            } else {
                placeable = false;
                problems.append(QStringLiteral("%1 hat die unbekannte Zeitzone \"%2\"; seine Erinnerungen entfallen.")
                                    .arg(describe(item), tzid));
            }
        }
        if (item.hasBase && !icaltime_is_null_time(end)) {
            // Both ends are read alike (floating fields, or real UTC), so the difference is the length.
            item.duration = std::max<qint64>(0, toUtc(end) - toUtc(start));
        } else if (item.hasBase) {
            const icaldurationtype d = icalcomponent_get_duration(c);
            if (!icaldurationtype_is_null_duration(d) && !icaldurationtype_is_bad_duration(d))
                item.duration = std::max(0, icaldurationtype_as_int(d));
        }
        if (!placeable) {
            // Only alarms at a fixed UTC time stay meaningful.
            item.hasBase = false;
            std::erase_if(item.alarms, [](const AlarmRule &r) { return !r.absolute; });
        }

        if (icalproperty *rid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
            const icaltimetype t = icalcomponent_get_recurrenceid(c);
            if (!icaltime_is_null_time(t)) {
                std::optional<qint64> at;
                if (!isFloating(t))
                    at = toUtc(t);
                else if (const QString tzid = tzidOf(rid); tzid.isEmpty())
                    at = wallToUtc(toUtc(t), QTimeZone::systemTimeZone());
                else if (std::optional<QTimeZone> zone = systemZone(tzid))
                    at = wallToUtc(toUtc(t), *zone);
                if (at && !item.uid.isEmpty()) {
                    item.recurrenceId = at;
                    moved[item.uid].insert(*at);
                }
            }
        }
        if (item.hasBase && isTooFrequent(c)) {
            problems.append(QStringLiteral("%1 wiederholt sich öfter als stündlich; seine Erinnerungen entfallen.")
                                .arg(describe(item)));
            item.hasBase = false;
            std::erase_if(item.alarms, [](const AlarmRule &r) { return !r.absolute; });
        }
        if (!item.alarms.empty())
            items.push_back(std::move(item));
    }

    void readAlarm(icalcomponent *a, Item &item)
    {
        icalproperty *trigger = icalcomponent_get_first_property(a, ICAL_TRIGGER_PROPERTY);
        if (!trigger)
            return;
        const icaltriggertype t = icalproperty_get_trigger(trigger);
        AlarmRule rule;
        if (!icaltime_is_null_time(t.time)) {
            // Absolute triggers are UTC by definition; a floating one is read as local time.
            rule.absolute = isFloating(t.time) ? wallToUtc(toUtc(t.time), QTimeZone::systemTimeZone()) : toUtc(t.time);
        } else {
            if (icaldurationtype_is_bad_duration(t.duration))
                return;
            rule.offset = icaldurationtype_as_int(t.duration);
            icalparameter *related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
            rule.relatedEnd = related && icalparameter_get_related(related) == ICAL_RELATED_END;
        }
        if (icalproperty *repeat = icalcomponent_get_first_property(a, ICAL_REPEAT_PROPERTY)) {
            icalproperty *interval = icalcomponent_get_first_property(a, ICAL_DURATION_PROPERTY);
            const int step = interval ? icaldurationtype_as_int(icalproperty_get_duration(interval)) : 0;
            if (step > 0) {
                rule.repeat = std::clamp(icalproperty_get_repeat(repeat), 0, MaxRepeats);
                rule.repeatInterval = step;
            }
        }
        item.alarms.push_back(rule);
    }

    // Adds the alarm times of one rule at a base time, with its repetitions.
    static void add(const AlarmRule &rule, qint64 base, const Item &item, qint64 from, qint64 to,
                    std::vector<std::pair<CalendarAlarm, int>> &out)
    {
        for (int k = 0; k <= rule.repeat; ++k) {
            const qint64 at = base + k * rule.repeatInterval;
            if (at >= from && at <= to)
                out.push_back({CalendarAlarm{at, item.summary}, item.order});
        }
    }

    void expand(const Item &item, qint64 from, qint64 to, std::vector<std::pair<CalendarAlarm, int>> &out) const
    {
        for (const AlarmRule &rule : item.alarms) {
            if (rule.absolute)
                add(rule, *rule.absolute, item, from, to, out);
        }
        if (!item.hasBase || item.dropped)
            return;
        // Occurrences whose alarms can fall into [from, to].
        qint64 earliest = 0;
        qint64 latest = 0;
        bool any = false;
        for (const AlarmRule &rule : item.alarms) {
            if (rule.absolute)
                continue;
            const qint64 rel = rule.offset + (rule.relatedEnd ? item.duration : 0);
            const qint64 relLast = rel + rule.repeat * rule.repeatInterval;
            earliest = any ? std::min(earliest, rel) : rel;
            latest = any ? std::max(latest, relLast) : relLast;
            any = true;
        }
        if (!any)
            return;
        // libical keeps occurrences that overlap the window, which an event of no length at its
        // very edge does not: one second more on either side.
        const qint64 slack = (item.wallZone ? WallClockSlack : 0) + 1;
        const qint64 windowStart = from - latest - slack;
        const qint64 windowEnd = to - earliest + slack;
        if (windowEnd < windowStart)
            return;

        Occurrences o{&item, {}, 0};
        icaltimezone *utc = icaltimezone_get_utc_timezone();
        icalcomponent_foreach_recurrence(item.comp, icaltime_from_timet_with_zone(time_t(windowStart), 0, utc),
                                         icaltime_from_timet_with_zone(time_t(windowEnd), 0, utc), collect, &o);
        if (o.seen > MaxOccurrences) {
            item.dropped = true;
            problems.append(QStringLiteral("%1 hat zu viele Wiederholungen; seine Erinnerungen entfallen.").arg(describe(item)));
            return;
        }
        const auto movedHere = item.recurrenceId || item.uid.isEmpty() ? QSet<qint64>() : moved.value(item.uid);
        for (const qint64 start : o.starts) {
            if (movedHere.contains(start))
                continue;
            for (const AlarmRule &rule : item.alarms) {
                if (rule.absolute)
                    continue;
                add(rule, start + rule.offset + (rule.relatedEnd ? item.duration : 0), item, from, to, out);
            }
        }
    }
};

CalendarAlarms::CalendarAlarms(const QByteArray &ics) : d(std::make_unique<Data>())
{
    icalerror_set_errors_are_fatal(0);
    d->root = icalparser_parse_string(ics.constData());
    if (!d->root)
        throw ParseError(QStringLiteral("Der Text enthält keinen Kalender (BEGIN:VCALENDAR fehlt)."));
    const icalcomponent_kind kind = icalcomponent_isa(d->root);
    if (kind == ICAL_VCALENDAR_COMPONENT) {
        d->read(d->root);
    } else if (kind == ICAL_XROOT_COMPONENT) {
        for (icalcomponent *c = icalcomponent_get_first_component(d->root, ICAL_VCALENDAR_COMPONENT); c;
             c = icalcomponent_get_next_component(d->root, ICAL_VCALENDAR_COMPONENT))
            d->read(c);
    } else {
        throw ParseError(QStringLiteral("Der Text enthält keinen Kalender (BEGIN:VCALENDAR fehlt)."));
    }
    // Cancelled items only served to mark their occurrence as moved away.
    std::erase_if(d->items, [](const Item &i) { return i.cancelled; });
}

CalendarAlarms::~CalendarAlarms() = default;

QList<CalendarAlarm> CalendarAlarms::between(qint64 from, qint64 to) const
{
    std::vector<std::pair<CalendarAlarm, int>> found;
    for (const Item &item : d->items)
        d->expand(item, from, to, found);
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        return a.first.at != b.first.at ? a.first.at < b.first.at : a.second < b.second;
    });
    // An absolute trigger or two identical rules give the same alarm once.
    found.erase(std::unique(found.begin(), found.end(),
                            [](const auto &a, const auto &b) { return a.first == b.first && a.second == b.second; }),
                found.end());
    QList<CalendarAlarm> alarms;
    alarms.reserve(qsizetype(found.size()));
    for (auto &f : found)
        alarms.append(std::move(f.first));
    return alarms;
}

QStringList CalendarAlarms::problems() const
{
    return d->problems;
}

int CalendarAlarms::itemsWithAlarms() const
{
    return int(d->items.size());
}
