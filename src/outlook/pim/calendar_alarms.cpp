#include "outlook/pim/calendar_alarms.h"

#include "common/control_chars.h"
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
// Occurrences of one item in one expansion; more is a hostile or broken rule, and such an item
// is dropped after its first expansion.
constexpr int MaxOccurrences = 5000;
// Steps one item may take in one expansion: a daily rule counted (COUNT) from a century back
// fits, a rule that is dense all the way does not and is dropped like the one above.
constexpr qint64 MaxStepsPerItem = 100'000;
// The clock and the stop flag are looked at once in so many steps.
constexpr qint64 StepsPerCheck = 256;
// Items named in a problem line before the rest is only counted.
constexpr qsizetype NamesShown = 5;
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

int listSize(const short *list, int capacity)
{
    int n = 0;
    while (n < capacity && list[n] != ICAL_RECURRENCE_ARRAY_MAX)
        ++n;
    return n;
}

// More than one occurrence an hour, taken over a day, is a ticker and not an appointment. Lists
// of hours, minutes and seconds multiply a daily (or rarer) rule's times within its days.
bool isTooFrequent(icalcomponent *comp)
{
    for (icalproperty *p = icalcomponent_get_first_property(comp, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(comp, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype r = icalproperty_get_rrule(p);
        if (r.freq == ICAL_SECONDLY_RECURRENCE || r.freq == ICAL_MINUTELY_RECURRENCE)
            return true;
        const int hours = listSize(r.by_hour, ICAL_BY_HOUR_SIZE);
        const int minutes = listSize(r.by_minute, ICAL_BY_MINUTE_SIZE);
        const int seconds = listSize(r.by_second, ICAL_BY_SECOND_SIZE);
        qint64 perDay = std::max(hours, 1);
        if (r.freq == ICAL_HOURLY_RECURRENCE) {
            const int interval = std::max<int>(1, r.interval);
            const int steps = (24 + interval - 1) / interval;
            perDay = hours > 0 ? std::min(hours, steps) : steps;
        }
        perDay *= qint64(std::max(minutes, 1)) * std::max(seconds, 1);
        if (perDay > 24)
            return true;
    }
    return false;
}

// The work of one expansion, against its limits.
struct Budget
{
    enum class Stop { No, Steps, Time, Abort };

    const ExpansionLimits &limits;
    qint64 steps = 0;
    Stop stop = Stop::No;

    // Counts one step; false once a limit is reached.
    bool step()
    {
        if (stop != Stop::No)
            return false;
        ++steps;
        if (steps > limits.maxSteps) {
            stop = Stop::Steps;
        } else if (steps % StepsPerCheck == 1) {
            if (limits.abort && limits.abort->load(std::memory_order_relaxed))
                stop = Stop::Abort;
            else if (limits.deadline && std::chrono::steady_clock::now() >= *limits.deadline)
                stop = Stop::Time;
        }
        return stop == Stop::No;
    }
};

enum class Walk { Done, TooMany, Cut };

icaltimetype utcTime(qint64 seconds)
{
    return icaltime_from_timet_with_zone(time_t(seconds), 0, icaltimezone_get_utc_timezone());
}

// The wall-clock fields of a time in its own zone, read as if they were UTC; libical steps
// hours, days and weeks on these fields.
qint64 fieldSeconds(const icaltimetype &t)
{
    return qint64(icaltime_as_timet(t));
}

// Where to begin the walk of a rule without COUNT so that it reaches lo quickly. An hourly rule
// begins a whole number of its steps after DTSTART: libical's own jump to a later start lands on
// the hour of that start instead, so that an every-5-hours reminder moved by whole hours with
// the window it was asked for. Other rules jump as libical does.
icalrecur_iterator *startedIterator(const icalrecurrencetype &rule, const icaltimetype &dtstart, qint64 lo)
{
    if (rule.count != 0)
        return icalrecur_iterator_new(rule, dtstart);
    if (rule.freq != ICAL_HOURLY_RECURRENCE) {
        icalrecur_iterator *it = icalrecur_iterator_new(rule, dtstart);
        // A day early, so that nothing at lo itself is stepped over.
        if (it && lo - 86400 > toUtc(dtstart))
            icalrecur_iterator_set_start(it, utcTime(lo - 86400));
        return it;
    }
    const qint64 step = qint64(std::max<int>(1, rule.interval)) * 3600;
    const bool zoned = dtstart.zone && !icaltime_is_utc(dtstart);
    const qint64 loFields =
        zoned ? fieldSeconds(icaltime_convert_to_zone(utcTime(lo), const_cast<icaltimezone *>(dtstart.zone))) : lo;
    // One step more than needed before lo, against a clock change between the two.
    const qint64 skipped = (loFields - fieldSeconds(dtstart)) / step - 1;
    icaltimetype first = dtstart;
    if (skipped > 0) {
        const qint64 seconds = skipped * step;
        icaltime_adjust(&first, int(seconds / 86400), int(seconds % 86400 / 3600), 0, 0);
    }
    return icalrecur_iterator_new(rule, first);
}

// The starts (libical's seconds: UTC, or the wall clock of a floating item) of the item's
// occurrences from lo to hi, found as libical finds them: DTSTART alone without a rule, else
// what the rules give, and the RDATEs; EXDATEs and EXRULEs taken out.
Walk walkOccurrences(const Item &item, qint64 lo, qint64 hi, Budget &budget, std::vector<qint64> &starts)
{
    icalcomponent *c = item.comp;
    icaltimetype dtstart = icalcomponent_get_dtstart(c);
    if (icaltime_is_null_time(dtstart))
        dtstart = icalcomponent_get_due(c);
    if (icaltime_is_null_time(dtstart))
        return Walk::Done;

    // Read before walking: a walk of the properties would lose its place among them.
    std::vector<icalrecurrencetype> rules;
    std::vector<icalrecurrencetype> exrules;
    std::vector<icaltimetype> rdates;
    QSet<qint64> excluded;
    QSet<QDate> excludedDays;
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
        switch (icalproperty_isa(p)) {
        case ICAL_RRULE_PROPERTY:
            rules.push_back(icalproperty_get_rrule(p));
            break;
        case ICAL_EXRULE_PROPERTY:
            exrules.push_back(icalproperty_get_exrule(p));
            break;
        case ICAL_RDATE_PROPERTY: {
            const icaldatetimeperiodtype r = icalproperty_get_rdate(p);
            const icaltimetype t = icaltime_is_null_time(r.time) ? r.period.start : r.time;
            if (!icaltime_is_null_time(t))
                rdates.push_back(t);
            break;
        }
        case ICAL_EXDATE_PROPERTY: {
            const icaltimetype t = icalproperty_get_datetime_with_component(p, c);
            if (icaltime_is_null_time(t))
                break;
            if (t.is_date)
                excludedDays.insert(QDate(t.year, t.month, t.day));
            else
                excluded.insert(toUtc(t));
            break;
        }
        default:
            break;
        }
    }

    qint64 itemSteps = 0;
    // Walks one rule from lo to hi; each time found goes to found(time, seconds).
    auto walkRule = [&](const icalrecurrencetype &rule, const auto &found) {
        icalrecur_iterator *it = startedIterator(rule, dtstart, lo);
        if (!it)
            return Walk::Done;
        Walk result = Walk::Done;
        for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it)) {
            if (!budget.step()) {
                result = Walk::Cut;
                break;
            }
            if (++itemSteps > MaxStepsPerItem) {
                result = Walk::TooMany;
                break;
            }
            const qint64 at = toUtc(t);
            if (at > hi)
                break;
            if (at >= lo && !found(t, at)) {
                result = Walk::TooMany;
                break;
            }
        }
        icalrecur_iterator_free(it);
        return result;
    };

    for (const icalrecurrencetype &rule : exrules) {
        const Walk w = walkRule(rule, [&](const icaltimetype &, qint64 at) {
            excluded.insert(at);
            return true;
        });
        if (w != Walk::Done)
            return w;
    }
    auto add = [&](const icaltimetype &t, qint64 at) {
        if (excluded.contains(at) || (!excludedDays.isEmpty() && excludedDays.contains(QDate(t.year, t.month, t.day))))
            return true;
        starts.push_back(at);
        return starts.size() <= size_t(MaxOccurrences);
    };
    if (rules.empty()) {
        if (!budget.step())
            return Walk::Cut;
        const qint64 at = toUtc(dtstart);
        if (at >= lo && at <= hi)
            add(dtstart, at);
    }
    for (const icalrecurrencetype &rule : rules) {
        const Walk w = walkRule(rule, add);
        if (w != Walk::Done)
            return w;
    }
    for (const icaltimetype &t : rdates) {
        if (!budget.step())
            return Walk::Cut;
        const qint64 at = toUtc(t);
        if (at >= lo && at <= hi && !add(t, at))
            return Walk::TooMany;
    }
    return Walk::Done;
}

} // namespace

