/*
 * Carries out a timer command mail in stages: size limits, a usable configured security code,
 * channel settings, the code line, then each block starting with the block keyword parsed into a
 * timer (channel, description, start and stop time), and finally every ID line compared with a
 * check value. Only when every stage passes is the box's timer list read, the timers appended,
 * saved and transferred. Any failure logs one line and returns without changing the list. The
 * mailcommand helpers parse dates by the locale's order, compare the code over its full length and
 * replace control characters; MailCommandMemory keeps the code hint to one log line.
 */
#include "mailtimer/mail_command.h"

#include "settings/settings_file.h"
#include "timers/box_time.h"
#include "timers/channel_settings.h"
#include "timers/timer_list.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mailcommand {

// Example: 20:15 to 21:45 starting on day 1, month 2, year 2024 sums to 2128; its square root is
// about 46.13025, times 500 about 23065.125.
double checkValue(int startHour, int startMinute, int endHour, int endMinute, int startDay, int startMonth,
                  int startYear)
{
    const double sum = double(startHour) + startMinute + endHour + endMinute + startDay + startMonth + startYear;
    return std::sqrt(sum) * 1000.0 / 2.0;
}

// Example: 23065.125 becomes "23065,125" and 500.0 becomes "500".
QString checkValueText(double value)
{
    // 'g' with 15 digits drops trailing zeros and a bare separator, as the sender's tool writes it.
    QString text = QString::number(value, 'g', 15);
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

bool securityCodeMatches(const QString &given, const QString &expected)
{
    // An empty configured code never matches, even an empty given one.
    if (expected.isEmpty())
        return false;
    // Every character of the longer text is looked at, whatever matched before.
    const qsizetype n = std::max(given.size(), expected.size());
    // A length difference alone already fails the comparison; shorter text is padded with 0 in the
    // loop. Example: "abc" against "abd" fails on 'c' ^ 'd'.
    char16_t diff = given.size() == expected.size() ? 0 : 1;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t a = i < given.size() ? given.at(i).unicode() : 0;
        const char16_t b = i < expected.size() ? expected.at(i).unicode() : 0;
        diff |= char16_t(a ^ b);
    }
    return diff == 0;
}

bool securityCodeUsable(const QString &configured)
{
    // The placeholder is shorter than the minimum today; it is named so that a longer one
    // could never slip through.
    return configured.size() >= MinSecurityCodeLength && !configured.contains(QLatin1Char(' ')) &&
           configured != ConfigSettings().edtSecurecode;
}

QString unusableCodeHint()
{
    return QStringLiteral("Mail2BoxTimer wartet auf einen eigenen Securecode: bitte unter ++ Config ++ -> "
                          "** Mail2BoxTimer ** -> Securecode : einen Code mit mindestens %1 Zeichen ohne "
                          "Leerzeichen eintragen. Bis dahin werden Timer-Mails nicht ausgeführt.  ")
        .arg(MinSecurityCodeLength);
}

QStringList senderList(const QString &setting)
{
    // Runs of commas, semicolons and whitespace separate; example: "a, b;c  d" gives a, b, c and
    // d, with no empty entries.
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    return setting.split(separators, Qt::SkipEmptyParts);
}

bool senderAllowed(const QString &address, const QStringList &allowed)
{
    // An empty list allows every sender; otherwise the whole trimmed address must match an entry,
    // case ignored.
    if (allowed.isEmpty())
        return true;
    const QString given = address.trimmed();
    return !given.isEmpty() && allowed.contains(given, Qt::CaseInsensitive);
}

QString refusedSenderLog(const QString &address)
{
    // The address comes from outside: one line, and not the whole of an absurd one.
    return QStringLiteral("Mail2BoxTimer-Mail von %1 ignoriert: Absender nicht erlaubt !  ")
        .arg(withoutControls(address.left(MaxLineLength)));
}

QString cutAtCharacterBoundary(const QString &text, qsizetype maxUnits)
{
    if (text.size() <= maxUnits)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // A cut inside a grapheme, such as a surrogate pair or a combining mark, moves back to the
    // previous boundary; example: a pair at units 31 and 32 with a maximum of 32 cuts to 31. No
    // earlier boundary gives an empty text.
    finder.setPosition(maxUnits);
    if (!finder.isAtBoundary() && finder.toPreviousBoundary() < 0)
        return QString();
    return text.left(finder.position());
}

std::optional<ChannelNode> channelByKey(const ChannelSettings &settings, const QString &key)
{
    if (key.isEmpty())
        return std::nullopt;
    qsizetype node = 0;
    for (const ChannelBouquet &bouquet : settings.bouquets) {
        // Each bouquet and each channel takes a node number in one running count. Example:
        // bouquets [c1, c2] and [c3] give c1 node 1, c2 node 2, c3 node 4; the first channel whose
        // entry starts with the key wins.
        ++node; // the bouquet's own node
        for (const QString &channel : bouquet.channels) {
            if (channel.startsWith(key))
                return ChannelNode{channel, node};
            ++node;
        }
    }
    return std::nullopt;
}

