#pragma once

// The receiver as the windows and core classes see it: the jobs they ask of the box, whatever
// requests a family of boxes needs for them. Only an implementation (enigma1_receiver.h) builds
// box URLs or FTP paths. Calls wait for the box; failures are the exceptions of common/error.h
// (TransferError and its LoginRefusedError and RemoteFileMissingError, FileError for a local
// file, CancelledError for an aborted transfer or a cancelled password prompt).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "box/box_client.h"
#include "box/box_message.h"
#include "timers/channel_settings.h"
#include "timers/timer_list.h"

// How the TV presents a message; a box without message types shows every kind alike.
enum class TvMessageKind
{
    Info,
    Warning,
    Error,
};

enum class TimerKind
{
    Recording,
    Switch,
    Other, // a kind the program does not make (a grab, a finished timer): see typeCode
};

// One timer on the receiver.
struct TimerRecord
{
    QString reference;   // the channel's service reference ("1:0:1:2EE3:0441:0001:00C00000:0:0:0:")
    qint64 begin = 0;    // box time (box_time.h)
    qint64 duration = 0; // seconds
    QString description; // as the user reads it
    TimerKind kind = TimerKind::Recording;
    // What a receiver keeps of a timer it listed and hands back when the list is written: the
    // programme's event id ("0" for none), the text before the description (a channel name), and
    // the box's own texts of type, description, begin and duration, each written as it stood as
    // long as the typed field still reads the same from it.
    struct Kept
    {
        QString eventId = QStringLiteral("0");
        QString descriptionLead = QStringLiteral("/");
        QString type = QStringLiteral("0");
        QString description;
        QString begin = QStringLiteral("0");
        QString duration = QStringLiteral("0");

        friend bool operator==(const Kept &, const Kept &) = default;
    };
    Kept kept;

    friend bool operator==(const TimerRecord &, const TimerRecord &) = default;
};

class Receiver
{
public:
    virtual ~Receiver() = default;

    // Where the HTTP requests and FTP sessions take their log-in from.
    virtual void setLoginSource(BoxLoginSource source) = 0;

    // --- on the TV
    virtual void showMessage(const BoxMessage &message, TvMessageKind kind = TvMessageKind::Info) = 0;
    // Switches to a channel entry of the channel lists ("2EE3:0441:0001:00C00000: Das Erste").
    virtual void zap(const QString &channelEntry) = 0;
    // The volume as a slider position 0..VolumeMaximum (box_requests.h).
    virtual void setVolume(int position) = 0;
    // The slider position the box reports; nothing when the box does not tell its volume.
    virtual std::optional<int> volume() = 0;
    // The reference of the service the box shows, as the box writes it.
    virtual QString currentService() = 0;
    // The address of the box's own page or its programme guide, for a page view.
    virtual QString pageUrl(bool guide) const = 0;

    // --- timers
    virtual QList<TimerRecord> readTimers(const TransferProgress &progress = {}) = 0;
    // Replaces the receiver's timers by records and makes the box take them up.
    virtual void writeTimers(const QList<TimerRecord> &records, const TransferProgress &progress = {}) = 0;

    // --- channel lists
    // The bouquets with their channel entries. A receiver may keep them in a cache below the
    // start folder; notice is told before the lists are fetched from the box.
    virtual BouquetsReadResult readChannelLists(const CreateProgress &progress = {},
                                                const InformFunction &notice = {}) = 0;

    // --- recordings. One connection at a time, opened by openRecordings() (or the first call
    // that needs it) and ended by closeRecordings() or dropRecordings().
    virtual void openRecordings() = 0;
    virtual bool recordingsOpen() const = 0;
    // Whether user input is handled while a call waits (for an Abort button).
    virtual void setWhileWaiting(WhileWaiting mode) = 0;
    // Ends the connection; called from a download's progress report it aborts the download
    // first, which then throws CancelledError.
    virtual void closeRecordings() = 0;
    // Drops the connection without a goodbye (same rule during a download).
    virtual void dropRecordings() = 0;
    // The box's list of recordings written to localFile in the recordings list format
    // (recordings_list.h); its folder is created when missing.
    virtual void fetchRecordingsList(const QString &localFile) = 0;
    // The files of a recording (a recording may span several).
    virtual QStringList recordingFiles(const QString &fileName) = 0;
    // A recording file's size, -1 when the box does not tell.
    virtual qint64 recordingSize(const QString &name) = 0;
    struct Download
    {
        qint64 resumedFrom = 0; // bytes that were already there from an earlier try
        qint64 size = 0;        // the complete file's size
    };
    // Downloads a recording file into folder, continuing the ".part" file of an earlier try;
    // progress gets bytes of the whole file and its size (-1 unknown), false aborts.
    virtual Download downloadRecording(const QString &name, const QString &folder,
                                       const TransferProgress &progress = {}) = 0;
    virtual bool downloadActive() const = 0;
};

// Records of a timer list and back; a list read into records and written back is the same list.
// An entry's begin or duration that is not a number reads as 0, a type other than recording
// and switch as TimerKind::Other.
QList<TimerRecord> timerRecordsOf(const TimerList &list);
TimerList timerListOf(const QList<TimerRecord> &records);

// Create Service's reader of the channel lists.
inline CreateService::ReadChannelLists channelListReader(Receiver &receiver)
{
    return [&receiver](const CreateProgress &progress, const InformFunction &notice) {
        return receiver.readChannelLists(progress, notice);
    };
}
