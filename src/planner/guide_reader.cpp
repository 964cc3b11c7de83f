/*
 * Reads the monthly guide text files into planner programmes for one day. loadGuides reads each
 * file whole through readWhole and passes its bytes to readGuideData. readGuideData splits the
 * bytes into line views and walks them once. In that walk, every pass of that file keeps its own
 * seven-line block cursor, and each pass appends its items to the shared GuideReadResult. The
 * Passes table decides both which headings are searched and which column each one fills, while
 * guideColumns gives each column's caption and timer name. The message helpers turn a stop reason
 * or the skipped lines into user text.
 */
#include "planner/guide_reader.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "common/windows1252.h"

namespace {

using namespace Qt::Literals::StringLiterals;

// One entry per heading read. The entries of one file are scanned together, and their order here
// is the order items reach the result. Both "PREMIERE 1" entries match the same lines; the second
// puts each programme in position 2 with its start one hour later.
constexpr GuidePass Passes[] = {
    {GuideFile::Movie, "PREMIERE START", 0, 0},
    {GuideFile::Movie, "PREMIERE 1", 1, 0},
    {GuideFile::Movie, "PREMIERE 1", 2, 1},
    {GuideFile::Movie, "PREMIERE 3", 3, 0},
    {GuideFile::Movie, "PREMIERE 4", 4, 0},
    {GuideFile::Movie, "PREMIERE 5", 5, 0},
    {GuideFile::Movie, "PREMIERE 6", 6, 0},
    {GuideFile::Movie, "PREMIERE 7", 7, 0},
    {GuideFile::Movie, "PREMIERE NOSTALGIE", 8, 0},
    {GuideFile::Movie, "HEIMATKANAL", 9, 0},
    {GuideFile::Movie, "STUDIO UNIVERSAL", 10, 0},
    {GuideFile::Movie, "PREMIERE KRIMI", 11, 0},
    {GuideFile::Movie, "13TH STREET", 12, 0},
    {GuideFile::Erotic, "BEATE-UHSE.TV", 13, 0},
    {GuideFile::Erotic, "PREMIERE START", 1, 0},
};

// After a heading matches at line i, that heading cannot start another block before line i + 7, so
// its own text inside a block is not taken as a new block.
constexpr int BlockLines = 7;
// Upper bound in bytes (64 MiB); a larger file counts as unreadable.
constexpr qint64 MaxGuideSize = 64 * 1024 * 1024;

bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

// Every heading holds two capitals in a row, which titles and descriptions seldom do; a line
// without such a pair cannot contain a heading, so most lines need no heading search at all.
bool hasCapitalPair(QByteArrayView line)
{
    // Tells whether the character before was a capital; "PREMIERE 1" returns true at its "R",
    // "Krimi" returns false.
    bool previous = false;
    for (const char c : line) {
        const bool upper = isUpper(c);
        if (upper && previous)
            return true;
        previous = upper;
    }
    return false;
}

bool headingHasCapitalPair(const char *heading)
{
    return hasCapitalPair(QByteArrayView(heading));
}

// The line holds the heading somewhere. The lines are short and the headings few, so a plain
// search from each place of the heading's first character beats a general substring search.
bool containsText(QByteArrayView line, QByteArrayView heading)
{
    return std::string_view(line.data(), static_cast<size_t>(line.size()))
               .find(std::string_view(heading.data(), static_cast<size_t>(heading.size()))) != std::string_view::npos;
}

std::vector<QByteArrayView> splitLines(const QByteArray &data)
{
    std::vector<QByteArrayView> lines;
    // A guess of one line per 32 bytes, only to save reallocations; the vector grows past it as
    // needed.
    lines.reserve(static_cast<size_t>(data.size() / 32 + 1));
    const char *p = data.constData();
    const char *end = p + data.size();
    while (p < end) {
        const void *found = std::memchr(p, '\n', static_cast<size_t>(end - p));
        const char *lineEnd = found ? static_cast<const char *>(found) : end;
        const char *textEnd = lineEnd;
        // Only a CR directly before the LF is dropped, so LF and CR LF files give the same lines;
        // a lone CR stays in the text.
        if (textEnd > p && textEnd[-1] == '\r')
            --textEnd;
        lines.emplace_back(p, textEnd - p);
        // Steps past the LF; a file ending in a newline yields no empty last line.
        p = lineEnd + 1;
    }
    return lines;
}

// The characters of a line as the old reader took them: count characters from index, fewer at
// the end of the line, none before its start.
QByteArrayView midBytes(QByteArrayView line, qsizetype index, qsizetype count)
{
    // A 20-byte line with index 18 and count 5 gives the 2 bytes at 18 and 19; a negative index
    // gives an empty view.
    if (index < 0 || index >= line.size())
        return {};
    return line.sliced(index, std::min(count, line.size() - index));
}

// A time of day as "h:mm" or "hh:mm[:ss]", blanks around it allowed; seconds since midnight.
std::optional<int> parseClock(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    const QList<QStringView> parts = trimmed.split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    int values[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QStringView part = parts.at(i);
        if (part.isEmpty() || part.size() > 2)
            return std::nullopt;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        values[i] = part.toInt();
    }
    // Rejects "24:00" and "7:60"; "20:15" gives 72900 and " 1:05:30 " gives 3930.
    if (values[0] > 23 || values[1] > 59 || values[2] > 59)
        return std::nullopt;
    return values[0] * 3600 + values[1] * 60 + values[2];
}

class LineDecoder
{
public:
    // Decided once for the whole file: a single invalid byte anywhere makes every line
    // Windows-1252, so the lines of one file never mix decodings.
    explicit LineDecoder(const QByteArray &data) : m_utf8(QByteArrayView(data).isValidUtf8()) {}
    QString operator()(QByteArrayView line) const
    {
        return m_utf8 ? QString::fromUtf8(line) : decodeCp1252(line);
    }

private:
    bool m_utf8;
};

const QString LengthLabel = u"Länge: "_s;

} // namespace

