#pragma once

// The settings file "Boxvisor.ini": one struct with a field per key, and the functions that
// read it at start-up and write it at the end. The configuration dialog and the other windows
// copy these values into and out of their controls; this file knows nothing of windows.

#include <QDir>
#include <QMap>
#include <QString>

// The message time: the text as the user typed it and the seconds it stands for, read once when
// the text is set. Every reader (the message request, the timers) takes it from here, so that one
// rule decides what a text means: an integer as the run-time reads it, held to 0 .. what a timer
// can take; any other text (empty included) means the default of 10 seconds.
class MessageTime
{
public:
    static constexpr int DefaultSeconds = 10;

    MessageTime(QString text = QStringLiteral("10")); // NOLINT: a text is a message time
    const QString &text() const { return m_text; }
    // False when the text is no integer (its seconds are then the default's).
    bool isValid() const { return m_valid; }
    int seconds() const { return m_seconds; }
    // The seconds as a timer interval in milliseconds.
    int intervalMs() const { return m_seconds * 1000; }
    // What the box's message request carries: the text as typed, or the default's when the
    // text is no number, so that the TV and the timers show the message equally long.
    QString boxText() const;

    friend bool operator==(const MessageTime &a, const MessageTime &b) { return a.m_text == b.m_text; }

private:
    QString m_text;
    int m_seconds = DefaultSeconds;
    bool m_valid = true;
};

// The settings file's words for the mail security, in the order the account page offers them.
inline constexpr const char *MailSecurityWords[] = {"TLS", "STARTTLS", "NONE"};

// One field per key, named after the key, holding the value used when the key is missing.
struct ConfigSettings
{
    // Section "FrmConfig"
    QString EdtMsn = QStringLiteral("41");
    bool ChkAllMsn = true;
    bool ChkAktive = true;
    QString EdtBoxIP = QStringLiteral("192.168.0.12");
    MessageTime EdtTime;
    int edtSpinX = 10;
    int edtSpinY = 10;
    bool chkWatchMail = false;
    bool chkWatchReminder = false;
    bool ChkMsgOnPC = false;
    bool ChkeMaiFilter = false;
    bool XChangeSupport = false;
    bool UseOLContcts = true;
    bool chkMail2Timer = false;
    bool chkMailFeedback = false;
    bool chkSmsFeedback = false;
    QString edtSecurecode = QStringLiteral("XYZ");
    QString edtFeedbackMail = QStringLiteral("?@?");
    QString edtSmsPhonenumber = QStringLiteral("017*");
    int GroupProv = 1;  // 0 = TAP, 1 = UCP
    int edtGateway = 1; // line index in the gateway list
    QString edtGatewayText;
    QString ContactsFile; // vCard contacts file (Linux addition, after the original keys of its section)
    // Sender addresses whose timer mails are carried out, separated by commas, semicolons or
    // blanks; empty: any sender with the right code (Linux addition, after the keys above).
    QString MailTimerSenders;

    // Section "FrmTelBook"
    int CBTelName = 1;
    int CBTelNumber = 1;
    bool MatchNotations = false; // also match other notations of a number (Linux addition)

    // Section "FrmFtp": local folder for downloaded recordings. A drive letter means nothing
    // here, so the default is the user's home folder.
    QString BE1 = QDir::homePath();

    // Section "BoxAccess" (Linux addition): the box's web log-in, for builds that ask for one
    // (empty: none is sent; the password is kept in the desktop keyring, never here), and the
    // firmware generation whose zap and volume requests are sent (0 = 2003, 1 = 2004 and later).
    QString BoxUser;
    int BoxFirmware = 0;

    // Section "FrmSMS": the SMS memo's whole text; may hold line breaks ('\n'), which the file
    // stores escaped so that the value stays on one line.
    QString MsgMemoIO = QStringLiteral("IO");

    // Section "MailAccount" (Linux addition): the IMAP mailbox. Its password is kept in the
    // desktop keyring, never here. Security is "TLS", "STARTTLS" or "NONE" (loopback only).
    QString MailServer;
    int MailPort = 993;
    QString MailSecurity = QStringLiteral("TLS");
    QString MailUser;
    QString MailBox = QStringLiteral("INBOX");
    QString MailCaFile; // a further certificate authority to trust (a test server's)

    // Section "CalendarSource" (Linux addition): a local .ics file or an http(s)/webcal address.
    QString CalendarLocation;
    int CalendarRefreshMinutes = 15;

    // Section "CallSource" (Linux addition): where calls come from. 0 = the ISDN card through
    // CAPI, 1 = the router's call monitor (TCP), 2 = the router's CAPI over TCP, on one
    // controller (1-5; SIP calls arrive on 5) or on all (0). MuteDuringCall sets the box's
    // volume to 0 while an announced call is answered.
    int CallSourceKind = 0;
    QString RouterAddress = QStringLiteral("169.254.1.1");
    int RouterMonitorPort = 1012;
    int RouterCapiPort = 5031;
    int RouterCapiController = 5;
    bool MuteDuringCall = false;

    // The stored text of each value that could not be read ("Section/Key"; the value took its
    // default). Saving writes the text back as it was while the value still holds that default.
    QMap<QString, QString> unreadText;

    bool operator==(const ConfigSettings &) const = default;
};

// Reads every key anew from the file, in start-up order; missing keys give the defaults above.
// Numbers, choices and times are read here: a value that cannot be read (no number, a number out
// of the range the program can use, an unknown choice) takes its default, is kept in unreadText
// and gives one warning (logging category "boxvisor.settings") naming the key and the value.
// A look ahead at a few values before the file is loaded for good passes Quiet, so that each
// unreadable value is still told once.
enum class UnreadableValues
{
    Warn,
    Quiet
};
ConfigSettings loadSettings(const QString &iniPath, UnreadableValues unreadable = UnreadableValues::Warn);

// Writes the "by talvik" entry and then every key, in one atomic replacement of the file. A value
// in unreadText that still holds its default is written back with its stored text.
// Throws FileError (naming the file and the reason) when the file cannot be written; the old
// file is then left as it was.
void saveSettings(const QString &iniPath, const ConfigSettings &settings);

// "Boxvisor.ini" in the program's folder, or in the user's configuration folder when the
// program's folder is not writable (an installed program usually lives in a read-only folder).
QString settingsFilePath();

// The rule behind settingsFilePath(), with the folders passed in.
QString settingsFilePathFor(const QString &programDir, const QString &userConfigDir);

// How the SMS memo's text is kept on one line of the file: '\' becomes "\\", a line break
// (CR LF, CR or LF) becomes "\n". Decoding keeps a '\' before any other character as it is.
QString encodeMemoValue(const QString &text);
QString decodeMemoValue(const QString &value);
