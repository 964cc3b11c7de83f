/*
 * Draws a scrollable one-day grid of resource columns holding timed items, hit-tests clicks and
 * tool tips against it, and prints the day across pages. Setters store a value, refresh the scroll
 * ranges when a size changes, clear m_layoutValid when the lane layout may change, and request a
 * repaint. ensureLayout then rebuilds the per-column sorted index lists, longest spans and lanes
 * lazily, on the next geometry query or paint. Geometry is worked out in content coordinates (x
 * from the left of the column area, y from 00:00) and shifted by the sidebar, the title and header
 * band and the scroll values. paintBody draws one band of content for both paintEvent and
 * renderPage, so the screen and the page share one drawing path.
 */
#include "planner/ui/day_planner.h"

#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

constexpr int SecondsPerDay = 24 * 60 * 60;
// TitleHeight and HeaderHeight stack at the top of the viewport and together make topArea(), 48
// pixels that never scroll vertically.
constexpr int TitleHeight = 24;
constexpr int HeaderHeight = 24;
constexpr int SidebarWidth = 48;
// ItemRadius rounds item corners; the focus frame uses it less 2 so that it follows the smaller
// inner outline.
constexpr int ItemRadius = 6;
constexpr int ItemInset = 2;

const QColor GapColor(0xD8, 0xDC, 0xE4);
const QColor OffHoursColor(0xF2, 0xF4, 0xF8);
const QColor RowLineColor(0xE2, 0xE4, 0xEA);
const QColor HourLineColor(0xA8, 0xAC, 0xB8);
const QColor HeaderTop(0xF6, 0xF7, 0xFA);
const QColor HeaderBottom(0xC8, 0xCE, 0xDC);
const QColor TitleColor(0x30, 0x40, 0x70);
const QColor NowColor(0xE0, 0x20, 0x20);
// Rows before 08:00 and from 20:00 to the end of the day are tinted OffHoursColor in paintBody;
// the rows between stay white.
constexpr int WorkStartHour = 8;
constexpr int WorkEndHour = 20;

} // namespace

// m_now defaults to the local clock so the marker works without setTimeSource; the timer is
// parented to the widget and deleted with it.
DayPlanner::DayPlanner(QWidget *parent)
    : QAbstractScrollArea(parent), m_now([] { return QTime::currentTime(); }), m_minuteTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("DayPlanner"));
    viewport()->setBackgroundRole(QPalette::Base);
    // Tool tips arrive as QEvent::ToolTip in viewportEvent without mouse tracking, so hover moves
    // cost nothing here.
    viewport()->setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    // The marker moves once a minute while it is shown.
    m_minuteTimer->setInterval(60 * 1000);
    // Each timeout only repaints the viewport; paintBody asks m_now for the time again, which
    // moves the marker.
    connect(m_minuteTimer, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    // Sets initial ranges from the current viewport size; resizeEvent recomputes them once the
    // widget is shown.
    updateScrollBars();
}

DayPlanner::~DayPlanner() = default;

void DayPlanner::setColumnCaptions(const QStringList &captions)
{
    m_captions = captions;
    // The column count decides which items get laid out, because items whose position has no
    // caption are left out of m_byColumn.
    m_layoutValid = false;
    updateScrollBars();
    viewport()->update();
}

void DayPlanner::setColumnWidth(int width)
{
    // Widths below 20 pixels are raised to 20. Lanes are indexes rather than pixels, so the layout
    // stays valid.
    m_columnWidth = std::max(20, width);
    updateScrollBars();
    viewport()->update();
}

void DayPlanner::setUnitMinutes(int minutes)
{
    // Only divisors of 1440 are accepted, so the day splits into whole rows: 7 is rejected because
    // 1440 % 7 is 5, and 2000 is rejected because 1440 % 2000 is 1440. A rejected value changes
    // nothing.
    if (minutes < 1 || (24 * 60) % minutes != 0)
        return;
    // Keep the time at the top of the view where it was.
    const int topSeconds = verticalScrollBar()->value() * m_unitMinutes * 60 / m_rowHeight;
    m_unitMinutes = minutes;
    m_layoutValid = false; // items are at least a row high, so the row length decides overlaps
    updateScrollBars();
    // The ranges are updated first, so the new value is clamped against the new day height and not
    // the old one.
    verticalScrollBar()->setValue(yOfSeconds(topSeconds));
    viewport()->update();
}