struct CalendarAlarms::Data
{
    icalcomponent *root = nullptr;
    std::vector<Item> items;
    QHash<QString, QSet<qint64>> moved; // uid -> starts of replaced occurrences
    mutable QStringList problems;
    mutable qint64 lastSteps = 0;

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
        // The summary is the reminder's text on the TV: one line, no control characters.
        item.summary = withoutControlChars(text(icalcomponent_get_summary(c))).simplified();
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

    // False when the budget ran out before the item was done; it then adds nothing.
    bool expand(const Item &item, qint64 from, qint64 to, Budget &budget,
                std::vector<std::pair<CalendarAlarm, int>> &out) const
    {
        for (const AlarmRule &rule : item.alarms) {
            if (rule.absolute)
                add(rule, *rule.absolute, item, from, to, out);
        }
        if (!item.hasBase || item.dropped)
            return true;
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
            return true;
        // A floating time's real offset is not known until it is placed in its zone.
        const qint64 slack = item.wallZone ? WallClockSlack : 0;
        const qint64 windowStart = from - latest - slack;
        const qint64 windowEnd = to - earliest + slack;
        if (windowEnd < windowStart)
            return true;

        std::vector<qint64> starts;
        switch (walkOccurrences(item, windowStart, windowEnd, budget, starts)) {
        case Walk::Cut:
            return false;
        case Walk::TooMany:
            item.dropped = true;
            problems.append(QStringLiteral("%1 hat zu viele Wiederholungen; seine Erinnerungen entfallen.").arg(describe(item)));
            return true;
        case Walk::Done:
            break;
        }
        const auto movedHere = item.recurrenceId || item.uid.isEmpty() ? QSet<qint64>() : moved.value(item.uid);
        for (qint64 start : starts) {
            if (item.wallZone)
                start = wallToUtc(start, *item.wallZone);
            if (movedHere.contains(start))
                continue;
            for (const AlarmRule &rule : item.alarms) {
                if (rule.absolute)
                    continue;
                add(rule, start + rule.offset + (rule.relatedEnd ? item.duration : 0), item, from, to, out);
            }
        }
        return true;
    }

