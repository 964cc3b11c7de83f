#pragma once

// The configuration dialog's "Start with the desktop session" check box. Its state is the
// autostart entry itself, not a key of the settings file: toggling writes or removes the entry,
// and whenever the dialog is shown the box shows whether the entry is there (the desktop's own
// session settings may have removed it meanwhile).

#include <QByteArray>
#include <QString>

#include <functional>

class QCheckBox;
class QWidget;

// Puts the check box at the start of the layout row that holds besideWidget (the dialog's Close
// button) and returns it. entryText gives the entry to write at the moment of the click.
QCheckBox *addAutostartCheckBox(QWidget *besideWidget, const QString &entryPath,
                                std::function<QByteArray()> entryText);
