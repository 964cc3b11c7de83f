#pragma once

// The mailbox and calendar sources behind the personal-information layer, as interfaces of
// QtCore types only. Their implementations (IMAP through libetpan with GnuTLS and GMime,
// iCalendar through libical) live in a module that is loaded when a source is first used, so
// that none of those libraries is mapped before the splash shows (outlook/pim_module.h).
//
// A MailSource keeps its own connection on a worker thread and watches the mailbox (IDLE, or a
// poll where the server lacks it); a lost connection is re-established with growing pauses.
// Its events are delivered on the thread that created it. Calls wait for the worker while
// the caller's events are still handled (user input excepted), and throw BoxvisorError.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "outlook/outlook_interface.h"

enum class MailSecurity
{
    Tls,      // TLS from the first byte (port 993)
    StartTls, // plain connection upgraded by STARTTLS (port 143)
    None      // plain text; refused unless the server is a loopback address
};

struct MailAccount
{
    QString server;
    int port = 993;
    MailSecurity security = MailSecurity::Tls;
    QString user;
    QString mailbox = QStringLiteral("INBOX");
    // PEM file of a further certificate authority to trust (the system's stay trusted).
    QString caFile;
    // Seconds between checks where the server cannot notify (no IDLE).
    int pollSeconds = 60;

    bool isConfigured() const { return !server.trimmed().isEmpty() && !user.trimmed().isEmpty(); }
    bool operator==(const MailAccount &) const = default;
};

class MailSource
{
public:
    virtual ~MailSource() = default;

    // Starts the worker; returns at once. Failures are reported through OnLog, once per outage.
    virtual void start() = 0;
    // The password for the account; the worker waits for it before its first log-in.
    virtual void setPassword(const QString &password) = 0;
    // The connection is up.
    virtual bool isConnected() const = 0;

    virtual int count() = 0;
    virtual int unseenCount() = 0;
    // Items first..last by position (1 = oldest) without body: one FETCH for all of them.
    virtual QList<std::optional<MailItem>> items(int first, int last) = 0;
    // The item with this entry id ("uidvalidity:uid"), with body and attachment names.
    virtual MailItem itemById(const QString &entryId) = 0;

    // Once per arriving message.
    std::function<void()> OnNewMail;
    // A line for the activity log (connection lost, back again, refused).
    std::function<void(const QString &)> OnLog;
    // The worker needs the password (first log-in, or the server refused the last one).
    std::function<void()> OnPasswordNeeded;
};

struct CalendarAccount
{
    // A local .ics file, or an http(s)/webcal address; one that names a user
    // (https://anna@host/cal.ics) logs in with the password given through setPassword.
    QString location;
    int refreshSeconds = 900;
    bool isConfigured() const { return !location.trimmed().isEmpty(); }
    bool operator==(const CalendarAccount &) const = default;
};

class CalendarSource
{
public:
    virtual ~CalendarSource() = default;
    // Reads the calendar and arms one timer for the next alarm; returns at once for addresses.
    virtual void start() = 0;
    // Alarm times still ahead (UTC, seconds), for tests and the log.
    virtual QList<qint64> pendingAlarms() const = 0;
    // The password for an address that names a user; the fetch waits for it.
    virtual void setPassword(const QString &password) = 0;

    // The alarm's item summary, at the alarm time.
    std::function<void(const QString &)> OnReminder;
    std::function<void(const QString &)> OnLog;
    // The address names a user and the fetch needs the password (first fetch, or the server
    // refused the last one).
    std::function<void()> OnPasswordNeeded;
};