const std::array<PlannerColumn, GuideColumnCount> &guideColumns()
{
    // Built once on first call and shared; the index is the pass position, so Passes' positions 0
    // to 13 each have an entry here.
    static const std::array<PlannerColumn, GuideColumnCount> columns = {{
        {u" Premiere Start"_s, u"PREMIERE START"_s},
        {u" Premiere 1"_s, u"PREMIERE 1"_s},
        {u" Premiere 2"_s, u"PREMIERE 2"_s},
        {u" Premiere 3"_s, u"PREMIERE 3"_s},
        {u" Premiere 4"_s, u"PREMIERE 4"_s},
        {u" Premiere 5"_s, u"PREMIERE 5"_s},
        {u" Premiere 6"_s, u"PREMIERE 6"_s},
        {u" Premiere 7"_s, u"PREMIERE 7"_s},
        {u" Nostalgie"_s, u"PREMIERE NOSTALGIE"_s},
        {u" Heimatkanal"_s, u"HEIMATKANAL"_s},
        {u" STUDIO UNIVERSAL"_s, u"STUDIO UNIVERSAL"_s},
        {u" Krini"_s, u"KRIMI &CO"_s},
        {u" 13th Street"_s, u"13 TH STREET"_s},
        {u" Beate Uhse"_s, u"BEATE-UHSE.TV"_s},
    }};
    return columns;
}

QString guideTimerChannel(int position)
{
    // Any position outside 0 to 13 gives "?" instead of indexing past the array.
    if (position < 0 || position >= GuideColumnCount)
        return u"?"_s;
    return guideColumns()[static_cast<size_t>(position)].timerChannel;
}

std::span<const GuidePass> guidePasses()
{
    // A view of the static table, valid for the program's whole run.
    return Passes;
}

QString guideFileName(GuideFile file, int month)
{
    // The month is zero-padded to two digits: month 3 gives "mguide_d_s_03_03.txt".
    return (file == GuideFile::Movie ? u"mguide_d_s_"_s : u"eguide_d_s_"_s) +
           QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0')) + u"_03.txt"_s;
}

