#pragma once

// The Enigma 1 box (both firmware generations) over the box client: messages, zap and volume
// as the web interface's requests, the timer list as the box's timer.epl fetched and replaced
// over FTP (with a copy in the start folder's Timer_epl), the channel lists as the box's
// bouquets and services files cached in MorvelSettings, and the recordings over FTP from
// /hdd/movie.

#include <functional>

#include "boxtools/box_requests.h"
#include "boxtools/movie_ftp.h"
#include "receiver/receiver.h"

// Where the box keeps its timer list, and the request that makes it read the list again.
inline constexpr char BoxTimerPath[] = "/var/tuxbox/config/enigma/timer.epl";
inline constexpr char ReloadTimerListTarget[] = "/cgi-bin/reloadTimerList";
// Where the box keeps its channel lists.
inline constexpr char BoxBouquetsPath[] = "/var/tuxbox/config/enigma/bouquets";
inline constexpr char BoxServicesPath[] = "/var/tuxbox/config/enigma/services";

class Enigma1Receiver final : public Receiver
{
public:
    // The default arguments are the interface's.
    // firmware is asked at every request, so that a changed setting applies at once (none: the
    // requests the program always sent); startDir
    // holds the local copies (TimerFolders).
    Enigma1Receiver(BoxClient &box, std::function<BoxFirmware()> firmware, QString startDir);

    void setLoginSource(BoxLoginSource source) override { m_box.setLoginSource(std::move(source)); }

    void showMessage(const BoxMessage &message, TvMessageKind kind = TvMessageKind::Info) override;
    void zap(const QString &channelEntry) override;
    void setVolume(int position) override;
    // Builds from mid-2004 on tell it; older ones never do.
    std::optional<int> volume() override;
    QString currentService() override;
    QString pageUrl(bool guide) const override;

    QList<TimerRecord> readTimers(const TransferProgress &progress = {}) override;
    void writeTimers(const QList<TimerRecord> &records, const TransferProgress &progress = {}) override;

    BouquetsReadResult readChannelLists(const CreateProgress &progress = {},
                                        const InformFunction &notice = {}) override;

    void openRecordings() override { m_movies.connect(); }
    bool recordingsOpen() const override { return m_movies.connected(); }
    void setWhileWaiting(WhileWaiting mode) override { m_movies.setWhileWaiting(mode); }
    void closeRecordings() override { m_movies.finish(); }
    void dropRecordings() override { m_movies.disconnect(); }
    void fetchRecordingsList(const QString &localFile) override { m_movies.fetchRecordingsList(localFile); }
    QStringList recordingFiles(const QString &fileName) override
    {
        return m_movies.listRecordingFiles(fileName);
    }
    qint64 recordingSize(const QString &name) override { return m_movies.size(name); }
    Download downloadRecording(const QString &name, const QString &folder,
                               const TransferProgress &progress = {}) override;
    bool downloadActive() const override { return m_movies.transferActive(); }

private:
    BoxFirmware firmware() const;

    BoxClient &m_box;
    std::function<BoxFirmware()> m_firmware;
    TimerFolders m_folders;
    MovieFtp m_movies;
};
