/*
 * Tests TFrmAbout and TFrmSplash. For TFrmAbout: loading two pictures from a start folder's Logos
 * folder, with a FileError when one is missing or broken; reporting that error through
 * OnActivateError while still showing; its fixed size, frame and masked outline; link clicks
 * handed to the desktop; and the perspective headline. UrlCatcher registers itself with
 * QDesktopServices, so opened links are recorded instead of going to a real handler. makeStartDir
 * copies chosen demo pictures into a temporary folder, and each TFrmAbout is built on that folder.
 */
#include "extras/ui/about_window.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "common/error.h"
#include "extras/ui/fly_text.h"
#include "widgets/link_label.h"
#include "extras/ui/splash_window.h"
#include "support/named_child.h"
#include "support/test_paths.h"

namespace {

// Receives the addresses the windows ask the desktop to open.
class UrlCatcher final : public QObject
{
    Q_OBJECT

public:
    // QDesktopServices::openUrl calls this object's open slot for https and mailto addresses
    // instead of the system handler.
    UrlCatcher()
    {
        for (const char *scheme : {"https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // Both schemes are unregistered, so later tests get the default handlers again.
    ~UrlCatcher() override
    {
        for (const char *scheme : {"https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;

public slots:
    // It must stay a slot named open: setUrlHandler calls it by that name through the meta-object
    // system.
    void open(const QUrl &url) { opened.append(url); }
};

// A start folder with the chosen pictures copied from the demo's Logos folder.
QString makeStartDir(const QTemporaryDir &dir, bool morvel, bool tvgenial)
{
    const QString logos = dir.filePath(QStringLiteral("Logos"));
    QDir().mkpath(logos);
    const QString demo = testpaths::sourceDir() + QStringLiteral("/demo/Logos/");
    if (morvel)
        QFile::copy(demo + QStringLiteral("Morvel.jpg"), logos + QStringLiteral("/Morvel.jpg"));
    if (tvgenial)
        QFile::copy(demo + QStringLiteral("tvgenial_logo_bw.jpg"),
                    logos + QStringLiteral("/tvgenial_logo_bw.jpg"));
    // Returns the temporary folder itself, the parent of Logos, because TFrmAbout is built on the
    // start folder.
    return dir.path();
}

bool hasPicture(const QLabel *label)
{
    return !label->pixmap().isNull();
}

// FormActivate loads Morvel.jpg into Image1, then tvgenial_logo_bw.jpg into Image2, and stops at
// the first file it cannot load. With both missing, the error names Morvel.jpg and neither label
// has a picture.
TEST(AboutWindow, PicturesLoadedOrFileErrorNamingTheMissingFile)
{
    const struct
    {
        const char *name;
        bool morvel;
        bool tvgenial;
        const char *missing; // file named by the error, or nullptr
        bool picture1;
        bool picture2;
    } cases[] = {
        {"BothPresent", true, true, nullptr, true, true},
        {"FirstMissingSecondNotTried", false, true, "Morvel.jpg", false, false},
        {"SecondMissing", true, false, "tvgenial_logo_bw.jpg", true, false},
        {"NoneThere", false, false, "Morvel.jpg", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        TFrmAbout about(makeStartDir(dir, c.morvel, c.tvgenial), nullptr);
        if (c.missing) {
            try {
                about.FormActivate();
                ADD_FAILURE() << "no error";
            } catch (const FileError &e) {
                // The message must hold the full path: the start folder, /Logos/ and the file
                // name.
                const QString expected =
                    dir.path() + QStringLiteral("/Logos/") + QString::fromLatin1(c.missing);
                EXPECT_TRUE(e.message().contains(expected)) << e.what();
            }
        } else {
            EXPECT_NO_THROW(about.FormActivate());
        }
        EXPECT_EQ(hasPicture(child<QLabel>(about, "Image1")), c.picture1);
        EXPECT_EQ(hasPicture(child<QLabel>(about, "Image2")), c.picture2);
    }
}

// A file that exists but is no picture is an error too. show runs the loading, passes the error to
// OnActivateError instead of throwing, and the window still opens.
TEST(AboutWindow, OpeningReportsErrorAndStillShows)
{
    QTemporaryDir dir;
    const QString start = makeStartDir(dir, true, true);
    QFile bad(start + QStringLiteral("/Logos/Morvel.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write("not a picture");
    bad.close();

    TFrmAbout about(start, nullptr);
    QStringList errors;
    about.OnActivateError = [&](const QString &text) { errors.append(text); };
    about.show();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains(bad.fileName())) << errors.front().toStdString();
    EXPECT_TRUE(about.isVisible());
    // Image2 stays empty because loading stopped at the broken first picture.
    EXPECT_FALSE(hasPicture(child<QLabel>(about, "Image2")));

    // Every opening loads the pictures again: fixed files now load without an error.
    about.hide();
    QFile::remove(bad.fileName());
    QFile::copy(testpaths::sourceDir() + QStringLiteral("/demo/Logos/Morvel.jpg"), bad.fileName());
    about.show();
    // Still one error: the second show, with a good picture, reported nothing new.
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(hasPicture(child<QLabel>(about, "Image1")) && hasPicture(child<QLabel>(about, "Image2")));
}

TEST(AboutWindow, ShapeAndFrame)
{
    QTemporaryDir dir;
    TFrmAbout about(makeStartDir(dir, true, true), nullptr);
    EXPECT_EQ(about.objectName(), QStringLiteral("FrmAbout"));
    EXPECT_EQ(about.size(), QSize(486, 466));
    EXPECT_TRUE(about.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(about.palette().color(QPalette::Window), QColor(0xBB, 0xBB, 0xFF));

    // The mask cuts the 486×466 rectangle to an outline. Points one pixel in from each corner lie
    // outside it, while the bubble's centre and a small bubble near the bottom lie inside. A mask
    // equal to the whole rectangle would mean nothing was cut away, hence the EXPECT_NE.
    const QRegion mask = about.mask();
    EXPECT_FALSE(mask.isEmpty());
    EXPECT_NE(mask, QRegion(about.rect()));
    for (const QPoint corner : {QPoint(1, 1), QPoint(484, 1), QPoint(484, 464), QPoint(1, 464)})
        EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
    EXPECT_TRUE(mask.contains(QPoint(243, 210))) << "centre of the bubble";
    EXPECT_TRUE(mask.contains(QPoint(90, 420))) << "small bubble below";
    // Every element lies inside the outline.
    for (const QWidget *child : about.findChildren<QWidget *>())
        EXPECT_TRUE(mask.contains(child->geometry())) << child->metaObject()->className();
}

TEST(AboutWindow, ClickOnBackgroundClosesClickOnLinkOpensIt)
{
    QTemporaryDir dir;
    TFrmAbout about(makeStartDir(dir, true, true), nullptr);
    UrlCatcher catcher;
    QSignalSpy finished(&about, &QDialog::finished);
    // The window must be exposed before the synthetic clicks, or they would not be delivered to
    // it.
    about.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));

    const struct
    {
        const char *name;
        LinkLabel *link;
        const char *scheme;
    } links[] = {{"OnlineTimer", child<LinkLabel>(about, "lnkOnlineTimer"), "https"},
                 {"Sms", child<LinkLabel>(about, "lnkSms"), "https"},
                 {"Author", child<LinkLabel>(about, "lnkAuthor"), "mailto"},
                 {"Morvel", child<LinkLabel>(about, "lnkMorvel"), "https"},
                 {"Board", child<LinkLabel>(about, "lnkBoard"), "https"},
                 {"TvGenial", child<LinkLabel>(about, "lnkTvGenial"), "https"}};
    for (const auto &l : links) {
        SCOPED_TRACE(l.name);
        catcher.opened.clear();
        EXPECT_FALSE(l.link->toolTip().isEmpty());
        EXPECT_TRUE(l.link->font().bold() && l.link->font().underline());
        // The click goes to the window at the centre of the link's geometry. Each link must open
        // exactly its own url, with the scheme listed, and leave the window open.
        QTest::mouseClick(about.windowHandle(), Qt::LeftButton, {}, l.link->geometry().center());
        ASSERT_EQ(catcher.opened.size(), 1);
        EXPECT_EQ(catcher.opened.front(), l.link->url());
        EXPECT_EQ(catcher.opened.front().scheme(), QString::fromLatin1(l.scheme));
        EXPECT_TRUE(about.isVisible());
    }

    // A picture and plain text are background too.
    QTest::mouseClick(about.windowHandle(), Qt::LeftButton, {}, child<QLabel>(about, "Image1")->geometry().center());
    // The click on the picture closes the dialog, so finished is emitted exactly once.
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(finished.count(), 1);
}

// The headline is rendered onto a transparent image. The painted width of its top third is then
// compared with that of its bottom third.
TEST(AboutWindow, HeadlineIsDrawnInPerspective)
{
    QTemporaryDir dir;
    TFrmAbout about(makeStartDir(dir, true, true), nullptr);
    EXPECT_EQ(child<FlyText>(about, "lblNew")->text(), QStringLiteral("++ NEW +++ NEW +++ NEW ++"));
    QImage image(child<FlyText>(about, "lblNew")->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    child<FlyText>(about, "lblNew")->render(&image, {}, {}, QWidget::DrawChildren);

    // Horizontal extent of the painted pixels in the upper and the lower third.
    auto extent = [&](int fromRow, int toRow) {
        // left starts past the last column and right before the first, so a band with no painted
        // pixel gives a width below zero; for an image 200 wide, -1 - 200 = -201.
        int left = image.width(), right = -1;
        for (int y = fromRow; y < toRow; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left;
    };
    const int h = image.height();
    const int top = extent(0, h / 3);
    const int bottom = extent(2 * h / 3, h);
    EXPECT_GT(top, 0);
    // The bottom band must be at least 21 pixels wider than the top band.
    EXPECT_GT(bottom, top + 20) << "the near edge is wider than the far edge";
}

TEST(SplashWindow, CutToThePictureAndCentred)
{
    TFrmSplash splash;
    EXPECT_FALSE(splash.picture().isNull()) << "picture built into the program";
    EXPECT_EQ(splash.size(), QSize(505, 447));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    const QRegion mask = splash.mask();
    EXPECT_FALSE(mask.isEmpty());
    EXPECT_NE(mask, QRegion(splash.rect()));
    EXPECT_FALSE(mask.contains(QPoint(2, 2))) << "transparent corner";
    EXPECT_TRUE(mask.contains(QPoint(250, 240))) << "the screen of the picture";
}

// Splash windows are counted by object name before and after, so top-level windows left by other
// tests do not change the result.
TEST(SplashWindow, StepShowsAndDestroysTheSplash)
{
    // The step blocks for the time given; zero keeps the test fast.
    int splashesBefore = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        splashesBefore += w->objectName() == QStringLiteral("FrmSplash");
    showSplashStep(std::chrono::milliseconds(0));
    // Any deferred deletion posted by the step is carried out here, before counting again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int splashesAfter = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        splashesAfter += w->objectName() == QStringLiteral("FrmSplash");
    EXPECT_EQ(splashesAfter, splashesBefore);
}

} // namespace

#include "about_window_test.moc"