void DayPlanner::setRowHeight(int height)
{
    // Rows are at least 8 pixels high, which also keeps the divisions by m_rowHeight away from
    // zero.
    m_rowHeight = std::max(8, height);
    updateScrollBars();
    viewport()->update();
}

void DayPlanner::setPositionGap(int pixels)
{
    m_gap = std::max(0, pixels);
    updateScrollBars();
    viewport()->update();
}

void DayPlanner::setSidebarInGaps(bool on)
{
    m_sidebarInGaps = on;
    updateScrollBars();
    viewport()->update();
}

void DayPlanner::setSidebarVisible(bool on)
{
    m_sidebarVisible = on;
    updateScrollBars();
    viewport()->update();
}

void DayPlanner::setTitle(const QString &title)
{
    m_title = title;
    viewport()->update();
}

void DayPlanner::setShowCurrentTime(bool on)
{
    m_showCurrentTime = on;
    if (on)
        m_minuteTimer->start();
    else
        m_minuteTimer->stop();
    viewport()->update();
}

void DayPlanner::setTimeSource(std::function<QTime()> now)
{
    m_now = std::move(now);
    viewport()->update();
}

void DayPlanner::setImages(const QList<QPixmap> &images)
{
    m_images = images;
    viewport()->update();
}

void DayPlanner::setCaptionColors(const QColor &top, const QColor &bottom)
{
    m_captionTop = top;
    m_captionBottom = bottom;
    viewport()->update();
}

void DayPlanner::clearItems()
{
    m_items.clear();
    // Indexes are invalid after a clear, so a kept focus index would point at a later, unrelated
    // item.
    m_focus = -1;
    m_layoutValid = false;
    viewport()->update();
}

int DayPlanner::addItem(const DayPlannerItem &item)
{
    m_items.push_back(item);
    m_layoutValid = false;
    viewport()->update();
    // The new item is always last, so its index is the count minus one.
    return itemCount() - 1;
}

void DayPlanner::addItems(const QList<DayPlannerItem> &items)
{
    // Invalidates once for the whole batch; the rebuild runs at the next query or paint.
    m_items.insert(m_items.end(), items.begin(), items.end());
    m_layoutValid = false;
    viewport()->update();
}

void DayPlanner::setItemColor(int index, const QColor &color)
{
    // at() throws std::out_of_range for a bad index instead of writing outside the vector; the
    // same holds for the other index setters.
    m_items.at(static_cast<size_t>(index)).color = color;
    viewport()->update();
}

void DayPlanner::setItemImage(int index, int imageIndex)
{
    m_items.at(static_cast<size_t>(index)).imageIndex = imageIndex;
    viewport()->update();
}

void DayPlanner::clearSelection()
{
    for (DayPlannerItem &item : m_items)
        item.selected = false;
    viewport()->update();
}

void DayPlanner::setItemSelected(int index, bool selected)
{
    m_items.at(static_cast<size_t>(index)).selected = selected;
    viewport()->update();
}

QList<int> DayPlanner::selectedItems() const
{
    QList<int> result;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].selected)
            result.append(static_cast<int>(i));
    }
    return result;
}

void DayPlanner::setFocusItem(int index)
{
    // Out-of-range values, including those past the end, become -1 (no focus) rather than being
    // stored.
    m_focus = index >= 0 && index < itemCount() ? index : -1;
    viewport()->update();
}

