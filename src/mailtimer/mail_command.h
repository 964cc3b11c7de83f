#pragma once

// Timers by mail: reads the body of a "Mail2BoxTimer" mail (security code, timer blocks, check
// value), appends the commanded timers to the timer list and has the list sent to the box. The
// reader owns only the command format and the order of its checks; reading and sending the
// list, the channel chooser and the SMS feedback belong to the target the caller passes in, and
// every message goes to the caller's log function (which adds the date and time).
//
// A command mail is all or nothing: the whole mail (code, every block, check value) is read and
// checked before the box is asked for its list, and only then are its timers appended and the
// list sent, once. Without a code of the user's own (MinSecurityCodeLength characters or more,
// not the settings' placeholder) no command mail is carried out at all.
//
// Outside input is capped: a body beyond MaxBodyLines lines, a line beyond MaxLineLength
// characters and more than MaxTimerBlocks blocks are refused with a log line, so a hostile mail
// can neither stall the program nor flood the box's timer list.

#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <optional>

class BoxClock;
class ChannelSettings;
class TimerList;

namespace mailcommand {

inline constexpr qsizetype MaxBodyLines = 5000;
inline constexpr qsizetype MaxLineLength = 1000;
inline constexpr int MaxTimerBlocks = 50;

// The subject a command mail carries, compared exactly.
inline const QString Subject = QStringLiteral("Mail2BoxTimer");

// The check value's text: sqrt(sum) * 1000 / 2 in general format with at most 15 significant
// digits and "," as decimal separator ("23135,4706025185" for the sum 2141).
QString checkValueText(double value);
double checkValue(int startHour, int startMinute, int endHour, int endMinute, int startDay, int startMonth,
                  int startYear);

inline constexpr qsizetype MinSecurityCodeLength = 8;

// True when a configured code can guard the command mails: at least MinSecurityCodeLength
// characters, no blank (the mail's code is compared with its blanks removed), and not the
// placeholder every new settings file carries.
bool securityCodeUsable(const QString &configured);
// The log line, once per run, while the configured code is not usable.
QString unusableCodeHint();

// The allowed senders setting: addresses separated by commas, semicolons or blanks. Empty
// allows every sender.
QStringList senderList(const QString &setting);
// True when the address is in the list (letter case ignored) or the list is empty.
bool senderAllowed(const QString &address, const QStringList &allowed);
// The log line for a command mail whose sender is not in the list.
QString refusedSenderLog(const QString &address);

// At most maxUnits UTF-16 units of text, cut back to the last character boundary (never inside
// a surrogate pair or between a character and its combining marks).
QString cutAtCharacterBoundary(const QString &text, qsizetype maxUnits);

// Compares two codes in time that depends only on their lengths, not on where they differ. An
// empty expected code never matches: a mailbox without a configured code accepts no command.
bool securityCodeMatches(const QString &given, const QString &expected);

// A date in the locale's short format order (day.month.year under German settings), any
// non-digit as separator, leading and trailing blanks allowed. A two-digit year falls in the
// hundred years around the current year (Qt's reading of "yy" would put it in the 1900s).
std::optional<QDate> parseMailDate(const QString &text, const QLocale &locale, const QDate &today);
// hours:minutes with optional :seconds.
std::optional<QTime> parseMailTime(const QString &text);

// Removes line breaks and other control characters from an outside text bound for a file.
QString withoutControls(const QString &text);

// A channel entry picked by its key, and its position among the tree's nodes (bouquet names
// included, as the chooser lists them).
struct ChannelNode
{
    QString entry;
    qsizetype node = 0;
};
// The first channel entry (tree order) whose text starts with key. Bouquet names are no
// channels and never match; an empty key matches nothing.
std::optional<ChannelNode> channelByKey(const ChannelSettings &settings, const QString &key);

// The box's timer file holds begin and end as 32-bit seconds since 1970.
bool fitsTimerFile(qint64 begin, qint64 duration);

} // namespace mailcommand

// What the reader asks of the timer window and the SMS window.
class MailCommandTarget
{
public:
    virtual ~MailCommandTarget() = default;
    // Read Timer: fetches the box's list into timerList() (a failure has been shown and the list
    // stays as it was).
    virtual void readTimer() = 0;
    // MorvelSettings/BVSettings.set exists.
    virtual bool channelSettingsExist() const = 0;
    // Loads it into the channel chooser.
    virtual void loadChannelSettings() = 0;
    virtual TimerList &timerList() = 0;
    // The channel settings as loaded by loadChannelSettings(); the reader picks channels there.
    virtual const ChannelSettings &channelSettings() const = 0;
    // Shows the chooser's node at this position of ChannelSettings::nodesInOrder(), or "???"
    // for nullopt.
    virtual void showChannel(std::optional<qsizetype> /*node*/) {}
    // Save + transfer of the timer window; throws on a failed upload or reload request.
    virtual void saveAndTransfer() = 0;
    // The SMS window's send action.
    virtual void sendSmsFeedback() = 0;
    // The list was changed directly; the window shows it again.
    virtual void listChanged() {}
};

// What the reader keeps from one command mail to the next during a run of the program.
struct MailCommandMemory
{
    bool codeHintLogged = false;
};

struct MailCommandSettings
{
    QString securityCode; // edtSecurecode
    bool smsFeedback = false; // chkSmsFeedback
    QLocale locale = QLocale::system();
};

// MailTransferToTimer: processes the body's lines as a command mail. Log lines are passed to
// log without the date and time. Exceptions of saveAndTransfer() and sendSmsFeedback() pass on
// to the caller.
void MailTransferToTimer(const QStringList &lines, const MailCommandSettings &settings, MailCommandTarget &target,
                         const BoxClock &clock, const std::function<void(const QString &)> &log,
                         MailCommandMemory &memory);
