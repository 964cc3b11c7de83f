/*
 * MovieFtp keeps at most one live FTP session in m_session, opened on demand by each operation
 * through open() and connect(). Every operation first changes to MovieFolder, so it works whatever
 * directory an earlier call left. download() asks the size, continues an existing ".part" file,
 * marks the transfer as active, then checks the length on disk and renames. While the flag is set,
 * finish() and disconnect() park the session in m_ending instead of destroying it, and the next
 * connect() releases it.
 */
#include "boxtools/movie_ftp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "boxtools/local_names.h"
#include "common/error.h"

void MovieFtp::connect()
{
    if (m_session)
        return;
    // A new connection is the point where a session parked in m_ending is finally destroyed.
    m_ending.reset();
    m_session = m_box.ftpConnect();
    // The waiting mode set earlier through setWhileWaiting also applies to the new session.
    m_session->setWhileWaiting(m_mode);
}

void MovieFtp::setWhileWaiting(WhileWaiting mode)
{
    m_mode = mode;
    if (m_session)
        m_session->setWhileWaiting(mode);
}

FtpSession &MovieFtp::open()
{
    connect();
    return *m_session;
}

void MovieFtp::finish()
{
    if (!m_session)
        return;
    if (m_transferActive) {
        // Inside the transfer's own progress report: the session cuts the transfer and quits
        // once it has returned, so it must outlive this call.
        m_session->quit();
        m_ending = std::move(m_session);
        return;
    }
    // Moving the session out first leaves the object without one even if quit() throws; the local
    // pointer destroys it either way.
    std::unique_ptr<FtpSession> session = std::move(m_session);
    session->quit();
}

void MovieFtp::disconnect()
{
    if (!m_session)
        return;
    if (m_transferActive) {
        m_session->disconnect();
        m_ending = std::move(m_session);
        return;
    }
    m_session->disconnect();
    m_session.reset();
}

void MovieFtp::fetchRecordingsList(const QString &localFile)
{
    FtpSession &ftp = open();
    const QString folder = QFileInfo(localFile).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw FileError(QStringLiteral("Der Ordner \"%1\" kann nicht angelegt werden.").arg(folder));
    ftp.changeDir(QLatin1String(MovieFolder));
    ftp.retrieve(QLatin1String(MovieFolder) + QLatin1String(RecordingsListName), localFile);
}

QStringList MovieFtp::listRecordingFiles(const QString &fileName)
{
    FtpSession &ftp = open();
    ftp.changeDir(QLatin1String(MovieFolder));
    return ftp.listNames(fileName + QLatin1Char('*'));
}

qint64 MovieFtp::size(const QString &name)
{
    FtpSession &ftp = open();
    ftp.changeDir(QLatin1String(MovieFolder));
    return ftp.size(name);
}

DownloadResult MovieFtp::download(const QString &name, const QString &folder, const TransferProgress &progress)
{
    // The name is checked before any FTP work, so a bad name throws with no session opened and
    // nothing written.
    const QString finalPath = localFilePath(folder, name);
    const QString partPath = partialFilePath(finalPath);
    FtpSession &ftp = open();
    ftp.changeDir(QLatin1String(MovieFolder));
    DownloadResult result;
    result.size = ftp.size(name);
    const QFileInfo part(partPath);
    if (part.exists())
        result.resumedFrom = part.size();
    // A part larger than the box's file belongs to another recording of that name.
    if (result.size >= 0 && result.resumedFrom > result.size)
        result.resumedFrom = 0;

    const qint64 expected = result.size;
    TransferProgress report;
    if (progress)
        report = [&progress, expected](qint64 done, qint64 total) {
            return progress(done, total > 0 ? total : expected);
        };
    // The flag must be cleared on every path, so the catch resets it before rethrowing.
    m_transferActive = true;
    try {
        ftp.retrieveFrom(QLatin1String(MovieFolder) + name, partPath, result.resumedFrom, report);
    } catch (...) {
        m_transferActive = false;
        throw;
    }
    m_transferActive = false;

    // The length on disk is compared, not the reported count. Size 1000 and 800 bytes on disk
    // throws and keeps the ".part"; with an unknown size any length is taken.
    const qint64 got = QFileInfo(partPath).size();
    if (result.size >= 0 && got != result.size)
        throw TransferError(QStringLiteral("Der Download von \"%1\" ist unvollständig (%2 von %3 Bytes); er kann "
                                           "fortgesetzt werden.")
                                .arg(name)
                                .arg(got)
                                .arg(result.size),
                            0);
    result.size = got;
    // QFile::rename does not overwrite an existing file, so an older copy is removed first.
    if (QFile::exists(finalPath) && !QFile::remove(finalPath))
        throw FileError(QStringLiteral("Die Datei \"%1\" kann nicht ersetzt werden.").arg(finalPath));
    if (!QFile::rename(partPath, finalPath))
        throw FileError(QStringLiteral("Die Datei \"%1\" kann nicht in \"%2\" umbenannt werden.").arg(partPath, finalPath));
    return result;
}
