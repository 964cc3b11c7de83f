#pragma once

// The alarms of an iCalendar text, read with libical: every VALARM of every event and task,
// with recurrences (RRULE, RDATE, EXDATE, moved occurrences) and time zones expanded into UTC
// times. A TZID the file does not define is looked up in the system's zone database (also
// under its Windows name); an item whose zone cannot be found at all is left out and named in
// problems() instead of being placed at a floating time. Cancelled events and completed tasks
// have no alarms.
//
// Recurrences are walked by this class itself, step by step, so that the work of one expansion
// is bounded (ExpansionLimits) and can be stopped from another thread; libical's own walk can
// be neither, and a few hundred bytes of rules can keep it busy for minutes.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

struct CalendarAlarm
{
    qint64 at = 0; // UTC, seconds since the epoch
    QString summary;

    bool operator==(const CalendarAlarm &) const = default;
};

// Bounds on one expansion. Items the bounds leave unfinished give no alarms this time and are
// named in problems().
struct ExpansionLimits
{
    // Recurrence steps over all items (each occurrence looked at is one step).
    qint64 maxSteps = 1'000'000;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Set from another thread to stop at once; nothing is reported then.
    const std::atomic<bool> *abort = nullptr;
};

class CalendarAlarms
{
public:
    // Parses the text; throws ParseError when it holds no calendar at all.
    explicit CalendarAlarms(const QByteArray &ics);
    ~CalendarAlarms();
    CalendarAlarms(const CalendarAlarms &) = delete;
    CalendarAlarms &operator=(const CalendarAlarms &) = delete;

    // Alarms with from <= at <= to, ordered by time (file order among equal times).
    QList<CalendarAlarm> between(qint64 from, qint64 to, const ExpansionLimits &limits = {}) const;
    // Recurrence steps the last between() took.
    qint64 lastSteps() const;
    // One line per item that could not be placed in time, for the log.
    QStringList problems() const;
    // Items (events and tasks) that carry at least one alarm.
    int itemsWithAlarms() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};