bool fitsTimerFile(qint64 begin, qint64 duration)
{
    constexpr qint64 Last = std::numeric_limits<qint32>::max();
    // Written as Last - begin so the sum never overflows. Example: begin 2147483000 with duration
    // 1000 passes 2147483647 and fails.
    return begin >= 0 && begin <= Last && duration >= 0 && duration <= Last - begin;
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
        // More than four digits gives no groups, which parseMailDate rejects as not three.
        // Example: "1.2.24" gives 1 (1 digit), 2 (1 digit), 24 (2 digits).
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
    // Only digits and the three separators pass; letters or blanks inside reject the date.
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
    // A format lacking one of the letters falls back to day, month, year.
    if (posD < 0 || posM < 0 || posY < 0) {
        posD = 0;
        posM = 1;
        posY = 2;
    }
    // The rank of a letter is how many of the three come before it. Example: "M/d/yy" gives month
    // 0, day 1, year 2; "dd.MM.yy" gives 0, 1, 2 for day, month, year.
    auto rank = [&](qsizetype p) { return int(p > posD) + int(p > posM) + int(p > posY); };
    const int day = groups.at(rank(posD)).value;
    const int month = groups.at(rank(posM)).value;
    const NumberGroup yearGroup = groups.at(rank(posY));
    int year = yearGroup.value;
    // Two-digit years land within 50 years of today. Example: today's year 2030 gives base 2000;
    // "24" is 2024, "95" is 2095, above 2080, so 1995.
    if (yearGroup.digits <= 2) {
        const int base = today.year() - today.year() % 100;
        year += base;
        if (year > today.year() + 50)
            year -= 100;
        else if (year <= today.year() - 50)
            year += 100;
    }
    // QDate rejects a day or month out of range, such as day 31 in month 4.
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
    // Hours and minutes, with optional seconds. Example: "7:5" is 07:05:00; "7:" or "007:30" are
    // refused; QTime refuses 24:00.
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
        // Replaced rather than removed, so the length stays; covers C0, DEL, C1 and the Unicode
        // line and paragraph separators.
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
const QString LogEndBeforeStart = QStringLiteral("Fehler StopDate + StopTime vor StartDate + StartTime ! - Abbruch!-  ");
const QString LogOutOfRange = QStringLiteral("Fehler Zeit außerhalb 1970 bis 2038 ! - Abbruch!-  ");

const QString ByBoxvisor = QStringLiteral(" **by Boxvisor**");

// The values a block leaves for the check value.
struct CheckParts
{
    int startHour = 0, startMinute = 0, endHour = 0, endMinute = 0;
    int startDay = 0, startMonth = 0, startYear = 0;
};

// A timer of the mail, checked and ready to be appended.
struct MailTimer
{
    QString service;
    QString description;
    qint64 begin = 0;
    qint64 duration = 0;
    qsizetype node = 0;
};

// The command format puts each keyword at the start of its line, the value right after it; a
// keyword further in (a title "Beginn", a description naming an "ID:") is text.
bool isKeywordLine(const QString &line, QLatin1StringView keyword)
{
    return line.startsWith(keyword);
}

const QLatin1StringView BlockKeyword("Begin");

// Characters from position `from` (1-based) to the end, or `count` of them.
QString valueAt(const QString &line, int from, qsizetype count = -1)
{
    return line.mid(from - 1, count);
}

} // namespace