void readGuideData(const QByteArray &data, GuideFile file, QDate date, const QString &fileName,
                   GuideReadResult &result)
{
    // One pass's state while all passes of this file share one walk through the lines, each with
    // its own cursor and item list.
    struct Scan
    {
        const GuidePass *pass;
        QByteArrayView heading;
        size_t nextLine = 0; // the first line this heading may start a block at
        QList<PlannerProgramme> items;
    };
    std::vector<Scan> scans;
    // The capital-pair shortcut is used only when every heading of this file has such a pair,
    // since it would hide a heading without one.
    bool prefilter = true;
    for (const GuidePass &pass : Passes) {
        if (pass.file != file)
            continue;
        scans.push_back(Scan{&pass, QByteArrayView(pass.heading), 0, {}});
        prefilter = prefilter && headingHasCapitalPair(pass.heading);
    }
    // A file with no pass leaves result untouched.
    if (scans.empty())
        return;

    const std::vector<QByteArrayView> lines = splitLines(data);
    const LineDecoder decode(data);
    // 24 December gives "24.12", compared with the five bytes two characters after the line's
    // first ':'.
    const QByteArray dateText = date.toString(u"dd.MM"_s).toLatin1();
    // Lines past the end read as empty, so a block cut off at the file's end gets an empty title
    // and no length label, and lands in skipped if its start reads.
    const auto lineAt = [&lines](size_t index) { return index < lines.size() ? lines[index] : QByteArrayView(); };

    for (size_t i = 0; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (prefilter && !hasCapitalPair(line))
            continue;
        for (Scan &scan : scans) {
            if (scan.nextLine > i || !containsText(line, scan.heading))
                continue;
            // Set before the date check: a block of another day still consumes its seven lines for
            // this heading.
            scan.nextLine = i + BlockLines;
            if (midBytes(line, line.indexOf(':') + 2, 5) != QByteArrayView(dateText))
                continue;

            PlannerProgramme item;
            item.position = scan.pass->position;
            item.title = decode(lineAt(i + 1));
            item.description = decode(lineAt(i + 6));
            // With no '/' in the line, indexOf gives -1 and the five characters start at index 0.
            const QString startText = QString::fromLatin1(midBytes(line, line.indexOf('/') + 1, 5));
            const std::optional<int> start = parseClock(startText);
            const QString lengthLine = decode(lineAt(i + 2));
            const qsizetype label = lengthLine.indexOf(LengthLabel);
            // With the label at index 0, the length is read from characters 8 to 12, one character
            // past the label's seven.
            const QString lengthText = label < 0 ? QString() : lengthLine.mid(label + 8, 5);
            const std::optional<int> length = label < 0 ? std::nullopt : parseClock(lengthText);

            QString problem;
            // Only the first failing check is named: start, then the missing label, then the
            // length.
            if (!start)
                problem = QStringLiteral("Startzeit \"%1\" ist keine Uhrzeit").arg(startText);
            else if (label < 0)
                problem = u"\"Länge: \" fehlt"_s;
            else if (!length)
                problem = QStringLiteral("Länge \"%1\" ist keine Zeit").arg(lengthText);
            if (!problem.isEmpty()) {
                // The line is given counted from 1.
                result.skipped.append(QStringLiteral("%1 Zeile %2 (%3, %4): \"%5\" – %6")
                                          .arg(fileName)
                                          .arg(i + 1)
                                          .arg(QLatin1StringView(scan.pass->heading),
                                               QString::fromLatin1(dateText), item.title, problem));
                continue;
            }
            // The shift moves only the start; 23:30 shifted one hour gives 88200, past 86400, and
            // is dropped without a skipped entry.
            item.startSeconds = *start + scan.pass->shiftHours * 3600;
            item.durationSeconds = *length;
            if (item.startSeconds >= SecondsPerDay)
                continue;
            scan.items.append(std::move(item));
        }
    }
    // Items join the shared result pass by pass, not in file order, so they follow the order of
    // Passes.
    for (Scan &scan : scans)
        result.items.append(std::move(scan.items));
}

