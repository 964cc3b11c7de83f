#pragma once

// The texts the Outlook watcher sends to the TV: the summary of a mail check and a reminder.
// They are composed here as plain text; the box library's message request (box/box_message.h)
// spells their letters and encodes them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "box/box_message.h"

namespace mailnotify {

// One data row of the mail grid: column 1 and column 2.
struct SummaryRow
{
    QString senderName;
    QString subject;
};

// ReadEmail's message. rows are the grid's data rows (an empty list
// counts as the grid's one empty row). With filter on, a row is listed only when its sender is
// empty or one of knownNames; the count in the text counts every row.
BoxMessage mailSummaryMessage(const QList<SummaryRow> &rows, bool filter, const QStringList &knownNames,
                              const QString &edtTime);

// The reminder's message, and the text for lblReminder.
BoxMessage reminderMessage(const QString &itemText, const QString &edtTime);
QString reminderLabel(const QString &itemText);

// The balloon text of the Exchange-mode count.
QString exchangeBalloonText(int unread);

} // namespace mailnotify
