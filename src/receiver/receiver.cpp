/*
 * Converts between the timer file's entries and TimerRecord. Reading copies the raw strings into
 * each record's kept part. Writing reuses a kept text whenever the typed field still reads the
 * same from it, so an unchanged list is written back unchanged.
 */
#include "receiver/receiver.h"

namespace {

TimerKind kindOfType(const QString &type)
{
    if (type == timertypes::Recording)
        return TimerKind::Recording;
    if (type == timertypes::Switch)
        return TimerKind::Switch;
    return TimerKind::Other;
}

// The kept text while the typed value still reads the same from it, else the value's own.
QString numberText(qint64 value, const QString &kept)
{
    bool ok = false;
    const qint64 keptValue = kept.toLongLong(&ok);
    // A kept text that is not a number stands for 0, the value it reads as. For example, kept
    // "0012" with value 12 is kept, kept "abc" with value 0 is kept, and value 5 against kept "7"
    // gives "5".
    if (ok ? keptValue == value : value == 0)
        return kept;
    return QString::number(value);
}

} // namespace

QList<TimerRecord> timerRecordsOf(const TimerList &list)
{
    QList<TimerRecord> records;
    records.reserve(list.size());
    for (const TimerEntry &entry : list.entries()) {
        TimerRecord record;
        record.reference = entry.service;
        record.begin = entry.timeBegin.toLongLong();
        record.duration = entry.duration.toLongLong();
        record.description = fileTextToDisplay(entry.description);
        record.kind = kindOfType(entry.type);
        record.kept.eventId = entry.eventId;
        record.kept.descriptionLead = entry.descriptionLead;
        record.kept.type = entry.type;
        record.kept.description = entry.description;
        record.kept.begin = entry.timeBegin;
        record.kept.duration = entry.duration;
        records.append(record);
    }
    return records;
}

TimerList timerListOf(const QList<TimerRecord> &records)
{
    TimerList list;
    for (const TimerRecord &record : records) {
        TimerEntry entry;
        // Rows are numbered afresh as they are appended, since records carry no number.
        entry.number = QString::number(list.nextRowNumber());
        entry.service = record.reference;
        entry.timeBegin = numberText(record.begin, record.kept.begin);
        entry.duration = numberText(record.duration, record.kept.duration);
        // The file's description is kept when its display form still equals the record's, so an
        // unedited text is written byte for byte.
        entry.description = fileTextToDisplay(record.kept.description) == record.description
                                ? record.kept.description
                                : displayTextToFile(record.description);
        if (kindOfType(record.kept.type) == record.kind)
            entry.type = record.kept.type;
        else
            entry.type = record.kind == TimerKind::Switch      ? timertypes::Switch
                         : record.kind == TimerKind::Recording ? timertypes::Recording
                                                               : QStringLiteral("0");
        entry.eventId = record.kept.eventId;
        entry.descriptionLead = record.kept.descriptionLead;
        list.append(entry);
    }
    return list;
}
