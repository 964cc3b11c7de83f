#include "settings/settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "common/error.h"
#include "common/profile_file.h"
#include "settings/calendar_address.h"

#include <algorithm>
#include <limits>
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
    std::variant<QString ConfigSettings::*, bool ConfigSettings::*, int ConfigSettings::*> field;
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
};

template <class... F> struct Overloaded : F...
{
    using F::operator()...;
};
// clang 14 (the fuzzing build) deduces aggregate bases only with a guide.
template <class... F> Overloaded(F...) -> Overloaded<F...>;
} // namespace

ConfigSettings loadSettings(const QString &iniPath)
{
    const ProfileFile ini(iniPath);
    const ConfigSettings d;
    ConfigSettings s;
    for (const Key &key : kKeys) {
        const QString name = QLatin1String(key.name);
        std::visit(Overloaded{[&](QString ConfigSettings::*f) {
                                  const QString value = ini.readString(key.section, name, d.*f);
                                  s.*f = key.text == Text::Memo ? decodeMemoValue(value) : value;
                              },
                              [&](bool ConfigSettings::*f) { s.*f = ini.readBool(key.section, name, d.*f); },
                              [&](int ConfigSettings::*f) { s.*f = ini.readInteger(key.section, name, d.*f); }},
                   key.field);
    }
    return s;
}

void saveSettings(const QString &iniPath, const ConfigSettings &s)
{
    // One atomic replacement: a failure leaves the previous file whole instead of half saved.
    ProfileBatch ini(iniPath);
    ini.writeString(QStringLiteral("by talvik"), QStringLiteral("Info"),
                    QStringLiteral("Konfigurationsdatei von Boxvisor "));
    for (const Key &key : kKeys) {
        const QString name = QLatin1String(key.name);
        std::visit(Overloaded{[&](QString ConfigSettings::*f) {
                                  // A calendar address's password belongs in the keyring; the
                                  // program takes it there before it saves.
                                  const QString value =
                                      f == &ConfigSettings::CalendarLocation ? splitCalendarAddress(s.*f).location : s.*f;
                                  ini.writeString(key.section, name,
                                                  key.text == Text::Memo ? encodeMemoValue(value) : oneLine(value));
                              },
                              [&](bool ConfigSettings::*f) { ini.writeBool(key.section, name, s.*f); },
                              [&](int ConfigSettings::*f) { ini.writeInteger(key.section, name, s.*f); }},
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

int messageTimeInterval(const QString &edtTime)
{
    return std::clamp(strToInt(edtTime), 0, std::numeric_limits<int>::max() / 1000) * 1000;
}
