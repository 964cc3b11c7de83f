/*
 * Each transfer opens an FTP session, moves the file, then aborts and quits the session. Sending
 * also asks the box over HTTP to reload its timer list.
 */
#include "timers/box_timers.h"

#include <memory>

void fetchBoxTimers(BoxClient &box, const QString &localFile, const TransferProgress &progress)
{
    std::unique_ptr<FtpSession> session = box.ftpConnect();
    session->retrieve(QLatin1String(BoxTimerPath), localFile, progress);
    session->abort();
    session->quit();
}

void sendBoxTimers(BoxClient &box, const QString &localFile, const TransferProgress &progress)
{
    {
        std::unique_ptr<FtpSession> session = box.ftpConnect();
        session->store(localFile, QLatin1String(BoxTimerPath), progress);
        session->abort();
        session->quit();
    }
    // The inner scope ends the FTP session before this request, so the reload happens after the
    // upload has finished.
    box.httpGet(QByteArray(ReloadTimerListTarget), AfterRequest::Close);
}
