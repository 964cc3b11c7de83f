/*
 * Exercises the DayPlanner widget: placing items into columns and time rows, painting only what is
 * in view, mouse selection, scrolling, sidebar placement, the current-time marker and printing to
 * PDF and images. Items are built from minutes by the item helper, and fillDay loads a full grid
 * of fourteen columns; the tests then read geometry through itemRect, columnWidth and rowHeight,
 * or grab the viewport and count pixels. The tests take 48 pixels as the height of the title and
 * header area at the top and as the width of the sidebar at the left.
 */
#include "planner/ui/day_planner.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Minutes become seconds; the text doubles as the hint.
DayPlannerItem item(int position, int startMinutes, int endMinutes, const QString &text = QStringLiteral("x"))
{
    DayPlannerItem i;
    i.position = position;
    i.startSeconds = startMinutes * 60;
    i.endSeconds = endMinutes * 60;
    i.caption = QStringLiteral("caption");
    i.text = text;
    i.hint = text;
    return i;
}

QStringList captions(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list.append(QStringLiteral(" Kanal %1").arg(i));
    return list;
}

// Fourteen columns, each a programme every 20 minutes all day: 1008 items.
void fillDay(DayPlanner &planner)
{
    // 14 columns of 72 twenty-minute slots give 1008 items, so an item's index is column * 72 +
    // slot, which later tests use to pick one.
    planner.setColumnCaptions(captions(14));
    QList<DayPlannerItem> items;
    for (int c = 0; c < 14; ++c) {
        for (int m = 0; m < 24 * 60; m += 20)
            items.append(item(c, m, m + 20, QStringLiteral("Sendung %1/%2").arg(c).arg(m)));
    }
    planner.addItems(items);
}

int visibleItems(const DayPlanner &planner)
{
    // The body leaves out the 48 header pixels and, through the adjusted rectangle below, the 48
    // sidebar pixels; any item reaching into it counts as visible.
    const QRect body(0, 48, planner.viewport()->width(), planner.viewport()->height() - 48);
    int n = 0;
    for (int i = 0; i < planner.itemCount(); ++i)
        n += planner.itemRect(i).intersects(body.adjusted(48, 0, 0, 0)) ? 1 : 0;
    return n;
}

TEST(DayPlanner, PaintsOnlyTheItemsInView)
{
    DayPlanner planner;
    planner.resize(900, 600);
    fillDay(planner);
    for (const int scroll : {0, 1234, 100000}) {
        SCOPED_TRACE(scroll);
        // 100000 is past the range, so the scroll bar clamps it to its maximum and the end of the
        // day is tested too.
        planner.verticalScrollBar()->setValue(scroll);
        planner.horizontalScrollBar()->setValue(scroll / 3);
        // grab paints the viewport at once, so the painted count is current.
        planner.viewport()->grab();
        EXPECT_GT(planner.lastPaintedItemCount(), 0);
        EXPECT_EQ(planner.lastPaintedItemCount(), visibleItems(planner));
        // Fewer than a tenth of the 1008 items, i.e. at most 100, may be painted.
        EXPECT_LT(planner.lastPaintedItemCount(), planner.itemCount() / 10);
    }
}

