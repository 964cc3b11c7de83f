#include "settings/settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "common/error.h"
#include "common/logging.h"
#include "common/profile_file.h"
#include "settings/calendar_address.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <variant>

namespace {
const QString kFileName = QStringLiteral("Boxvisor.ini");
const QString kConfig = QStringLiteral("FrmConfig");
const QString kTelBook = QStringLiteral("FrmTelBook");
const QString kFtp = QStringLiteral("FrmFtp");
const QString kSms = QStringLiteral("FrmSMS");
const QString kBoxAccess = QStringLiteral("BoxAccess");
const QString kMail = QStringLiteral("MailAccount");
const QString kCalendar = QStringLiteral("CalendarSource");
const QString kCallSource = QStringLiteral("CallSource");

// Single-line fields cannot hold a line break in their controls; one that still arrives
// becomes a blank rather than splitting the value across lines of the file.
QString oneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}
} // namespace

namespace {
// How a value is kept in the file: as it is, on one line, or as the SMS memo's escaped text.
enum class Text
{
    OneLine,
    Memo
};

// One key of the file: its section, its name and the field that holds it. The table is in the
// file's order; reading does not depend on it, writing does.
struct Key
{
    const QString &section;
    const char *name;
    std::variant<QString ConfigSettings::*, bool ConfigSettings::*, int ConfigSettings::*, MessageTime ConfigSettings::*>
        field;
    Text text = Text::OneLine;
};

const Key kKeys[] = {
    {kConfig, "EdtMsn", &ConfigSettings::EdtMsn},
    {kConfig, "ChkAllMsn", &ConfigSettings::ChkAllMsn},
    {kConfig, "ChkAktive", &ConfigSettings::ChkAktive},
    {kConfig, "EdtBoxIP", &ConfigSettings::EdtBoxIP},
    {kConfig, "EdtTime", &ConfigSettings::EdtTime},
    {kConfig, "edtSpinX", &ConfigSettings::edtSpinX},
    {kConfig, "edtSpinY", &ConfigSettings::edtSpinY},
    {kConfig, "chkWatchMail", &ConfigSettings::chkWatchMail},
    {kConfig, "chkWatchReminder", &ConfigSettings::chkWatchReminder},
    {kConfig, "ChkeMaiFilter", &ConfigSettings::ChkeMaiFilter},
    {kConfig, "XChangeSupport", &ConfigSettings::XChangeSupport},
    {kConfig, "UseOLContcts", &ConfigSettings::UseOLContcts},
    {kConfig, "ChkMsgOnPC", &ConfigSettings::ChkMsgOnPC},
    {kConfig, "chkMail2Timer", &ConfigSettings::chkMail2Timer},
    {kConfig, "chkMailFeedback", &ConfigSettings::chkMailFeedback},
    {kConfig, "chkSmsFeedback", &ConfigSettings::chkSmsFeedback},
    {kConfig, "edtSecurecode", &ConfigSettings::edtSecurecode},
    {kConfig, "edtFeedbackMail", &ConfigSettings::edtFeedbackMail},
    {kConfig, "edtSmsPhonenumber", &ConfigSettings::edtSmsPhonenumber},
    {kConfig, "GroupProv", &ConfigSettings::GroupProv},
    {kConfig, "edtGateway", &ConfigSettings::edtGateway},
    {kConfig, "edtGatewayText", &ConfigSettings::edtGatewayText},
    {kConfig, "ContactsFile", &ConfigSettings::ContactsFile},
    {kTelBook, "CBTelName", &ConfigSettings::CBTelName},
    {kTelBook, "CBTelNumber", &ConfigSettings::CBTelNumber},
    {kTelBook, "MatchNotations", &ConfigSettings::MatchNotations},
    {kFtp, "BE1", &ConfigSettings::BE1},
    {kBoxAccess, "User", &ConfigSettings::BoxUser},
    {kBoxAccess, "Firmware", &ConfigSettings::BoxFirmware},
    {kSms, "MsgMemoIO", &ConfigSettings::MsgMemoIO, Text::Memo},
    {kMail, "Server", &ConfigSettings::MailServer},
    {kMail, "Port", &ConfigSettings::MailPort},
    {kMail, "Security", &ConfigSettings::MailSecurity},
    {kMail, "User", &ConfigSettings::MailUser},
    {kMail, "Mailbox", &ConfigSettings::MailBox},
    {kMail, "CaFile", &ConfigSettings::MailCaFile},
    {kCalendar, "Location", &ConfigSettings::CalendarLocation},
    {kCalendar, "RefreshMinutes", &ConfigSettings::CalendarRefreshMinutes},
    // Added later: written after every older key, at the end of its section.
    {kConfig, "MailTimerSenders", &ConfigSettings::MailTimerSenders},
    // Added later: the call source and the mute during a call, a section of their own.
    {kCallSource, "Kind", &ConfigSettings::CallSourceKind},
    {kCallSource, "RouterAddress", &ConfigSettings::RouterAddress},
    {kCallSource, "MonitorPort", &ConfigSettings::RouterMonitorPort},
    {kCallSource, "CapiPort", &ConfigSettings::RouterCapiPort},
    {kCallSource, "CapiController", &ConfigSettings::RouterCapiController},
    {kCallSource, "MuteDuringCall", &ConfigSettings::MuteDuringCall},
};

// Numbers the program can only use within a range (what their controls can show and what their
// readers can work with); a choice is a range of indexes. Other numbers need only be integers.
struct Range
{
    int ConfigSettings::*field;
    int min;
    int max;
};
const Range kRanges[] = {
    {&ConfigSettings::GroupProv, 0, 1},
    {&ConfigSettings::BoxFirmware, 0, 1},
    {&ConfigSettings::MailPort, 1, 65535},
    {&ConfigSettings::CalendarRefreshMinutes, 1, 1440},
    {&ConfigSettings::CallSourceKind, 0, 2},
    {&ConfigSettings::RouterMonitorPort, 1, 65535},
    // The CAPI library keeps the port in a signed 16-bit number.
    {&ConfigSettings::RouterCapiPort, 1, 32767},
    {&ConfigSettings::RouterCapiController, 0, 5},
};

bool inRange(int ConfigSettings::*field, int value)
{
    for (const Range &r : kRanges) {
        if (r.field == field)
            return value >= r.min && value <= r.max;
    }
    return true;
}

// Texts that must name one of a few choices, stored in their canonical spelling.
std::optional<QString> readChoice(QString ConfigSettings::*field, const QString &text)
{
    if (field != &ConfigSettings::MailSecurity)
        return text;
    for (const char *word : MailSecurityWords) {
        if (text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(word);
    }
    return std::nullopt;
}

QString unreadId(const Key &key)
{
    return key.section + u'/' + QLatin1String(key.name);
}

template <class... F> struct Overloaded : F...
{
    using F::operator()...;
};
// clang 14 (the fuzzing build) deduces aggregate bases only with a guide.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// The file's text of a value (what saving writes for it, before the line-break handling).
QString fileText(const ConfigSettings &s, const Key &key)
{
    return std::visit(Overloaded{[&](QString ConfigSettings::*f) { return s.*f; },
                                 [&](bool ConfigSettings::*f) { return QString::number(s.*f ? 1 : 0); },
                                 [&](int ConfigSettings::*f) { return QString::number(s.*f); },
                                 [&](MessageTime ConfigSettings::*f) { return (s.*f).text(); }},
                      key.field);
}
} // namespace

MessageTime::MessageTime(QString text) : m_text(std::move(text))
{
    const std::optional<int> seconds = tryStrToInt(m_text);
    m_valid = seconds.has_value();
    if (m_valid)
        m_seconds = std::clamp(*seconds, 0, std::numeric_limits<int>::max() / 1000);
}

QString MessageTime::boxText() const
{
    return m_valid ? m_text : QString::number(DefaultSeconds);
}

ConfigSettings loadSettings(const QString &iniPath, UnreadableValues unreadable)
{
    const ProfileFile ini(iniPath);
    const ConfigSettings d;
    ConfigSettings s;
    // No value of the file can hold a line break, so this marks a missing key.
    const QString missing = QStringLiteral("\n");
    for (const Key &key : kKeys) {
        const QString name = QLatin1String(key.name);
        const QString text = ini.readString(key.section, name, missing);
        if (text == missing)
            continue;
        const bool read = std::visit(
            Overloaded{[&](QString ConfigSettings::*f) {
                           const std::optional<QString> value =
                               readChoice(f, key.text == Text::Memo ? decodeMemoValue(text) : text);
                           if (value)
                               s.*f = *value;
                           return value.has_value();
                       },
                       [&](bool ConfigSettings::*f) {
                           const std::optional<int> value = tryStrToInt(text);
                           if (value)
                               s.*f = *value != 0;
                           return value.has_value();
                       },
                       [&](int ConfigSettings::*f) {
                           const std::optional<int> value = tryStrToInt(text);
                           const bool usable = value && inRange(f, *value);
                           if (usable)
                               s.*f = *value;
                           return usable;
                       },
                       [&](MessageTime ConfigSettings::*f) {
                           // The text stays as typed; its seconds follow the one rule.
                           s.*f = MessageTime(text);
                           return (s.*f).isValid();
                       }},
            key.field);
        if (!read) {
            // The message time keeps its text (the field shows it); only its seconds are the default's.
            if (!std::holds_alternative<MessageTime ConfigSettings::*>(key.field))
                s.unreadText.insert(unreadId(key), text);
            if (unreadable == UnreadableValues::Warn)
                qCWarning(lcSettings).noquote()
                    << QStringLiteral("%1: [%2] %3=\"%4\" cannot be read; the default \"%5\" is used")
                           .arg(iniPath, key.section, name, text, fileText(d, key));
        }
    }
    return s;
}

void saveSettings(const QString &iniPath, const ConfigSettings &s)
{
    // One atomic replacement: a failure leaves the previous file whole instead of half saved.
    ProfileBatch ini(iniPath);
    ini.writeString(QStringLiteral("by talvik"), QStringLiteral("Info"),
                    QStringLiteral("Konfigurationsdatei von Boxvisor "));
    const ConfigSettings d;
    for (const Key &key : kKeys) {
        const QString name = QLatin1String(key.name);
        const auto unread = s.unreadText.constFind(unreadId(key));
        if (unread != s.unreadText.cend() && fileText(s, key) == fileText(d, key)) {
            // Still the default it took for a value that could not be read: the file keeps its text.
            ini.writeString(key.section, name, oneLine(*unread));
            continue;
        }
        std::visit(Overloaded{[&](QString ConfigSettings::*f) {
                                  // A calendar address's password belongs in the keyring; the
                                  // program takes it there before it saves.
                                  const QString value =
                                      f == &ConfigSettings::CalendarLocation ? splitCalendarAddress(s.*f).location : s.*f;
                                  ini.writeString(key.section, name,
                                                  key.text == Text::Memo ? encodeMemoValue(value) : oneLine(value));
                              },
                              [&](bool ConfigSettings::*f) { ini.writeBool(key.section, name, s.*f); },
                              [&](int ConfigSettings::*f) { ini.writeInteger(key.section, name, s.*f); },
                              [&](MessageTime ConfigSettings::*f) {
                                  ini.writeString(key.section, name, oneLine((s.*f).text()));
                              }},
                   key.field);
    }
    ini.commit();
}

QString settingsFilePathFor(const QString &programDir, const QString &userConfigDir)
{
    const QFileInfo dir(programDir);
    if (dir.isDir() && dir.isWritable())
        return QDir(programDir).filePath(kFileName);
    QDir().mkpath(userConfigDir);
    return QDir(userConfigDir).filePath(kFileName);
}

QString settingsFilePath()
{
    return settingsFilePathFor(QCoreApplication::applicationDirPath(),
                               QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

QString encodeMemoValue(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            out += QStringLiteral("\\n");
        } else {
            out += c;
        }
    }
    return out;
}

QString decodeMemoValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar next = value.at(i + 1);
            if (next == u'n') {
                out += u'\n';
                ++i;
                continue;
            }
            if (next == u'\\') {
                out += u'\\';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