void DayPlanner::scrollToItem(int index)
{
    if (index < 0 || index >= itemCount())
        return;
    // Content coordinates are compared directly with the scroll values, because a scroll value is
    // the content offset shown at the view's left or top edge.
    const QRect r = contentItemRect(index);
    const int viewWidth = viewport()->width() - (m_sidebarVisible ? SidebarWidth : 0);
    const int viewHeight = viewport()->height() - topArea();
    QScrollBar *h = horizontalScrollBar();
    QScrollBar *v = verticalScrollBar();
    // Only scrolls when the item sticks out. A narrower item is centred; a wider one gets max(0,
    // negative) = 0, so its left edge goes to the view's left.
    if (r.left() < h->value() || r.right() > h->value() + viewWidth)
        h->setValue(r.left() - std::max(0, (viewWidth - r.width()) / 2));
    // The start matters most: a long item shows from its caption down.
    if (r.top() < v->value() || r.bottom() > v->value() + viewHeight)
        v->setValue(r.height() < viewHeight ? r.top() - (viewHeight - r.height()) / 2 : r.top());
}

int DayPlanner::sidebarWidth() const
{
    return m_sidebarVisible ? SidebarWidth : 0;
}

int DayPlanner::columnLeft(int column) const
{
    // With the hours drawn in the gaps there is also a gap before column 0. With width 200 and gap
    // 40, column 0 starts at 40 and column 1 at 280; without sidebar-in-gaps they start at 0 and
    // 240.
    return (m_sidebarInGaps ? m_gap : 0) + column * (m_columnWidth + m_gap);
}

int DayPlanner::contentWidth() const
{
    const int n = columnCount();
    // Ends at the right edge of the last column; no trailing gap is counted.
    return n == 0 ? 0 : columnLeft(n - 1) + m_columnWidth;
}

int DayPlanner::dayHeight() const
{
    // Rows per day times row height: 144 rows of 20 pixels give 2880 for 10-minute rows.
    return (24 * 60 / m_unitMinutes) * m_rowHeight;
}

int DayPlanner::yOfSeconds(int seconds) const
{
    // Widened to 64 bits so that seconds times row height cannot overflow int for large rows; the
    // division truncates toward zero.
    return static_cast<int>(static_cast<qint64>(seconds) * m_rowHeight / (m_unitMinutes * 60));
}

int DayPlanner::topArea() const
{
    return TitleHeight + HeaderHeight;
}

void DayPlanner::ensureLayout() const
{
    if (m_layoutValid)
        return;
    // Rebuilds every derived table from scratch, so stale lanes from removed or moved items never
    // survive.
    const size_t columns = static_cast<size_t>(std::max(0, columnCount()));
    m_byColumn.assign(columns, {});
    m_longest.assign(columns, 0);
    m_layout.assign(m_items.size(), Layout{});
    for (size_t i = 0; i < m_items.size(); ++i) {
        const DayPlannerItem &item = m_items[i];
        // Items whose column does not exist get no lane; they keep the default Layout and are
        // never painted or hit.
        if (item.position < 0 || static_cast<size_t>(item.position) >= columns)
            continue;
        m_byColumn[static_cast<size_t>(item.position)].push_back(static_cast<int>(i));
    }
    for (size_t c = 0; c < columns; ++c) {
        std::vector<int> &list = m_byColumn[c];
        // A stable sort keeps items with equal starts in insertion order, so their lane order is
        // repeatable.
        std::stable_sort(list.begin(), list.end(), [this](int a, int b) {
            return m_items[static_cast<size_t>(a)].startSeconds < m_items[static_cast<size_t>(b)].startSeconds;
        });
        // Items that overlap share the column's width side by side: each group of items that
        // overlap one another, directly or through others, gets as many lanes as it needs.
        std::vector<int> laneEnds;
        std::vector<int> group;
        int groupEnd = -1;
        // Gives every member of the finished group the group's lane count, then resets the group
        // for the next cluster.
        const auto closeGroup = [&] {
            for (int index : group)
                m_layout[static_cast<size_t>(index)].lanes = static_cast<int>(laneEnds.size());
            group.clear();
            laneEnds.clear();
        };
        for (int index : list) {
            const auto [start, end] = drawnSpan(m_items[static_cast<size_t>(index)]);
            m_longest[c] = std::max(m_longest[c], end - start);
            // A start at or after the end of every item so far begins a new group. An item ending
            // at 10:00 and one starting at 10:00 do not overlap.
            if (start >= groupEnd)
                closeGroup();
            size_t lane = 0;
            // Greedy first fit: takes the lowest lane whose last item has ended. For 9:00–10:00,
            // 9:30–10:30 and 10:00–11:00, the lanes are 0, 1 and 0, and all three get 2 lanes.
            while (lane < laneEnds.size() && laneEnds[lane] > start)
                ++lane;
            if (lane == laneEnds.size())
                laneEnds.push_back(end);
            else
                laneEnds[lane] = end;
            m_layout[static_cast<size_t>(index)].lane = static_cast<int>(lane);
            group.push_back(index);
            groupEnd = std::max(groupEnd, end);
        }
        closeGroup();
    }
    m_layoutValid = true;
}

