#include "mailtimer/mail_command.h"

#include "timers/box_time.h"
#include "timers/timer_list.h"

#include <cmath>

namespace mailcommand {

double checkValue(int startHour, int startMinute, int endHour, int endMinute, int startDay, int startMonth,
                  int startYear)
{
    const double sum = double(startHour) + startMinute + endHour + endMinute + startDay + startMonth + startYear;
    return std::sqrt(sum) * 1000.0 / 2.0;
}

QString checkValueText(double value)
{
    // 'g' with 15 digits drops trailing zeros and a bare separator, as the sender's tool writes it.
    QString text = QString::number(value, 'g', 15);
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

bool securityCodeMatches(const QString &given, const QString &expected)
{
    if (expected.isEmpty())
        return false;
    // Every character of the longer text is looked at, whatever matched before.
    const qsizetype n = std::max(given.size(), expected.size());
    char16_t diff = given.size() == expected.size() ? 0 : 1;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t a = i < given.size() ? given.at(i).unicode() : 0;
        const char16_t b = i < expected.size() ? expected.at(i).unicode() : 0;
        diff |= char16_t(a ^ b);
    }
    return diff == 0;
}

namespace {

struct NumberGroup
{
    int value;
    qsizetype digits;
};

// The digit groups of a text; empty when a group is absurdly long.
QList<NumberGroup> numberGroups(const QString &text)
{
    QList<NumberGroup> groups;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype j = i;
        while (j < text.size() && text.at(j).unicode() >= u'0' && text.at(j).unicode() <= u'9')
            ++j;
        if (j == i) {
            ++i;
            continue;
        }
        if (j - i > 4)
            return {};
        groups.append({text.mid(i, j - i).toInt(), j - i});
        i = j;
    }
    return groups;
}

bool onlyDigitsAndSeparators(const QString &text, QStringView separators)
{
    for (QChar c : text) {
        if (c.unicode() >= u'0' && c.unicode() <= u'9')
            continue;
        if (!separators.contains(c))
            return false;
    }
    return true;
}

} // namespace

std::optional<QDate> parseMailDate(const QString &text, const QLocale &locale, const QDate &today)
{
    const QString value = text.trimmed();
    if (value.isEmpty() || !onlyDigitsAndSeparators(value, u"./-"))
        return std::nullopt;
    const QList<NumberGroup> groups = numberGroups(value);
    if (groups.size() != 3)
        return std::nullopt;
    // The order of day, month and year as the locale's short format has them.
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    qsizetype posD = format.indexOf(QLatin1Char('d'));
    qsizetype posM = format.indexOf(QLatin1Char('M'));
    qsizetype posY = format.indexOf(QLatin1Char('y'));
    if (posD < 0 || posM < 0 || posY < 0) {
        posD = 0;
        posM = 1;
        posY = 2;
    }
    auto rank = [&](qsizetype p) { return int(p > posD) + int(p > posM) + int(p > posY); };
    const int day = groups.at(rank(posD)).value;
    const int month = groups.at(rank(posM)).value;
    const NumberGroup yearGroup = groups.at(rank(posY));
    int year = yearGroup.value;
    if (yearGroup.digits <= 2) {
        const int base = today.year() - today.year() % 100;
        year += base;
        if (year > today.year() + 50)
            year -= 100;
        else if (year <= today.year() - 50)
            year += 100;
    }
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QTime> parseMailTime(const QString &text)
{
    const QString value = text.trimmed();
    if (value.isEmpty() || !onlyDigitsAndSeparators(value, u":"))
        return std::nullopt;
    const QStringList parts = value.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    int fields[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts.at(i).isEmpty() || parts.at(i).size() > 2)
            return std::nullopt;
        fields[i] = parts.at(i).toInt();
    }
    const QTime time(fields[0], fields[1], fields[2]);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QString withoutControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029 || (u >= 0x80 && u < 0xa0))
            out.append(QLatin1Char(' '));
        else
            out.append(c);
    }
    return out;
}

} // namespace mailcommand

namespace {

const QString LogNoSettings = QStringLiteral(
    "Fehler Mail2BoxTimer ! Datei -> BVSettins.set <- nicht vorhanden. Bitte -Service- neu ertellen ! - Abbruch!-  ");
const QString LogBadPin = QStringLiteral("Fehler PIN Falsch ! - Abbruch!-  ");
const QString LogNoSender = QStringLiteral("Fehler Sender nicht gefunden ! - Abbruch!-  ");
const QString LogBadDesc = QStringLiteral("Fehler Filmbeschreibung an falscher Stelle ! - Abbruch!-  ");
const QString LogStartPlace = QStringLiteral("Fehler StartDate + Starttime an falscher Stelle ! - Abbruch!-  ");
const QString LogStartFormat = QStringLiteral("Fehler StartDate oder Starttime an falsches Format ! - Abbruch!-  ");
const QString LogEndPlace = QStringLiteral("Fehler EndDate + Endtime an falscher Stelle ! - Abbruch!-  ");
const QString LogEndFormat = QStringLiteral("Fehler EndDate oder Endtime an falsches Format ! - Abbruch!-  ");
const QString LogBadId = QStringLiteral("ID Falsch !  ...   - Abbruch - ");
const QString LogSent = QStringLiteral("Mail2BoxTimer übertragen -  OK  -  ");
const QString LogNoId = QStringLiteral("ID nicht vorhanden !  ...   - Abbruch - ");

const QString ByBoxvisor = QStringLiteral(" **by Boxvisor**");

// The values a block leaves for the check value.
struct CheckParts
{
    int startHour = 0, startMinute = 0, endHour = 0, endMinute = 0;
    int startDay = 0, startMonth = 0, startYear = 0;
};

// Characters from position `from` (1-based) to the end, or `count` of them.
QString valueAt(const QString &line, int from, qsizetype count = -1)
{
    return line.mid(from - 1, count);
}

} // namespace