namespace {

enum class FileRead
{
    Ok,
    Missing,
    Unreadable
};

FileRead readWhole(const QString &path, QByteArray &data)
{
    // Checked before opening, so a missing file is told apart from one that exists but cannot be
    // opened.
    if (!QFileInfo::exists(path))
        return FileRead::Missing;
    QFile f(path);
    // A file already over the limit is rejected before anything is read.
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxGuideSize)
        return FileRead::Unreadable;
    // Only what the file holds is allocated (a buffer of the limit's size costs more than the
    // reading); a file that grows while it is read still stops at the limit.
    data.reserve(f.size());
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = f.read(chunk, sizeof chunk);
        // A read error, or a chunk that would carry data past the limit, ends with Unreadable;
        // data may then hold part of the file.
        if (n < 0 || data.size() + n > MaxGuideSize)
            return FileRead::Unreadable;
        // Zero bytes read means end of file.
        if (n == 0)
            return FileRead::Ok;
        data.append(chunk, n);
    }
}

} // namespace

GuideLoad loadGuides(const QString &folder, QDate date, const std::function<void(int)> &progress)
{
    // An empty progress function is never called.
    const auto report = [&progress](int position) {
        if (progress)
            progress(position);
    };
    GuideLoad load;
    report(0);
    // openedAt and readAt are bar positions reported once the file's bytes are in and once its
    // programmes are parsed: 1 and 14 for the movie file, 15 and 16 for the erotic one.
    const struct
    {
        GuideFile file;
        GuideLoadStop missing;
        GuideLoadStop unreadable;
        int openedAt;
        int readAt;
    } steps[] = {
        {GuideFile::Movie, GuideLoadStop::MovieMissing, GuideLoadStop::MovieUnreadable, 1, 14},
        {GuideFile::Erotic, GuideLoadStop::EroticMissing, GuideLoadStop::EroticUnreadable, 15, 16},
    };
    for (const auto &step : steps) {
        const QString name = guideFileName(step.file, date.month());
        QByteArray data;
        switch (readWhole(folder + u'/' + name, data)) {
        case FileRead::Missing:
            // Returning here keeps the items of files read before; a missing movie file leaves no
            // items at all.
            load.stop = step.missing;
            return load;
        case FileRead::Unreadable:
            load.stop = step.unreadable;
            return load;
        case FileRead::Ok:
            break;
        }
        report(step.openedAt);
        readGuideData(data, step.file, date, name, load.read);
        report(step.readAt);
    }
    return load;
}

QString missingGuideMessage(GuideFile file)
{
    const QString first = file == GuideFile::Movie
                              ? u"Der MovieGuide für diesen Monat ist nicht vorhanden ..."_s
                              : u"Der Erotik Guide für diesen Monat ist nicht vorhanden ..."_s;
    return first + u"\r\n"_s + u"Die 2 Dateien (Movie & Erotik -> n.Sendedaten geordnet) von "_s +
           QLatin1StringView(GuideUpdateAddress) + u" laden"_s + u"\r\n"_s +
           u"Danach ins Verzeichnis -BoxPlanner- kopieren !"_s;
}

QString unreadableGuideMessage(GuideFile file)
{
    return file == GuideFile::Movie ? u"Fehler...File -> mguide"_s : u"Fehler...File -> Erotikguide"_s;
}

QString skippedProgrammesMessage(const QStringList &skipped)
{
    // At most 20 entries are listed: 25 skipped give 20 lines and "... und 5 weitere", an empty
    // list only the first sentence.
    constexpr qsizetype Shown = 20;
    QString text = u"Diese Sendungen haben keine lesbare Zeit und wurden ausgelassen:"_s;
    for (qsizetype i = 0; i < std::min(Shown, skipped.size()); ++i)
        text += u'\n' + skipped.at(i);
    if (skipped.size() > Shown)
        text += QStringLiteral("\n... und %1 weitere").arg(skipped.size() - Shown);
    return text;
}