std::pair<int, int> DayPlanner::drawnSpan(const DayPlannerItem &item) const
{
    // One row in seconds; with 10-minute rows, 600.
    const int row = m_unitMinutes * 60;
    // At least one row, so that a short programme can be read and clicked; a late one keeps
    // that row inside the day instead of hanging below its end.
    const int start = std::clamp(item.startSeconds, 0, SecondsPerDay - row);
    // With 10-minute rows, 9:00–9:03 (32400 to 32580) is drawn 32400 to 33000, and a start of
    // 86300 is pulled back to 85800 so that its row ends at 86400.
    const int end = std::clamp(item.endSeconds, start + row, SecondsPerDay);
    return {start, end};
}

QRect DayPlanner::contentItemRect(int index) const
{
    ensureLayout();
    const DayPlannerItem &item = m_items.at(static_cast<size_t>(index));
    const Layout &layout = m_layout.at(static_cast<size_t>(index));
    const auto [start, end] = drawnSpan(item);
    const int top = yOfSeconds(start);
    const int bottom = yOfSeconds(end);
    // Integer division leaves up to lanes - 1 spare pixels at the right: 200 / 3 gives lanes of 66
    // at offsets 0, 66 and 132.
    const int laneWidth = m_columnWidth / std::max(1, layout.lanes);
    const int left = columnLeft(item.position) + layout.lane * laneWidth;
    // The inset leaves 2 pixels between lanes on each side and 1 pixel above and below, so
    // touching items stay apart.
    return QRect(left, top, laneWidth, bottom - top).adjusted(ItemInset, 1, -ItemInset, -1);
}

QRect DayPlanner::itemRect(int index) const
{
    return contentItemRect(index).translated(sidebarWidth() - horizontalScrollBar()->value(),
                                             topArea() - verticalScrollBar()->value());
}

int DayPlanner::itemAt(const QPoint &viewportPoint) const
{
    // Points over the title, the headers or the sidebar never hit an item, even where an item lies
    // scrolled beneath them.
    if (viewportPoint.y() < topArea() || viewportPoint.x() < sidebarWidth())
        return -1;
    const QPoint p = viewportPoint + QPoint(horizontalScrollBar()->value() - sidebarWidth(),
                                            verticalScrollBar()->value() - topArea());
    // Searches from the highest index down, so where rectangles overlap the most recently added
    // item wins.
    for (int i = itemCount() - 1; i >= 0; --i) {
        // Skips items without a column, whose default layout would place them at an unused
        // position.
        if (m_items[static_cast<size_t>(i)].position >= 0 && m_items[static_cast<size_t>(i)].position < columnCount() &&
            contentItemRect(i).contains(p))
            return i;
    }
    return -1;
}

void DayPlanner::updateScrollBars()
{
    const int viewWidth = viewport()->width() - sidebarWidth();
    const int viewHeight = viewport()->height() - topArea();
    // The range is the content size beyond the view, never negative; content that fits disables
    // scrolling.
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth() - viewWidth));
    // A page step of at least 1 pixel, even when the viewport is smaller than the top area or the
    // sidebar.
    horizontalScrollBar()->setPageStep(std::max(1, viewWidth));
    verticalScrollBar()->setRange(0, std::max(0, dayHeight() - viewHeight));
    verticalScrollBar()->setPageStep(std::max(1, viewHeight));
}

