/*
 * Puts a fixed-width "..." button next to a field by wrapping both in a new cell widget. If the
 * field's parent uses a grid, the field leaves its grid slot and the cell takes that same row,
 * column and spans. Otherwise only the button goes into the cell, which is appended to the
 * parent's layout.
 */
#include "widgets/beside_button.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>

QPushButton *addButtonBeside(QWidget *besideWidget, const QString &objectName, const QString &toolTip)
{
    QWidget *group = besideWidget->parentWidget();
    auto *cell = new QWidget(group);
    auto *row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    auto *button = new QPushButton(QStringLiteral("..."), cell);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setFixedWidth(30);
    if (auto *grid = qobject_cast<QGridLayout *>(group->layout())) {
        const int index = grid->indexOf(besideWidget);
        int r = 0, column = 0, rowSpan = 1, columnSpan = 1;
        // A field the grid does not hold leaves the defaults, so the cell lands at row 0, column
        // 0, span 1.
        if (index >= 0)
            grid->getItemPosition(index, &r, &column, &rowSpan, &columnSpan);
        grid->removeWidget(besideWidget);
        row->addWidget(besideWidget, 1);
        row->addWidget(button);
        grid->addWidget(cell, r, column, rowSpan, columnSpan);
    } else {
        row->addWidget(button);
        if (group->layout())
            group->layout()->addWidget(cell);
    }
    return button;
}
