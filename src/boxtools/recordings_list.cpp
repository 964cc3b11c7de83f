#include "boxtools/recordings_list.h"


#include "common/windows1252.h"
#include "common/text_lines.h"

namespace {

// The text from the character after the line's first ':' up to and including the ':' of its
// first ":/", where the service reference ends and the recording's path begins.
QString serviceColumn(const QString &line)
{
    const qsizetype firstColon = line.indexOf(QLatin1Char(':'));
    const qsizetype pathStart = line.indexOf(QLatin1String(":/"));
    if (firstColon < 0 || pathStart < 0)
        return {};
    return line.mid(firstColon + 1, pathStart - firstColon);
}

} // namespace

QList<RecordingEntry> parseRecordingsList(const QByteArray &data)
{
    static const QByteArrayView ServiceMark("#SERVICE: ");
    static const QByteArrayView DescriptionMark("#DESCRIPTION:");
    static const QByteArrayView TypeMark("#TYPE ");
    static const QByteArrayView MovieFolder("/hdd/movie/");

    const QList<QByteArrayView> lines = textlines::splitViews(data);
    QList<RecordingEntry> entries;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).contains(ServiceMark))
            continue;
        // The entry's lines run up to the next "#SERVICE: ". Keywords are looked up inside
        // them rather than at fixed offsets: "#DESCRIPTION:" and "#TYPE " may be missing, and
        // newer builds write "#END_DESCRIPTION" in between.
        qsizetype end = i + 1;
        while (end < lines.size() && !lines.at(end).contains(ServiceMark))
            ++end;
        const QString serviceLine = decodeUtf8OrCp1252(lines.at(i));
        RecordingEntry entry;
        entry.service = serviceColumn(serviceLine);
        entry.description = QStringLiteral("???");
        entry.type = QStringLiteral("0");
        bool haveDescription = false;
        bool haveType = false;
        bool havePath = false;
        for (qsizetype k = i + 1; k < end; ++k) {
            const QByteArrayView bytes = lines.at(k);
            if (!haveDescription && bytes.contains(DescriptionMark)) {
                entry.description = decodeUtf8OrCp1252(bytes).mid(13);
                haveDescription = true;
            } else if (!haveType && bytes.contains(TypeMark)) {
                entry.type = decodeUtf8OrCp1252(bytes).mid(5);
                haveType = true;
            } else if (!havePath && !bytes.startsWith('#') && bytes.contains(MovieFolder)) {
                const QString path = decodeUtf8OrCp1252(bytes);
                entry.fileName = path.mid(path.indexOf(QLatin1String("/hdd/movie/")) + 11);
                havePath = true;
            }
        }
        // Without a path line the reference itself names the file.
        if (!havePath) {
            const qsizetype folder = serviceLine.indexOf(QLatin1String("/hdd/movie/"));
            if (folder >= 0)
                entry.fileName = serviceLine.mid(folder + 11);
        }
        entries.append(entry);
        i = end - 1;
    }
    return entries;
}

QList<RecordingEntry> readRecordingsList(const QString &path)
{
    return parseRecordingsList(textlines::readFile(path));
}