void DayPlanner::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void DayPlanner::paintTitle(QPainter &painter, const QRect &rect) const
{
    painter.fillRect(rect, TitleColor);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, m_title);
}

void DayPlanner::paintHeaders(QPainter &painter, int left, int right) const
{
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    for (int c = 0; c < columnCount(); ++c) {
        const QRect r(columnLeft(c), 0, m_columnWidth, HeaderHeight);
        // Only headers that meet the visible horizontal span [left, right] are painted.
        if (r.right() < left || r.left() > right)
            continue;
        QLinearGradient shade(r.topLeft(), r.bottomLeft());
        shade.setColorAt(0, HeaderTop);
        shade.setColorAt(1, HeaderBottom);
        painter.fillRect(r, shade);
        painter.setPen(HourLineColor);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        painter.setPen(Qt::black);
        painter.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, m_captions.at(c));
    }
}

void DayPlanner::paintHours(QPainter &painter, int x, int width, int top, int bottom) const
{
    // Fills the band first, so the hours appear on the gap colour whether they are in the sidebar
    // or in a gap.
    painter.fillRect(QRect(x, top, width, bottom - top), GapColor);
    QFont font = painter.font();
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int rowsPerHour = std::max(1, 60 / m_unitMinutes);
    const int hourHeight = yOfSeconds(3600);
    // Starts one hour before the first one at the top edge, so a label that starts above the edge
    // and reaches into view is still drawn. Stops at the last hour or once a line falls below
    // bottom.
    for (int hour = std::max(0, top / std::max(1, hourHeight) - 1); hour < 24; ++hour) {
        const int y = yOfSeconds(hour * 3600);
        if (y > bottom)
            break;
        painter.setPen(HourLineColor);
        painter.drawLine(x, y, x + width - 1, y);
        painter.setPen(Qt::black);
        // The label box is at most an hour high. With 90-minute rows of 20 pixels an hour is 13
        // pixels, so the box shrinks to 13.
        painter.drawText(QRect(x, y, width - 4, std::min(hourHeight, m_rowHeight * rowsPerHour)),
                         Qt::AlignRight | Qt::AlignTop, QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')));
    }
}

void DayPlanner::paintItem(QPainter &painter, int index, const QRect &rect) const
{
    const DayPlannerItem &item = m_items[static_cast<size_t>(index)];
    QPainterPath shape;
    // Half-pixel inset puts the antialiased outline on pixel centres.
    shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), ItemRadius, ItemRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(shape, item.color);
    // Clips to the rounded shape so that the caption band, the image and the text cannot paint
    // over the corners.
    painter.setClipPath(shape);

    QFont bold = painter.font();
    bold.setBold(true);
    // Caption band is one bold line plus 4 pixels, but never taller than the item itself.
    const int captionHeight = std::min(rect.height(), QFontMetrics(bold).height() + 4);
    const QRect band(rect.left(), rect.top(), rect.width(), captionHeight);
    QLinearGradient shade(band.topLeft(), band.bottomLeft());
    shade.setColorAt(0, m_captionTop);
    shade.setColorAt(1, m_captionBottom);
    painter.fillRect(band, shade);

    int captionRight = band.right() - 3;
    // An image index outside the image list is ignored, and the caption uses the whole band.
    if (item.imageIndex >= 0 && item.imageIndex < m_images.size()) {
        const QPixmap &image = m_images.at(item.imageIndex);
        // The image is drawn square at the right of the band, at most 2 pixels less than the band,
        // and the caption then ends 2 pixels to its left.
        const int side = std::min(captionHeight - 2, image.height());
        const QRect imageRect(band.right() - side - 3, band.top() + (captionHeight - side) / 2, side, side);
        painter.drawPixmap(imageRect, image);
        captionRight = imageRect.left() - 2;
    }
    painter.setFont(bold);
    painter.setPen(Qt::black);
    painter.drawText(QRect(band.left() + 5, band.top(), captionRight - band.left() - 5, captionHeight),
                     Qt::AlignVCenter | Qt::AlignLeft, item.caption);
    QFont normal = bold;
    normal.setBold(false);
    painter.setFont(normal);
    // The word-wrapped body text is only drawn when more than 2 pixels remain under the band.
    if (rect.height() > captionHeight + 2)
        painter.drawText(rect.adjusted(5, captionHeight + 1, -4, -2), Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft,
                         item.text);
    painter.restore();

    // Outline and focus frame are drawn after restore, without the clip, so the full stroke width
    // shows at the edges.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (item.selected)
        painter.setPen(QPen(QColor(0x10, 0x20, 0x90), 2.5));
    else
        painter.setPen(QPen(item.color.darker(160), 1));
    painter.drawPath(shape);
    // The focus frame is a dotted outline 3.5 pixels inside the item.
    if (index == m_focus) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect).adjusted(3.5, 3.5, -3.5, -3.5), ItemRadius - 2, ItemRadius - 2);
    }
    painter.restore();
}

