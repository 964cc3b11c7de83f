#pragma once

// The texts the Outlook watcher sends to the TV: the summary of a mail check and a reminder.
// Outside text (sender names, subjects, reminder summaries) passes the letter table and is then
// percent-encoded whole, so that it can never end its parameter or break the request line; the
// separators the box shows ("%0a", "%20") are the only escapes the sender adds itself.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace mailnotify {

// German letters and a few accented ones spelt in ASCII ("ä" -> "ae", "ß" -> "ss", "é" -> "e").
QString applyLetterTable(QString text);

// One data row of the mail grid: column 1 and column 2.
struct SummaryRow
{
    QString senderName;
    QString subject;
};

// The target of ReadEmail's request. rows are the grid's data rows (an empty list counts as
// the grid's one empty row). With filter on, a row is listed only when its sender is empty or
// one of knownNames; the count in the text counts every row.
QByteArray mailSummaryTarget(const QList<SummaryRow> &rows, bool filter, const QStringList &knownNames,
                             const QString &edtTime);

// The target of the reminder's request and the text for lblReminder.
QByteArray reminderTarget(const QString &itemText, const QString &edtTime);
QString reminderLabel(const QString &itemText);

// The balloon text of the Exchange-mode count.
QString exchangeBalloonText(int unread);

} // namespace mailnotify
