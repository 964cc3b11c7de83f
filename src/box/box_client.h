#pragma once

// The one client that talks to the set-top box: plain HTTP GETs whose target the caller builds,
// and FTP sessions (as the box's user from the log-in source, else "root") in binary mode with
// active data connections. Callers wait for each
// request; implementations keep the window painting meanwhile and end an unreachable box with
// the client's error within seconds. Errors are TransferError (common/error.h).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "common/error.h"

// Bytes done and total (-1 when unknown); return false to abort the transfer.
using TransferProgress = std::function<bool(qint64 done, qint64 total)>;

// Whether the HTTP connection is closed after the request or left open for the next one.
enum class AfterRequest
{
    Close,
    KeepOpen
};

// What the waiting thread does with user input (keys, clicks) while a request runs: hold it
// until the request has ended (the window still repaints), or handle it, for windows that
// offer an abort button during long downloads.
enum class WhileWaiting
{
    HoldUserInput,
    HandleUserInput
};

// One logged-in FTP connection. Calls come from one thread at a time; a call made while another
// one of the same session waits (from an event handled meanwhile) fails with TransferError,
// except abort(), quit() and disconnect(). Do not destroy a session while one of its calls waits.
class FtpSession
{
public:
    virtual ~FtpSession() = default;

    // Applies to the following calls of this session; the default holds user input.
    virtual void setWhileWaiting(WhileWaiting mode) { (void)mode; }

    virtual void changeDir(const QString &dir) = 0;
    // Downloads remote (absolute or relative to the current folder) over localPath; the local
    // file is replaced only by a complete download.
    virtual void retrieve(const QString &remote, const QString &localPath,
                          const TransferProgress &progress = {}) = 0;
    // Continues a download: localPath is cut to offset bytes and the rest of remote, from byte
    // offset on (REST), is appended as it arrives, so that a cut transfer keeps what came. The
    // progress counts the whole file (offset included); its total is -1 when offset is not 0.
    virtual void retrieveFrom(const QString &remote, const QString &localPath, qint64 offset,
                              const TransferProgress &progress = {});
    // Uploads localPath to remote + ".upload", then renames that over remote: the box's file is
    // replaced only by a complete upload, and a failed one leaves no temporary file behind.
    virtual void store(const QString &localPath, const QString &remote,
                       const TransferProgress &progress = {}) = 0;
    // Name-only listing (NLST) of mask in the current folder.
    virtual QStringList listNames(const QString &mask = {}) = 0;
    // Size in bytes, or -1 when the box refuses to tell (no such file, a folder).
    virtual qint64 size(const QString &remote) = 0;
    // ABOR: stops a transfer in progress (from a progress callback or another thread); the
    // transfer then throws CancelledError. Between transfers it sends ABOR, which stops nothing;
    // sessions end with abort(), quit().
    virtual void abort() = 0;
    // QUIT, then disconnect. Called during a transfer (from its progress callback), it aborts
    // the transfer and closes the session when the transfer has ended.
    virtual void quit() = 0;
    // Drops the connection without QUIT (same rule during a transfer).
    virtual void disconnect() = 0;
};

// The box's web log-in (HTTP Basic), for boxes whose web interface asks for one.
struct BoxLogin
{
    QString user;
    QString password;
};

// Which FTP log-in is wanted: the first of a connection, or the one after the box refused it.
enum class LoginAttempt
{
    First,
    AfterRefusal
};

struct BoxLoginSource
{
    // Asked before every HTTP request; nothing means no log-in is sent. May throw (a password
    // prompt the user cancelled), which ends the request with that error.
    std::function<std::optional<BoxLogin>()> login;
    // Told when the box refused the log-in, so that a password kept for the run is asked again.
    std::function<void()> refused;
    // Asked for each FTP connection: the user set for the box (empty: "root") and the password
    // kept for it (empty: the box's built-in one), without asking the user. After a refusal the
    // user is asked; throws CancelledError when the prompt is cancelled.
    std::function<BoxLogin(LoginAttempt)> ftpLogin;
};

// A session that cannot continue a download says so instead of starting over.
inline void FtpSession::retrieveFrom(const QString &remote, const QString &, qint64, const TransferProgress &)
{
    throw TransferError(QStringLiteral("Der Download von \"%1\" kann nicht fortgesetzt werden.").arg(remote), 0);
}

class BoxClient
{
public:
    virtual ~BoxClient() = default;

    // The box address as currently configured (host or host:port as the user typed it).
    virtual QString address() const = 0;
    // GET "http://" + address + target. target starts with "/" and is sent as built, except
    // that bytes that may not appear in a request line are percent-encoded. Returns the body.
    virtual QByteArray httpGet(const QByteArray &target, AfterRequest after = AfterRequest::Close) = 0;
    // Connects and logs in; the session ends with quit() or when destroyed. A refused log-in
    // asks the log-in source once more (AfterRefusal) and tries again; a second refusal, or a
    // cancelled prompt, throws LoginRefusedError.
    virtual std::unique_ptr<FtpSession> ftpConnect() = 0;
    // Where the HTTP requests take their log-in from; without one, none is sent.
    virtual void setLoginSource(BoxLoginSource source) { (void)source; }
};

// Makes an outside value (a calling number, a name, a mail subject) safe inside a query value:
// every byte of its UTF-8 that is not an unreserved URL character is percent-encoded, '%'
// included, so that the box decodes exactly the text given. The value can then never end its
// parameter ('&', '#') or break the request line (blank, CR, LF).
QByteArray encodeQueryValue(const QString &text);
