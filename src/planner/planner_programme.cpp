#include "planner/planner_programme.h"

QString clockText(int seconds)
{
    // An end put back by a clock change may lie before the day's start.
    const int minutes = ((seconds / 60) % (24 * 60) + 24 * 60) % (24 * 60);
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString PlannerProgramme::text() const
{
    return title + u'\n' + QString(32, u'-') + u'\n' + description;
}

QString PlannerProgramme::captionText() const
{
    return clockText(startSeconds) + QStringLiteral(" - ") + clockText(endSeconds()) + u' ';
}
