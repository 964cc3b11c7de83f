#pragma once

// The pay-TV operator's monthly guide files, a movie guide and an erotic guide per month, in
// the start folder's "BoxPlanner" folder. A programme is a block of seven lines that starts at
// any line containing a channel heading: line 1 holds the date ("dd.mm" two characters after
// the first ':') and the start time (right after the first '/'), line 2 the title, line 3 the
// length after "Länge: " and one more character, line 7 the description.
//
// Each of the planner's 14 columns is filled from one heading of one file (column 1 from two,
// column 2 from the same heading as column 1, an hour later). Every heading scans the file on
// its own: a heading line starts a block wherever it stands, and the block's seven lines are
// consumed whatever its date. This reader keeps that per-heading scan but reads each file once.

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <span>

#include "planner/planner_programme.h"

enum class GuideFile
{
    Movie,
    Erotic
};

// One heading read into one column.
struct GuidePass
{
    GuideFile file;
    const char *heading;
    int position;
    int shiftHours;
};

inline constexpr int GuideColumnCount = 14;

// The columns' captions and timer channel names, by position.
const std::array<PlannerColumn, GuideColumnCount> &guideColumns();
// The channel name a timer gets for a column; "?" for any other position.
QString guideTimerChannel(int position);
// Every pass in the order the columns are filled, which is also the order of the items.
std::span<const GuidePass> guidePasses();

// "mguide_d_s_07_03.txt" / "eguide_d_s_07_03.txt" for July.
QString guideFileName(GuideFile file, int month);

struct GuideReadResult
{
    QList<PlannerProgramme> items;
    // One line per programme that was left out because a time could not be read.
    QStringList skipped;
};

// Reads the blocks of date from one file's bytes for those passes that read this file, in
// pass order. Text is UTF-8 when the file is valid UTF-8, else Windows-1252. A programme whose
// start or length cannot be read is left out and named in skipped; fileName only goes into
// those lines. Items starting at or after midnight (a late programme shifted by an hour) are
// not on this day and are left out.
void readGuideData(const QByteArray &data, GuideFile file, QDate date, const QString &fileName,
                   GuideReadResult &result);

// The whole "Read" of the guide folder for one day.
enum class GuideLoadStop
{
    Done,
    MovieMissing,
    MovieUnreadable,
    EroticMissing,
    EroticUnreadable
};

struct GuideLoad
{
    GuideLoadStop stop = GuideLoadStop::Done;
    GuideReadResult read;
};

// Reads the movie guide and then the erotic guide of date's month from folder. Stops at the
// first file that is missing or cannot be read, keeping the items of the file before it.
// progress receives the bar's position (0 to 16) as the reading goes on.
GuideLoad loadGuides(const QString &folder, QDate date, const std::function<void(int)> &progress = {});

// The three-line message for a missing file, lines joined by CR LF.
QString missingGuideMessage(GuideFile file);
// The message for a file that exists but cannot be opened.
QString unreadableGuideMessage(GuideFile file);
// One message naming every programme that was left out (a long list is cut).
QString skippedProgrammesMessage(const QStringList &skipped);

// Where the operator publishes the guide files.
inline constexpr char GuideUpdateAddress[] = "www.premiere.de";
