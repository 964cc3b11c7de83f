/*
 * Carries out the receiver's jobs on an Enigma 1 box through the shared box client: single HTTP
 * requests for messages, zapping, volume and the current service, and FTP sessions for the timer
 * and channel list files. Recordings are handed to the movie FTP helper. Timer writing keeps an
 * order: the local file is saved, uploaded, and only then is the box asked to reload it.
 */
#include "receiver/enigma1_receiver.h"

Enigma1Receiver::Enigma1Receiver(BoxClient &box, std::function<BoxFirmware()> firmware, QString startDir)
    : m_box(box), m_firmware(std::move(firmware)), m_folders(std::move(startDir)), m_movies(box)
{
}

BoxFirmware Enigma1Receiver::firmware() const
{
    // Without a firmware callback, the 2003 generation's requests are sent.
    return m_firmware ? m_firmware() : BoxFirmware::Firmware2003;
}

void Enigma1Receiver::showMessage(const BoxMessage &message, TvMessageKind)
{
    m_box.httpGet(messageTarget(message), AfterRequest::Close);
}

void Enigma1Receiver::zap(const QString &channelEntry)
{
    m_box.httpGet(zapTarget(channelEntry, firmware()), AfterRequest::KeepOpen);
}

void Enigma1Receiver::setVolume(int position)
{
    m_box.httpGet(volumeTarget(position, firmware()), AfterRequest::KeepOpen);
}

std::optional<int> Enigma1Receiver::volume()
{
    // Only the 2004 generation answers the audio request with a volume, so other firmware gets
    // nothing and no request is made.
    if (firmware() != BoxFirmware::Firmware2004)
        return std::nullopt;
    return volumeFromAudioAnswer(m_box.httpGet(AudioTarget, AfterRequest::KeepOpen));
}

QString Enigma1Receiver::currentService()
{
    return QString::fromUtf8(m_box.httpGet("/cgi-bin/currentService", AfterRequest::KeepOpen)).trimmed();
}

QString Enigma1Receiver::pageUrl(bool guide) const
{
    return QStringLiteral("http://") + m_box.address() + QString::fromUtf8(guidePageTarget(guide));
}

QList<TimerRecord> Enigma1Receiver::readTimers(const TransferProgress &progress)
{
    // The local folders must exist before the retrieve writes the copy into them.
    m_folders.ensureExist();
    {
        // The session lives only in this block, so it has ended before the downloaded file is
        // parsed.
        std::unique_ptr<FtpSession> session = m_box.ftpConnect();
        session->retrieve(QLatin1String(BoxTimerPath), m_folders.timerFile(), progress);
        session->abort();
        session->quit();
    }
    TimerList list;
    list.load(m_folders.timerFile());
    return timerRecordsOf(list);
}

void Enigma1Receiver::writeTimers(const QList<TimerRecord> &records, const TransferProgress &progress)
{
    m_folders.ensureExist();
    // The records first become the local timer file, because the upload sends that file.
    timerListOf(records).save(m_folders.timerFile());
    {
        std::unique_ptr<FtpSession> session = m_box.ftpConnect();
        session->store(m_folders.timerFile(), QLatin1String(BoxTimerPath), progress);
        session->abort();
        session->quit();
    }
    // The box re-reads its timer list only after the upload has finished.
    m_box.httpGet(QByteArray(ReloadTimerListTarget), AfterRequest::Close);
}

BouquetsReadResult Enigma1Receiver::readChannelLists(const CreateProgress &progress,
                                                     const InformFunction &notice)
{
    // The fetch fills the two given local files from the box's bouquets and services files, using
    // one session for both.
    const auto fetch = [this](const QString &bouquetsFile, const QString &servicesFile) {
        std::unique_ptr<FtpSession> session = m_box.ftpConnect();
        session->retrieve(QString::fromLatin1(BoxBouquetsPath), bouquetsFile);
        session->retrieve(QString::fromLatin1(BoxServicesPath), servicesFile);
        session->abort();
        session->quit();
    };
    return readChannelCache(m_folders, fetch, progress, notice);
}

Receiver::Download Enigma1Receiver::downloadRecording(const QString &name, const QString &folder,
                                                      const TransferProgress &progress)
{
    const DownloadResult result = m_movies.download(name, folder, progress);
    // Only the resumed offset and the full size are passed on from the movie helper's result.
    return Download{result.resumedFrom, result.size};
}