void DayPlanner::paintBody(QPainter &painter, const QRect &area, bool onScreen)
{
    // Paints content coordinates in area only; the caller has translated and clipped the painter
    // so that area lands in its view.
    ensureLayout();
    // Rows: a lighter tint outside the usual waking hours, a line per row, a darker one per hour.
    painter.fillRect(area, Qt::white);
    const int workTop = yOfSeconds(WorkStartHour * 3600);
    const int workBottom = yOfSeconds(WorkEndHour * 3600);
    painter.fillRect(QRect(area.left(), 0, area.width(), workTop).intersected(area), OffHoursColor);
    painter.fillRect(QRect(area.left(), workBottom, area.width(), dayHeight() - workBottom).intersected(area),
                     OffHoursColor);
    // Row lines are drawn for the area's rows only. lastRow is capped at the row count, so the
    // last line drawn is the day's end line.
    const int firstRow = std::max(0, area.top() / m_rowHeight);
    const int lastRow = std::min(24 * 60 / m_unitMinutes, area.bottom() / m_rowHeight + 1);
    for (int row = firstRow; row <= lastRow; ++row) {
        const int y = row * m_rowHeight;
        painter.setPen((row * m_unitMinutes) % 60 == 0 ? HourLineColor : RowLineColor);
        painter.drawLine(area.left(), y, area.right(), y);
    }

    // The first column whose slot (column plus its gap) reaches the area's left, so columns
    // scrolled off to the left are skipped.
    const int firstColumn = std::max(0, (area.left() - (m_sidebarInGaps ? m_gap : 0)) / (m_columnWidth + m_gap));
    // Gaps, with the hours in them when the sidebar is drawn there.
    if (m_gap > 0) {
        for (int c = firstColumn; c < columnCount(); ++c) {
            // Without sidebar-in-gaps column 0 starts at x 0 and has no gap before it.
            if (c == 0 && !m_sidebarInGaps)
                continue;
            const int gapLeft = columnLeft(c) - m_gap;
            if (gapLeft > area.right())
                break;
            if (m_sidebarInGaps)
                paintHours(painter, gapLeft, m_gap, area.top(), area.bottom() + 1);
            else
                painter.fillRect(QRect(gapLeft, area.top(), m_gap, area.height()), GapColor);
        }
    }

    int painted = 0;
    for (int c = firstColumn; c < columnCount(); ++c) {
        const int left = columnLeft(c);
        if (left > area.right())
            break;
        painter.setPen(HourLineColor);
        painter.drawLine(left + m_columnWidth - 1, area.top(), left + m_columnWidth - 1, area.bottom());
        // Items by start: everything that starts before the area's top by less than the
        // column's longest item may reach into it; everything after its bottom cannot.
        const std::vector<int> &list = m_byColumn[static_cast<size_t>(c)];
        // The area's top in seconds, moved back by the column's longest drawn span and one more
        // row of slack. Any item whose start is further back has ended above the area.
        const int fromSeconds = static_cast<int>(static_cast<qint64>(area.top()) * m_unitMinutes * 60 / m_rowHeight) -
                                m_longest[static_cast<size_t>(c)] - m_unitMinutes * 60;
        // Binary search on the start-sorted list, so a scrolled view only walks the items near it.
        auto it = std::lower_bound(list.begin(), list.end(), fromSeconds, [this](int index, int seconds) {
            return m_items[static_cast<size_t>(index)].startSeconds < seconds;
        });
        for (; it != list.end(); ++it) {
            const QRect r = contentItemRect(*it);
            // Items later in the list start lower, so once one starts below the area none after it
            // can be visible.
            if (r.top() > area.bottom())
                break;
            if (!r.intersects(area))
                continue;
            paintItem(painter, *it, r);
            ++painted;
        }
    }

    // The marker and the painted count belong to the screen only: printed pages get no marker and
    // leave the count alone.
    if (onScreen && m_showCurrentTime && m_now) {
        const QTime now = m_now();
        const int y = yOfSeconds(now.msecsSinceStartOfDay() / 1000);
        if (y >= area.top() && y <= area.bottom()) {
            painter.setPen(QPen(NowColor, 2));
            // Stops at the right edge of the last column rather than running over the empty space
            // beyond it.
            painter.drawLine(area.left(), y, std::min(area.right(), contentWidth()), y);
        }
    }
    if (onScreen)
        m_lastPainted = painted;
}

