#pragma once

// A small "..." button that opens a page of a fixed-size dialog, put into the cell of the field
// it belongs to (a grid cell keeps its place; the button shares it instead of a row of its own).

class QPushButton;
class QString;
class QWidget;

QPushButton *addButtonBeside(QWidget *besideWidget, const QString &objectName, const QString &toolTip);