void MailTransferToTimer(const QStringList &lines, const MailCommandSettings &settings, MailCommandTarget &target,
                         const BoxClock &clock, const std::function<void(const QString &)> &log,
                         MailCommandMemory &memory)
{
    using namespace mailcommand;
    if (lines.isEmpty())
        return;

    // Refuse a hostile or broken mail before anything touches the box.
    qsizetype longest = 0;
    int blocks = 0;
    for (const QString &line : lines) {
        longest = std::max(longest, line.size());
        if (isKeywordLine(line, BlockKeyword))
            ++blocks;
    }
    // Checked before the code, so an oversized mail costs no further work.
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

    // A code everybody knows, or none, guards nothing: then no command mail is carried out.
    if (!securityCodeUsable(settings.securityCode)) {
        // The hint is logged once per memory object, not once per mail.
        if (!memory.codeHintLogged) {
            memory.codeHintLogged = true;
            log(unusableCodeHint());
        }
        return;
    }

    if (!target.channelSettingsExist()) {
        log(LogNoSettings);
        return;
    }
    target.loadChannelSettings();

    // The security code: the first "Code:" line, every blank removed.
    {
        const auto codeLine = std::find_if(lines.begin(), lines.end(),
                                           [](const QString &l) { return isKeywordLine(l, QLatin1StringView("Code:")); });
        QString given;
        // Only the first code line counts; blanks inside the code are removed too.
        if (codeLine != lines.end())
            given = valueAt(*codeLine, 6).remove(QLatin1Char(' '));
        if (given.isEmpty() || !securityCodeMatches(given, settings.securityCode)) {
            log(LogBadPin);
            return;
        }
    }

    // Every block is read and checked before any of them reaches the list.
    const auto lineAt = [&lines](qsizetype i) { return i < lines.size() ? lines.at(i) : QString(); };
    QList<MailTimer> timers;
    CheckParts parts;
    const QDate today = QDate::currentDate();
    for (qsizetype b = 0; b < lines.size(); ++b) {
        if (!isKeywordLine(lines.at(b), BlockKeyword))
            continue;
        MailTimer timer;

        // The layout is fixed: after the block line come sender, description, start date, stop
        // date, start time, stop time, one per line.
        const QString senderLine = lineAt(b + 1);
        if (!isKeywordLine(senderLine, QLatin1StringView("Sender:"))) {
            log(LogNoSender);
            return;
        }
        const std::optional<ChannelNode> channel =
            channelByKey(target.channelSettings(), valueAt(senderLine, 8, 15).toUpper());
        if (!channel) {
            target.showChannel(std::nullopt);
            log(LogNoSender);
            return;
        }
        timer.service = servicerefs::fromChannelEntry(channel->entry);
        timer.node = channel->node;

        const QString descLine = lineAt(b + 2);
        if (!isKeywordLine(descLine, QLatin1StringView("Desc:"))) {
            log(LogBadDesc);
            return;
        }
        timer.description =
            displayTextToFile(withoutControls(cutAtCharacterBoundary(valueAt(descLine, 6), 32) + ByBoxvisor));

        const QString startDateLine = lineAt(b + 3);
        const QString startTimeLine = lineAt(b + 5);
        if (!isKeywordLine(startDateLine, QLatin1StringView("StartDate:")) ||
            !isKeywordLine(startTimeLine, QLatin1StringView("StartTime:"))) {
            log(LogStartPlace);
            return;
        }
        const auto startDate = parseMailDate(valueAt(startDateLine, 11), settings.locale, today);
        const auto startTime = parseMailTime(valueAt(startTimeLine, 11));
        if (!startDate || !startTime) {
            log(LogStartFormat);
            return;
        }
        timer.begin = clock.DateTimeToEpoch(*startDate, *startTime);

        const QString endDateLine = lineAt(b + 4);
        const QString endTimeLine = lineAt(b + 6);
        if (!isKeywordLine(endDateLine, QLatin1StringView("StopDate:")) ||
            !isKeywordLine(endTimeLine, QLatin1StringView("StopTime:"))) {
            log(LogEndPlace);
            return;
        }
        const auto endDate = parseMailDate(valueAt(endDateLine, 10), settings.locale, today);
        const auto endTime = parseMailTime(valueAt(endTimeLine, 10));
        if (!endDate || !endTime) {
            log(LogEndFormat);
            return;
        }
        // Example: start 20:00 and stop 21:30 on the same day give 5400.
        timer.duration = clock.DateTimeToEpoch(*endDate, *endTime) - timer.begin;
        // The timer window and the box's file hold neither a negative length nor a time that
        // 32-bit seconds cannot count.
        if (timer.duration < 0) {
            log(LogEndBeforeStart);
            return;
        }
        if (!fitsTimerFile(timer.begin, timer.duration)) {
            log(LogOutOfRange);
            return;
        }

        // Each block overwrites these, so the check value comes from the last block; with no block
        // they stay 0 and the expected text is "0".
        parts.startHour = startTime->hour();
        parts.startMinute = startTime->minute();
        parts.endHour = endTime->hour();
        parts.endMinute = endTime->minute();
        parts.startDay = startDate->day();
        parts.startMonth = startDate->month();
        parts.startYear = startDate->year();
        timers.append(timer);
    }

    // Every "ID:" line must carry the check value; however many there are, the list goes to
    // the box once.
    const QString expected = checkValueText(checkValue(parts.startHour, parts.startMinute, parts.endHour,
                                                       parts.endMinute, parts.startDay, parts.startMonth,
                                                       parts.startYear));
    bool sawId = false;
    for (const QString &line : lines) {
        if (!isKeywordLine(line, QLatin1StringView("ID:")))
            continue;
        sawId = true;
        QString given = valueAt(line, 4);
        // Dots become commas, so both separators are accepted for the check value.
        given.replace(QLatin1Char('.'), QLatin1Char(','));
        if (given != expected) {
            log(LogBadId);
            return;
        }
    }
    if (!sawId) {
        log(LogNoId);
        return;
    }

    // Only now is the box asked: the timers go onto its current list.
    target.readTimer();
    TimerList &list = target.timerList();
    for (const MailTimer &timer : timers) {
        list.appendNew(timer.description, timer.service, QString::number(timer.begin), QString::number(timer.duration));
        target.showChannel(timer.node);
    }
    target.listChanged();
    target.saveAndTransfer();
    log(LogSent);
    // The SMS feedback only follows a successful transfer.
    if (settings.smsFeedback)
        target.sendSmsFeedback();
}