void DayPlanner::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setFont(pixelFont());
    const int width = viewport()->width();
    const int height = viewport()->height();
    const int hs = horizontalScrollBar()->value();
    const int vs = verticalScrollBar()->value();
    const int side = sidebarWidth();
    const int top = topArea();

    painter.save();
    // Body pass: scrolls in both directions and is clipped below the headers and right of the
    // sidebar.
    painter.setClipRect(side, top, width - side, height - top);
    painter.translate(side - hs, top - vs);
    const QRect area(hs, vs, width - side, height - top);
    painter.fillRect(area, GapColor);
    // Only the part of the view that lies inside the content is handed to paintBody; the rest
    // keeps the gap fill. The width is at least 1 pixel even with no columns.
    paintBody(painter, area.intersected(QRect(0, 0, std::max(contentWidth(), 1), dayHeight())), true);
    painter.restore();

    painter.save();
    // Header pass: moves with the horizontal scroll only, so the captions stay above their
    // columns.
    painter.setClipRect(side, TitleHeight, width - side, HeaderHeight);
    painter.translate(side - hs, TitleHeight);
    painter.fillRect(QRect(hs, 0, width, HeaderHeight), GapColor);
    paintHeaders(painter, hs, hs + width);
    painter.restore();

    if (side > 0) {
        painter.save();
        // Sidebar pass: moves with the vertical scroll only, and its bottom is capped at the end
        // of the day.
        painter.setClipRect(0, top, side, height - top);
        painter.translate(0, top - vs);
        paintHours(painter, 0, side, vs, std::min(vs + height, dayHeight()));
        painter.restore();
        // Fills the corner where the header row meets the sidebar; neither pass paints there.
        painter.fillRect(QRect(0, TitleHeight, side, HeaderHeight), HeaderBottom);
    }
    // Title comes last and is never clipped or scrolled.
    paintTitle(painter, QRect(0, 0, width, TitleHeight));
}

QFont DayPlanner::pixelFont() const
{
    QFont pixels = font();
    // Fixes the size in pixels that the widget's font resolves to, so the scaled printed page
    // keeps the on-screen text size relative to the boxes.
    pixels.setPixelSize(QFontInfo(pixels).pixelSize());
    return pixels;
}