TEST(DayPlanner, OverlappingItemsShareTheColumnAndOthersTakeItWhole)
{
    DayPlanner planner;
    planner.resize(900, 600);
    planner.setColumnCaptions(captions(2));
    // 60-120 and 90-150 overlap in column 0 and split its width; 200-230 overlaps nothing and
    // takes nearly the whole column.
    const int a = planner.addItem(item(0, 60, 120));
    const int b = planner.addItem(item(0, 90, 150));
    const int alone = planner.addItem(item(0, 200, 230));
    const int other = planner.addItem(item(1, 60, 120));
    EXPECT_FALSE(planner.itemRect(a).intersects(planner.itemRect(b)));
    EXPECT_LT(planner.itemRect(a).width(), planner.columnWidth() / 2);
    EXPECT_GT(planner.itemRect(alone).width(), planner.columnWidth() * 9 / 10);
    // The same times in column 1 lie exactly one column width further right.
    EXPECT_EQ(planner.itemRect(other).left() - planner.itemRect(a).left(), planner.columnWidth());
    // Twice the rows for the same time at half the unit.
    const int height = planner.itemRect(alone).height();
    // Halving the unit should give twice the height plus two, within two pixels.
    planner.setUnitMinutes(5);
    EXPECT_NEAR(planner.itemRect(alone).height(), 2 * height + 2, 2);

    // An item is at least a row high: at hour rows, short programmes in one hour go side by
    // side instead of covering each other, and the last one stays inside the day.
    const int news = planner.addItem(item(1, 600, 610));
    const int weather = planner.addItem(item(1, 630, 640));
    // The programme from 23:52 to 23:58 tests the bottom of the day.
    const int late = planner.addItem(item(1, 23 * 60 + 52, 23 * 60 + 58));
    planner.setUnitMinutes(60);
    EXPECT_FALSE(planner.itemRect(news).intersects(planner.itemRect(weather)));
    EXPECT_GE(planner.itemRect(news).height(), planner.rowHeight() - 2);
    // Translating by the scroll value gives the rectangle in day coordinates, whose bottom must
    // not pass the header plus 24 hour rows.
    const QRect dayEnd = planner.itemRect(late).translated(0, planner.verticalScrollBar()->value());
    EXPECT_LE(dayEnd.bottom(), 48 + 24 * planner.rowHeight());
    EXPECT_GE(dayEnd.height(), planner.rowHeight() - 2);
}