void MailTransferToTimer(const QStringList &lines, const MailCommandSettings &settings, MailCommandTarget &target,
                         const BoxClock &clock, const std::function<void(const QString &)> &log)
{
    using namespace mailcommand;
    if (lines.isEmpty())
        return;

    // Refuse a hostile or broken mail before anything touches the box.
    qsizetype longest = 0;
    int blocks = 0;
    for (const QString &line : lines) {
        longest = std::max(longest, line.size());
        if (line.contains(QLatin1String("Begin")))
            ++blocks;
    }
    if (lines.size() > MaxBodyLines || longest > MaxLineLength || blocks > MaxTimerBlocks) {
        log(QStringLiteral("Fehler Mail2BoxTimer ! Mail zu groß (%1 Zeilen, längste %2 Zeichen, %3 Blöcke; "
                           "erlaubt %4, %5, %6) - Abbruch!-  ")
                .arg(lines.size())
                .arg(longest)
                .arg(blocks)
                .arg(MaxBodyLines)
                .arg(MaxLineLength)
                .arg(MaxTimerBlocks));
        return;
    }

    target.readTimer();
    if (!target.channelSettingsExist()) {
        log(LogNoSettings);
        return;
    }
    target.loadChannelSettings();

    // The security code: the first "Code:" line, every blank removed.
    {
        const auto codeLine = std::find_if(lines.begin(), lines.end(),
                                           [](const QString &l) { return l.contains(QLatin1String("Code:")); });
        QString given;
        if (codeLine != lines.end())
            given = valueAt(*codeLine, 6).remove(QLatin1Char(' '));
        if (given.isEmpty() || !securityCodeMatches(given, settings.securityCode)) {
            log(LogBadPin);
            return;
        }
    }

    const auto lineAt = [&lines](qsizetype i) { return i < lines.size() ? lines.at(i) : QString(); };
    TimerList &list = target.timerList();
    CheckParts parts;
    const QDate today = QDate::currentDate();

    for (qsizetype b = 0; b < lines.size(); ++b) {
        if (!lines.at(b).contains(QLatin1String("Begin")))
            continue;
        const int r = list.nextRowNumber();
        TimerEntry entry;
        entry.number = QString::number(r);
        list.append(entry);
        auto stop = [&](const QString &message) {
            list.removeRow(r);
            target.listChanged();
            log(message);
        };

        const QString senderLine = lineAt(b + 1);
        if (!senderLine.contains(QLatin1String("Sender:")))
            return stop(LogNoSender);
        const QString key = valueAt(senderLine, 8, 15).toUpper();
        // An empty key would match the first node of all; it names no channel.
        const std::optional<QString> channel = key.isEmpty() ? std::nullopt : target.chooseChannel(key);
        if (!channel)
            return stop(LogNoSender);
        TimerEntry &row = list.entries()[r - 1];
        row.service = servicerefs::fromChannelEntry(*channel);

        const QString descLine = lineAt(b + 2);
        if (!descLine.contains(QLatin1String("Desc:")))
            return stop(LogBadDesc);
        row.description = displayTextToFile(withoutControls(valueAt(descLine, 6, 32) + ByBoxvisor));

        const QString startDateLine = lineAt(b + 3);
        const QString startTimeLine = lineAt(b + 5);
        if (!startDateLine.contains(QLatin1String("StartDate:")) || !startTimeLine.contains(QLatin1String("StartTime:")))
            return stop(LogStartPlace);
        const auto startDate = parseMailDate(valueAt(startDateLine, 11), settings.locale, today);
        const auto startTime = parseMailTime(valueAt(startTimeLine, 11));
        if (!startDate || !startTime)
            return stop(LogStartFormat);
        const qint64 begin = clock.DateTimeToEpoch(*startDate, *startTime);
        row.timeBegin = QString::number(begin);

        const QString endDateLine = lineAt(b + 4);
        const QString endTimeLine = lineAt(b + 6);
        if (!endDateLine.contains(QLatin1String("StopDate:")) || !endTimeLine.contains(QLatin1String("StopTime:")))
            return stop(LogEndPlace);
        const auto endDate = parseMailDate(valueAt(endDateLine, 10), settings.locale, today);
        const auto endTime = parseMailTime(valueAt(endTimeLine, 10));
        if (!endDate || !endTime)
            return stop(LogEndFormat);
        row.duration = QString::number(clock.DateTimeToEpoch(*endDate, *endTime) - begin);
        row.eventId = QString::number(r);
        row.type = timertypes::Recording;

        parts.startHour = startTime->hour();
        parts.startMinute = startTime->minute();
        parts.endHour = endTime->hour();
        parts.endMinute = endTime->minute();
        parts.startDay = startDate->day();
        parts.startMonth = startDate->month();
        parts.startYear = startDate->year();
        target.listChanged();
    }

    bool sawId = false;
    for (const QString &line : lines) {
        if (!line.contains(QLatin1String("ID:")))
            continue;
        sawId = true;
        const QString expected = checkValueText(checkValue(parts.startHour, parts.startMinute, parts.endHour,
                                                           parts.endMinute, parts.startDay, parts.startMonth,
                                                           parts.startYear));
        QString given = valueAt(line, 4);
        given.replace(QLatin1Char('.'), QLatin1Char(','));
        if (given != expected) {
            log(LogBadId);
            return;
        }
        target.saveAndTransfer();
        log(LogSent);
        if (settings.smsFeedback)
            target.sendSmsFeedback();
    }
    if (!sawId)
        log(LogNoId);
}
