#pragma once

// The download window's FTP work on the box's recordings folder: fetching the recordings list,
// listing a recording's files, asking sizes and downloading files. One session at a time,
// opened by connect() and ended by finish() (QUIT) or disconnect().
//
// Downloads go to "<name>.part" in the chosen folder and are renamed to "<name>" only when
// complete; a ".part" left by an aborted or cut download is continued from where it stopped.

#include <QString>
#include <QStringList>

#include <memory>

#include "box/box_client.h"
#include "boxtools/recordings_list.h"

inline constexpr char MovieFolder[] = "/hdd/movie/";

struct DownloadResult
{
    qint64 resumedFrom = 0; // bytes that were already there from an earlier try
    qint64 size = 0;        // the complete file's size
};

class MovieFtp
{
public:
    explicit MovieFtp(BoxClient &box) : m_box(box) {}

    // Logs in when no session is open. Throws the client's error.
    void connect();
    bool connected() const { return m_session != nullptr; }
    FtpSession *session() const { return m_session.get(); }
    // Applies to this and later sessions.
    void setWhileWaiting(WhileWaiting mode);

    // Ends the session with QUIT. Called from a progress report, the running transfer is cut
    // first and ends with CancelledError.
    void finish();
    // Drops the session without QUIT.
    void disconnect();

    // CWD to the recordings folder, then the box's recordings list over localFile (its folder
    // is created when missing).
    void fetchRecordingsList(const QString &localFile);
    // The names that begin with a recording's file name (a recording may span several files).
    QStringList listRecordingFiles(const QString &fileName);
    // Size of a file in the recordings folder, -1 when the box does not tell.
    qint64 size(const QString &name);
    // Downloads name from the recordings folder into folder, continuing a ".part" file of an
    // earlier try. progress gets bytes of the whole file and its size (-1 unknown); returning
    // false aborts. Throws FileError for a name that is not a plain file name (nothing is
    // written then), the client's errors otherwise; the ".part" file stays after a failure.
    DownloadResult download(const QString &name, const QString &folder, const TransferProgress &progress = {});

    bool transferActive() const { return m_transferActive; }

private:
    FtpSession &open();

    BoxClient &m_box;
    std::unique_ptr<FtpSession> m_session;
    std::unique_ptr<FtpSession> m_ending; // a session told to end from inside its own transfer
    WhileWaiting m_mode = WhileWaiting::HoldUserInput;
    bool m_transferActive = false;
};
