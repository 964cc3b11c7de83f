#pragma once

// A day planner: one day from 00:00 to 24:00 in rows of a chosen number of minutes, one column
// per resource with a caption, and fixed items (a programme, an appointment) placed by column,
// start and end. Items have a bold caption over a shaded band, a text, a hint, a colour and an
// optional mark image; they are selected and focused by click or by the program, and a
// double-click reports them. The hour sidebar stands on the left or, with a gap between the
// columns, in every gap. Only what is visible is painted, so a day of hundreds of items scrolls
// smoothly. The whole day prints on portrait pages, all columns scaled to the page width.
//
// The widget knows nothing about where its items come from.

#include <QAbstractScrollArea>
#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <utility>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class QTimer;

struct DayPlannerItem
{
    int position = 0;     // column
    int startSeconds = 0; // since 00:00
    int endSeconds = 0;   // at most 24:00; drawn at least one row high
    QString caption;      // bold, in the caption band
    QString text;         // below the caption, word-wrapped
    QString hint;         // tool tip
    QColor color = QColor(0x8C, 0xFF, 0xC6);
    int imageIndex = -1; // into images(); -1 none
    bool selected = false;
};

class DayPlanner final : public QAbstractScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DayPlanner)

public:
    explicit DayPlanner(QWidget *parent = nullptr);
    ~DayPlanner() override;

    // Columns.
    void setColumnCaptions(const QStringList &captions);
    QStringList columnCaptions() const { return m_captions; }
    int columnCount() const { return static_cast<int>(m_captions.size()); }
    void setColumnWidth(int width);
    int columnWidth() const { return m_columnWidth; }

    // Rows: 5, 6, 10, 15, 30 or 60 minutes (any divisor of a day works).
    void setUnitMinutes(int minutes);
    int unitMinutes() const { return m_unitMinutes; }
    void setRowHeight(int height);
    int rowHeight() const { return m_rowHeight; }

    // Gap between the columns in pixels; the hour sidebar drawn in every gap or standing alone.
    void setPositionGap(int pixels);
    int positionGap() const { return m_gap; }
    void setSidebarInGaps(bool on);
    bool sidebarInGaps() const { return m_sidebarInGaps; }
    void setSidebarVisible(bool on);
    bool sidebarVisible() const { return m_sidebarVisible; }

    void setTitle(const QString &title);
    QString title() const { return m_title; }

    // The current-time marker, a line across the columns at the time source's time.
    void setShowCurrentTime(bool on);
    bool showCurrentTime() const { return m_showCurrentTime; }
    void setTimeSource(std::function<QTime()> now);

    void setImages(const QList<QPixmap> &images);
    // The caption band shades from the first colour at the top to the second.
    void setCaptionColors(const QColor &top, const QColor &bottom);

    // Items. Indexes stay valid until clearItems().
    void clearItems();
    int addItem(const DayPlannerItem &item);
    // Adds many at once (one layout instead of one per item).
    void addItems(const QList<DayPlannerItem> &items);
    int itemCount() const { return static_cast<int>(m_items.size()); }
    const DayPlannerItem &item(int index) const { return m_items.at(static_cast<size_t>(index)); }
    void setItemColor(int index, const QColor &color);
    void setItemImage(int index, int imageIndex);

    void clearSelection();
    void setItemSelected(int index, bool selected);
    QList<int> selectedItems() const;
    void setFocusItem(int index); // -1 none
    int focusItem() const { return m_focus; }
    // Scrolls so that the item (its start, as much of it as fits) is in view.
    void scrollToItem(int index);

    // The item under a point of the viewport; -1 none. Among overlapping items the last added.
    int itemAt(const QPoint &viewportPoint) const;
    // The item's rectangle in viewport coordinates (it may lie outside the viewport).
    QRect itemRect(int index) const;

    // Prints every column, scaled to the page width, on as many portrait pages as the day needs
    // (a printer is turned to portrait first). Returns the number of pages.
    int print(QPagedPaintDevice &device);
    // The pages a page of this size in device pixels takes, and one of them drawn by painter.
    int pageCount(const QSize &page) const;
    void renderPage(QPainter &painter, const QSize &page, int pageIndex);

    // How many items the last paint drew (for tests of the visible-only painting).
    int lastPaintedItemCount() const { return m_lastPainted; }

signals:
    void itemDoubleClicked(int index);
    void itemClicked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Layout
    {
        int lane = 0;
        int lanes = 1;
    };

    // Geometry in content coordinates: x from the left edge of the whole day (sidebar included),
    // y from 00:00.
    int sidebarWidth() const;
    int columnLeft(int column) const;
    int contentWidth() const;
    int dayHeight() const;
    int yOfSeconds(int seconds) const;
    int topArea() const; // title and column headers
    QRect contentItemRect(int index) const;
    // The seconds an item takes on the grid: at least one row, within the day.
    std::pair<int, int> drawnSpan(const DayPlannerItem &item) const;

    void relayout();
    void ensureLayout() const;
    void updateScrollBars();

    void paintBody(QPainter &painter, const QRect &area, bool onScreen);
    void paintItem(QPainter &painter, int index, const QRect &rect) const;
    void paintHeaders(QPainter &painter, int left, int right) const;
    void paintHours(QPainter &painter, int x, int width, int top, int bottom) const;
    void paintTitle(QPainter &painter, const QRect &rect) const;
    // The widget's font sized in screen pixels, for the screen and the printed page alike.
    QFont pixelFont() const;

    QStringList m_captions;
    int m_columnWidth = 200;
    int m_unitMinutes = 10;
    int m_rowHeight = 20;
    int m_gap = 0;
    bool m_sidebarInGaps = false;
    bool m_sidebarVisible = true;
    QString m_title;
    bool m_showCurrentTime = false;
    std::function<QTime()> m_now;
    QTimer *m_minuteTimer;
    QList<QPixmap> m_images;
    QColor m_captionTop = Qt::white;
    QColor m_captionBottom = QColor(0x62, 0x62, 0xFF);

    std::vector<DayPlannerItem> m_items;
    int m_focus = -1;
    int m_lastPainted = 0;

    // Per column the item indexes by start, and the longest item, to find the visible ones.
    mutable bool m_layoutValid = true;
    mutable std::vector<std::vector<int>> m_byColumn;
    mutable std::vector<int> m_longest;
    mutable std::vector<Layout> m_layout;
};