    // One line naming the items a limit left without alarms.
    void reportCut(Budget::Stop stop, const QStringList &names) const
    {
        QString shown = names.mid(0, NamesShown).join(QStringLiteral(", "));
        if (names.size() > NamesShown)
            shown += QStringLiteral(" und %1 weitere").arg(names.size() - NamesShown);
        const QString why = stop == Budget::Stop::Time
                                ? QStringLiteral("Die Berechnung der Erinnerungen dauerte zu lange und wurde abgebrochen")
                                : QStringLiteral("Die Wiederholungen sind zu viele, um sie auf einmal zu berechnen");
        problems.append(QStringLiteral("%1; ohne Erinnerungen bleiben: %2.").arg(why, shown));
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

QList<CalendarAlarm> CalendarAlarms::between(qint64 from, qint64 to, const ExpansionLimits &limits) const
{
    std::vector<std::pair<CalendarAlarm, int>> found;
    Budget budget{limits};
    QStringList cut;
    for (const Item &item : d->items) {
        if (!d->expand(item, from, to, budget, found))
            cut.append(d->describe(item));
    }
    d->lastSteps = budget.steps;
    if (!cut.isEmpty() && budget.stop != Budget::Stop::Abort)
        d->reportCut(budget.stop, cut);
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

qint64 CalendarAlarms::lastSteps() const
{
    return d->lastSteps;
}

int CalendarAlarms::itemsWithAlarms() const
{
    return int(d->items.size());
}