TEST(DayPlanner, ClickSelectsAndFocusesDoubleClickReports)
{
    DayPlanner planner;
    planner.resize(900, 600);
    fillDay(planner);
    planner.show();
    QSignalSpy doubleClicks(&planner, &DayPlanner::itemDoubleClicked);
    // Column 3, slot 1 is 00:20.
    const int target = 3 * 72 + 1; // column 3, 00:20
    // Scrolled to the top, the item is in view for the click.
    planner.verticalScrollBar()->setValue(0);
    const QPoint at = planner.itemRect(target).center();
    // A single click makes the item the only selected one and the focus item.
    QTest::mouseClick(planner.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(planner.selectedItems(), QList<int>{target});
    EXPECT_EQ(planner.focusItem(), target);
    QTest::mouseDClick(planner.viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(doubleClicks.size(), 1);
    EXPECT_EQ(doubleClicks.at(0).at(0).toInt(), target);
    // The title, the headers and the sidebar hold no items.
    EXPECT_EQ(planner.itemAt(QPoint(at.x(), 10)), -1);
    EXPECT_EQ(planner.itemAt(QPoint(10, at.y())), -1);
}

TEST(DayPlanner, ScrollsAnItemIntoView)
{
    DayPlanner planner;
    planner.resize(700, 500);
    fillDay(planner);
    // Slot 66 is 66 * 20 = 1320 minutes, 22:00, in column 12.
    const int late = 12 * 72 + 66; // column 12, 22:00
    const QRect body(48, 48, planner.viewport()->width() - 48, planner.viewport()->height() - 48);
    // At 700 by 500 the item starts out of view.
    EXPECT_FALSE(body.contains(planner.itemRect(late)));
    planner.scrollToItem(late);
    EXPECT_TRUE(body.contains(planner.itemRect(late)));
}

TEST(DayPlanner, SidebarInTheGapsOrAlone)
{
    DayPlanner planner;
    planner.resize(900, 600);
    planner.setColumnCaptions(captions(3));
    const int first = planner.addItem(item(0, 0, 60));
    const int second = planner.addItem(item(1, 0, 60));
    // Distance between the starts of two neighbouring columns without a gap.
    const int plain = planner.itemRect(second).left() - planner.itemRect(first).left();
    planner.setPositionGap(40);
    planner.setSidebarInGaps(true);
    planner.setSidebarVisible(false);
    // Each gap adds its 40 pixels to the step from one column to the next.
    EXPECT_EQ(planner.itemRect(second).left() - planner.itemRect(first).left(), plain + 40);
    // With the sidebar drawn in the gaps, the first column has one before it.
    EXPECT_EQ(planner.itemRect(first).left(), 40 + 2);
}

TEST(DayPlanner, CurrentTimeMarkerOnlyWhenShown)
{
    DayPlanner planner;
    planner.resize(600, 400);
    planner.setColumnCaptions(captions(2));
    // A fixed clock of 01:00 puts the marker at a known row.
    planner.setTimeSource([] { return QTime(1, 0); });
    const auto redPixels = [&planner] {
        const QImage image = planner.viewport()->grab().toImage();
        int n = 0;
        for (int x = 60; x < 400; ++x)
            n += image.pixelColor(x, 48 + 6 * 20).red() > 200 && image.pixelColor(x, 48 + 6 * 20).green() < 80;
        return n;
    };
    planner.setShowCurrentTime(false);
    EXPECT_EQ(redPixels(), 0);
    planner.setShowCurrentTime(true);
    EXPECT_GT(redPixels(), 300);
}

TEST(DayPlanner, PrintsEveryColumnOnPortraitPages)
{
    DayPlanner planner;
    fillDay(planner);
    planner.setUnitMinutes(5); // twice the rows: more than one page
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("day.pdf"));
    int pages = 0;
    {
        QPdfWriter pdf(path);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape); // print turns it
        pdf.setResolution(150);
        // print returns the number of pages it produced.
        pages = planner.print(pdf);
    }
    EXPECT_GE(pages, 2);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // Page objects are counted with any whitespace after "/Type /Page", which leaves out "/Type
    // /Pages".
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), pages);
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]")).match(QString::fromLatin1(pdf));
    ASSERT_TRUE(box.hasMatch());
    // A width smaller than the height shows the page came out in portrait, though landscape was
    // requested.
    EXPECT_LT(box.captured(1).toDouble(), box.captured(2).toDouble());

    // A page drawn into an image: the last column's header reaches the right edge, and the day
    // goes on page after page down to its last row.
    QImage image(600, 850, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        planner.renderPage(painter, image.size(), 0);
    }
    // The page width of 600 over 48 sidebar pixels plus 14 columns of 200 gives about 0.21, so the
    // header row at 36 lands at y = 7.
    const double scale = 600.0 / (48 + 14 * 200);
    const int headerY = int((24 + 12) * scale);
    EXPECT_NE(image.pixelColor(598, headerY), QColor(Qt::white));
    // Near the left edge, below the header, the sidebar leaves ink.
    EXPECT_NE(image.pixelColor(2, headerY + 40), QColor(Qt::white)); // sidebar
    const auto inkOf = [&planner](const QSize &size, int page) {
        QImage drawn(size, QImage::Format_RGB32);
        drawn.fill(Qt::white);
        QPainter painter(&drawn);
        planner.renderPage(painter, size, page);
        painter.end();
        int ink = 0;
        for (int y = 0; y < drawn.height(); y += 3)
            for (int x = 0; x < drawn.width(); x += 3)
                ink += drawn.pixel(x, y) != qRgb(255, 255, 255);
        return ink;
    };
    // pageCount is asked for the same image size that renderPage draws into.
    const int count = planner.pageCount(image.size());
    EXPECT_GE(count, 2);
    EXPECT_GT(inkOf(image.size(), count - 1), 1000);
    // An index one past the last page draws nothing.
    EXPECT_EQ(inkOf(image.size(), count), 0);
}

// A printer of 1200 dots per inch gets the page a screen-resolution one gets, only finer: the
// text keeps its size against the boxes instead of growing with the resolution.
TEST(DayPlanner, PrintedPageLooksTheSameAtEveryResolution)
{
    DayPlanner planner;
    fillDay(planner);
    const auto page = [&planner](int dotsPerInch) {
        QImage image(600, 850, QImage::Format_RGB32);
        // Dots per meter are dots per inch over 0.0254, e.g. 96 gives 3780.
        image.setDotsPerMeterX(qRound(dotsPerInch / 0.0254));
        image.setDotsPerMeterY(qRound(dotsPerInch / 0.0254));
        image.fill(Qt::white);
        QPainter painter(&image);
        planner.renderPage(painter, image.size(), 0);
        return image;
    };
    const QImage screen = page(96);
    for (const int dpi : {72, 300, 1200}) {
        SCOPED_TRACE(dpi);
        const QImage printer = page(dpi);
        int differing = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                differing += screen.pixel(x, y) != printer.pixel(x, y);
        // Identical here; a font engine may hint a glyph edge differently. Text sized for the
        // printer changes almost half of the page.
        EXPECT_LT(differing, screen.width() * screen.height() / 100);
    }
}

} // namespace
