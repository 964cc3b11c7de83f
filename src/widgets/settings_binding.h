#pragma once

// Joins a control to one configured value: what the user changes is written at once, and a value
// changed elsewhere (or read from the settings file) is shown. Bind in the settings file's order:
// on loading, the controls are filled in the order they were bound, so change handlers see the
// same sequence as at any start.

#include <QObject>

#include "settings/live_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class TRadioGroup;

// The general form: read gives the control's value, show puts a value into it; signal is the
// control's change notification.
template <typename W, typename T, typename Signal, typename Read, typename Show>
void bindSetting(W *control, LiveSettings &settings, T ConfigSettings::*key, Signal signal, Read read, Show show)
{
    const auto showValue = [control, &settings, key, read, show] {
        // A copy: showing may announce the control's own change, which writes the value.
        const T wanted = settings.values().*key;
        if (read(control) != wanted)
            show(control, wanted);
    };
    showValue();
    QObject::connect(control, signal, &settings, [control, &settings, key, read] { settings.set(key, read(control)); });
    QObject::connect(&settings, &LiveSettings::changed, control, showValue);
    QObject::connect(&settings, &LiveSettings::loaded, control, showValue);
}

void bindSetting(QCheckBox *box, LiveSettings &settings, bool ConfigSettings::*key);
// textChanged: a text put in by the program (a chosen file) counts as well as a typed one.
void bindSetting(QLineEdit *edit, LiveSettings &settings, QString ConfigSettings::*key);
void bindSetting(QLineEdit *edit, LiveSettings &settings, MessageTime ConfigSettings::*key);
void bindSetting(QPlainTextEdit *edit, LiveSettings &settings, QString ConfigSettings::*key);
void bindSetting(QSpinBox *spin, LiveSettings &settings, int ConfigSettings::*key);
// The chosen item's index, -1 for none.
void bindSetting(QComboBox *combo, LiveSettings &settings, int ConfigSettings::*key);
void bindSetting(TRadioGroup *group, LiveSettings &settings, int ConfigSettings::*key);
