/*
 * Adds a check box next to an existing widget of a dialog that switches the autostart entry on and
 * off. The box goes first in whichever box layout of the parent holds that widget. Its state is
 * re-read from the entry each time the dialog's window is shown. Each toggle writes or removes the
 * entry, and the box is reset from the file when the guarded call reports failure.
 */
#include "desktop/ui/autostart_check_box.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QSignalBlocker>

#include "widgets/error_box.h"
#include "desktop/autostart_entry.h"

namespace {

// Re-reads the entry each time the dialog appears.
class ShowWatcher : public QObject
{
public:
    ShowWatcher(QCheckBox *box, QString entryPath)
        : QObject(box), m_box(box), m_entryPath(std::move(entryPath))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            // The blocker stops this programmatic setChecked from emitting toggled, which would
            // otherwise write or remove the entry.
            const QSignalBlocker quiet(m_box);
            m_box->setChecked(autostartEnabled(m_entryPath));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QCheckBox *m_box;
    QString m_entryPath;
};

QBoxLayout *layoutHolding(QWidget *widget)
{
    // Searches all box layouts below the parent, nested ones included; when none holds the widget,
    // the box stays outside any layout.
    for (QBoxLayout *layout : widget->parentWidget()->findChildren<QBoxLayout *>()) {
        if (layout->indexOf(widget) >= 0)
            return layout;
    }
    return nullptr;
}

} // namespace

QCheckBox *addAutostartCheckBox(QWidget *besideWidget, const QString &entryPath,
                                std::function<QByteArray()> entryText)
{
    QWidget *dialog = besideWidget->parentWidget();
    auto *box = new QCheckBox(QStringLiteral("Start with the desktop session"), dialog);
    box->setObjectName(QStringLiteral("chkAutostart"));
    box->setChecked(autostartEnabled(entryPath));
    if (QBoxLayout *row = layoutHolding(besideWidget))
        row->insertWidget(0, box);
    dialog->window()->installEventFilter(new ShowWatcher(box, entryPath));

    QObject::connect(box, &QCheckBox::toggled, box,
                     [box, entryPath, entryText = std::move(entryText)](bool on) {
                         const bool done = runGuarded(box, [&] {
                             if (on)
                                 writeAutostartEntry(entryPath, entryText());
                             else
                                 removeAutostartEntry(entryPath);
                         });
                         if (!done) {
                             // The box keeps telling the truth about the entry.
                             const QSignalBlocker quiet(box);
                             box->setChecked(autostartEnabled(entryPath));
                         }
                     });
    return box;
}
