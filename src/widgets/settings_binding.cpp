#include "widgets/settings_binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "widgets/radio_group.h"

void bindSetting(QCheckBox *box, LiveSettings &settings, bool ConfigSettings::*key)
{
    bindSetting(
        box, settings, key, &QCheckBox::toggled, [](QCheckBox *b) { return b->isChecked(); },
        [](QCheckBox *b, bool on) { b->setChecked(on); });
}

void bindSetting(QLineEdit *edit, LiveSettings &settings, QString ConfigSettings::*key)
{
    bindSetting(
        edit, settings, key, &QLineEdit::textChanged, [](QLineEdit *e) { return e->text(); },
        [](QLineEdit *e, const QString &text) { e->setText(text); });
}

void bindSetting(QLineEdit *edit, LiveSettings &settings, MessageTime ConfigSettings::*key)
{
    bindSetting(
        edit, settings, key, &QLineEdit::textChanged, [](QLineEdit *e) { return MessageTime(e->text()); },
        [](QLineEdit *e, const MessageTime &time) { e->setText(time.text()); });
}

void bindSetting(QPlainTextEdit *edit, LiveSettings &settings, QString ConfigSettings::*key)
{
    bindSetting(
        edit, settings, key, &QPlainTextEdit::textChanged, [](QPlainTextEdit *e) { return e->toPlainText(); },
        [](QPlainTextEdit *e, const QString &text) { e->setPlainText(text); });
}

void bindSetting(QSpinBox *spin, LiveSettings &settings, int ConfigSettings::*key)
{
    bindSetting(
        spin, settings, key, &QSpinBox::valueChanged, [](QSpinBox *s) { return s->value(); },
        [](QSpinBox *s, int value) { s->setValue(value); });
}

void bindSetting(QComboBox *combo, LiveSettings &settings, int ConfigSettings::*key)
{
    bindSetting(
        combo, settings, key, &QComboBox::currentIndexChanged, [](QComboBox *c) { return c->currentIndex(); },
        [](QComboBox *c, int index) { c->setCurrentIndex(index); });
}

void bindSetting(TRadioGroup *group, LiveSettings &settings, int ConfigSettings::*key)
{
    bindSetting(
        group, settings, key, &TRadioGroup::itemIndexChanged, [](TRadioGroup *g) { return g->itemIndex(); },
        [](TRadioGroup *g, int index) { g->setItemIndex(index); });
}
