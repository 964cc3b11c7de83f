#include "widgets/scroll_text.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int STEP_MS = 50;

} // namespace

TScrollText::TScrollText(QStringList lines, QWidget *parent) : QWidget(parent), m_lines(std::move(lines))
{
    m_timer.setInterval(STEP_MS);
    connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
}

void TScrollText::start()
{
    m_timer.start();
}

void TScrollText::stop()
{
    m_timer.stop();
}

void TScrollText::step()
{
    const int textHeight = fontMetrics().lineSpacing() * int(m_lines.size());
    m_offset = (m_offset + 1) % std::max(1, textHeight + height());
    update();
}

void TScrollText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int spacing = fontMetrics().lineSpacing();
    int y = height() - m_offset + fontMetrics().ascent();
    for (const QString &line : m_lines) {
        painter.drawText(4, y, line);
        y += spacing;
    }
}
