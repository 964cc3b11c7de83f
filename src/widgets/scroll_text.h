#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

// A notice whose lines scroll upwards through the widget while it runs, starting again below
// once the last line has passed.
class TScrollText final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TScrollText)

public:
    explicit TScrollText(QStringList lines, QWidget *parent = nullptr);

    const QStringList &lines() const { return m_lines; }
    void start();
    void stop();
    bool isScrolling() const { return m_timer.isActive(); }
    int offset() const { return m_offset; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void step();

    QStringList m_lines;
    QTimer m_timer;
    int m_offset = 0;
};
