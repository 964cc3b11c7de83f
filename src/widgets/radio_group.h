#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

// A group of radio buttons addressed by item index, -1 when none is selected.
class TRadioGroup final : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRadioGroup)

public:
    TRadioGroup(const QStringList &items, Qt::Orientation orientation, QWidget *parent = nullptr);
    int itemIndex() const;
    void setItemIndex(int index);
    QRadioButton *item(int index) const;

signals:
    // Another item was selected, or none is any more.
    void itemIndexChanged();

private:
    QButtonGroup *m_group;
};
