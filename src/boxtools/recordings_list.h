#pragma once

// The box's list of recordings ("/hdd/movie/recordings.epl") as the download window shows it:
// one row per recording with its description, service reference, type and file name. Missing
// lines are shown as "???" or "0", never refused, since box builds write several variants.

#include <QByteArray>
#include <QList>
#include <QString>

// The list's file name, on the box and in the local copy.
inline constexpr char RecordingsListName[] = "recordings.epl";

struct RecordingEntry
{
    QString description; // "Beschreibung"
    QString service;     // "SERVICE"
    QString type;        // "Type"
    QString fileName;    // "Filename": the recording's name below /hdd/movie/

    friend bool operator==(const RecordingEntry &, const RecordingEntry &) = default;
};

// One entry per line that contains "#SERVICE: ". The lines up to the next such line give the
// description ("#DESCRIPTION:", else "???"), the type ("#TYPE ", else "0") and the file name (the
// path line below /hdd/movie/, else the reference's own path). Columns keep the box's text from
// the keyword's end on, leading blank included. Bytes that are not UTF-8 read as Windows-1252.
QList<RecordingEntry> parseRecordingsList(const QByteArray &data);

// Reads and parses the local copy. Throws FileError when the file cannot be read or is far
// larger than any recordings list.
QList<RecordingEntry> readRecordingsList(const QString &path);