int DayPlanner::pageCount(const QSize &page) const
{
    const int totalWidth = sidebarWidth() + std::max(1, contentWidth());
    const double scale = double(page.width()) / totalWidth;
    // Rows that fit below the title and headers once the page is scaled to the full width. A page
    // 4800 × 6800 and a width of 48 + 600 gives a scale of about 7.41, 918 - 48 = 870 units, and
    // 43 rows.
    const int rowsPerPage = std::max(1, int((page.height() / scale - topArea()) / m_rowHeight));
    const int rows = 24 * 60 / m_unitMinutes;
    // Rounds up, so 144 rows at 43 per page take 4 pages.
    return (rows + rowsPerPage - 1) / rowsPerPage;
}

void DayPlanner::renderPage(QPainter &painter, const QSize &page, int pageIndex)
{
    const int side = sidebarWidth();
    const int width = std::max(1, contentWidth());
    const double scale = double(page.width()) / (side + width);
    // Must match pageCount's arithmetic exactly, so that page indexes from pageCount map to the
    // same bands.
    const int rowsPerPage = std::max(1, int((page.height() / scale - topArea()) / m_rowHeight));
    const int bandTop = pageIndex * rowsPerPage * m_rowHeight;
    // The last page takes only what is left: at 43 rows of 20 pixels, page 3 starts at 2580 and
    // draws 2880 - 2580 = 300 pixels.
    const int bandHeight = std::min(rowsPerPage * m_rowHeight, dayHeight() - bandTop);
    if (bandHeight <= 0)
        return;

    painter.save();
    // The page is laid out in screen pixels and scaled; a font in points would be sized for the
    // printer's resolution instead and grow against the boxes on a fine printer.
    painter.setFont(pixelFont());
    painter.scale(scale, scale);
    // Every page repeats the title and headers, each at the full unscrolled content width.
    paintTitle(painter, QRect(0, 0, side + width, TitleHeight));

    painter.save();
    painter.translate(side, TitleHeight);
    paintHeaders(painter, 0, width);
    painter.restore();

    painter.save();
    painter.setClipRect(side, topArea(), width, bandHeight);
    painter.translate(side, topArea() - bandTop);
    // onScreen false: no current-time marker, and lastPaintedItemCount keeps its on-screen value.
    paintBody(painter, QRect(0, bandTop, width, bandHeight), false);
    painter.restore();

    if (side > 0) {
        painter.save();
        painter.setClipRect(0, topArea(), side, bandHeight);
        painter.translate(0, topArea() - bandTop);
        paintHours(painter, 0, side, bandTop, bandTop + bandHeight);
        painter.restore();
    }
    painter.restore();
}

int DayPlanner::print(QPagedPaintDevice &device)
{
    // Orientation is set before painting begins, so the width and height read below are already
    // the portrait ones.
    device.setPageOrientation(QPageLayout::Portrait);
    QPainter painter(&device);
    const QSize page(device.width(), device.height());
    const int pages = pageCount(page);
    for (int i = 0; i < pages; ++i) {
        // Starting the painter already opens the first page, so a new page is only needed from the
        // second on.
        if (i > 0)
            device.newPage();
        renderPage(painter, page, i);
    }
    return pages;
}

void DayPlanner::mousePressEvent(QMouseEvent *event)
{
    const int index = itemAt(event->position().toPoint());
    if (index >= 0) {
        // A click selects exactly one item and focuses it; the signal follows, so receivers see
        // the new state.
        clearSelection();
        setItemSelected(index, true);
        setFocusItem(index);
        emit itemClicked(index);
    }
    // Passed on to the base class whether or not an item was hit.
    QAbstractScrollArea::mousePressEvent(event);
}

void DayPlanner::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int index = itemAt(event->position().toPoint());
    if (index >= 0)
        emit itemDoubleClicked(index);
}

bool DayPlanner::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = itemAt(help->pos());
        // Over an item its hint is shown; elsewhere the widget's own tool tip. An empty text hides
        // any tip that is showing.
        const QString text = index >= 0 ? item(index).hint : toolTip();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        // Consumed, so the base class does not show the widget tool tip as well.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}
