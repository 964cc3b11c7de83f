#pragma once

// The programme planner's data: the columns of a day and the programmes placed in them, as the
// two guide readers (the pay-TV operator's monthly text files and XMLTV files) produce them and
// the planner window shows them. Nothing here knows about widgets or the timer window.

#include <QList>
#include <QString>

inline constexpr int SecondsPerDay = 24 * 60 * 60;

// One column of the planner: its header caption and the channel name a timer is made for.
struct PlannerColumn
{
    QString caption;
    QString timerChannel;

    friend bool operator==(const PlannerColumn &, const PlannerColumn &) = default;
};

// One programme of the shown day.
struct PlannerProgramme
{
    int position = 0;        // column
    int startSeconds = 0;    // since the start of the shown day, below SecondsPerDay
    int durationSeconds = 0; // the real length, which may run past midnight
    QString title;
    QString description; // one or more lines
    // How far the clocks were put forward (negative: back) while the programme runs.
    int clockChangeSeconds = 0;

    // The end as the clock shows it, in seconds since the start of the shown day.
    int endSeconds() const { return startSeconds + durationSeconds + clockChangeSeconds; }
    // The end as far as the day goes: a programme past midnight stops at 24:00.
    int endOnDay() const { return endSeconds() < SecondsPerDay ? endSeconds() : SecondsPerDay; }

    // Title, a line of 32 hyphens, the description.
    QString text() const;
    // The time span with the real end and a blank: "20:15 - 21:45 ", "23:30 - 01:10 ".
    QString captionText() const;
    // What the planner shows when the mouse rests on the item.
    QString hint() const { return captionText() + title; }

    friend bool operator==(const PlannerProgramme &, const PlannerProgramme &) = default;
};

// "hh:mm" of a time of day in seconds (wrapping past midnight and before it).
QString clockText(int seconds);
