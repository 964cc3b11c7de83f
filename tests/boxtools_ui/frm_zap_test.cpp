/*
 * Drives the zap window TFrmZap against a simulated box. A channel settings file with bouquets is
 * written below the start folder and the window is opened. Double clicks in TV1 then make the
 * window send zap requests through Enigma1Receiver and the curl client. RecordingView logs each
 * page-view call in pageLog, while the box logs HTTP requests and keeps state such as the current
 * service and volume. A parameterised suite runs zap and volume against each pairing of firmware
 * setting and box generation.
 */
#include "boxtools/ui/frm_zap.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QLabel>
#include <QRadioButton>
#include <QSet>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "box/curl_box_client.h"
#include "settings/live_settings.h"
#include "widgets/error_box.h"
#include "widgets/radio_group.h"
#include "common/text_lines.h"
#include "support/named_child.h"
#include "support/simbox.h"
#include "support/test_files.h"
#include "support/test_paths.h"
#include "receiver/enigma1_receiver.h"
#include "timers/channel_settings.h"

namespace {

// Stands in for the browser engine: records what the window asks of its page view.
class RecordingView final : public BoxWebView
{
public:
    // The widget is a child of parent, so it is deleted along with it. m_log refers to the
    // fixture's pageLog, which must outlive the view.
    explicit RecordingView(QStringList &log, QWidget *parent) : m_log(log), m_widget(new QWidget(parent)) {}
    QWidget *widget() const override { return m_widget; }
    void navigate(const QString &address) override { m_log.append(QStringLiteral("navigate ") + address); }
    void back() override { m_log.append(QStringLiteral("back")); }
    void forward() override { m_log.append(QStringLiteral("forward")); }
    void stop() override { m_log.append(QStringLiteral("stop")); }
    void reload() override { m_log.append(QStringLiteral("reload")); }
    // Navigation state is always empty or false; only the logged calls matter to these tests.
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    QString url() const override { return {}; }
    QString title() const override { return {}; }

private:
    QStringList &m_log;
    QWidget *m_widget;
};

// The zap test expects this entry to reach the box as 1:0:1:6dca:44d:1:c00000:0:0:0:, with leading
// zeros dropped. It also expects Label1 to show the entry from index 15 on, "00c00000: Das Erste".
const QString DasErste = QStringLiteral("6dca:044d:0001:00c00000: Das Erste");
// A channel of another namespace (a cable or DVB-T list, say).
const QString OtherNamespace = QStringLiteral("0001:0002:0003:00820000: Anderer Namensraum");

class FrmZapTest : public ::testing::Test
{
protected:
    // Box options come in as a parameter so the firmware suite can build a box of either
    // generation; other tests use the defaults.
    explicit FrmZapTest(const SimBox::Options &options = {}) : box(options) {}

    // Bouquet Favoriten holds both channels and Leer none, which gives top-level nodes 0 and 1 in
    // that order.
    void writeSettings()
    {
        TimerFolders folders(start.path());
        folders.ensureExist();
        ChannelSettings settings;
        settings.bouquets = {{QStringLiteral("Favoriten"), {DasErste, OtherNamespace}},
                             {QStringLiteral("Leer"), {}}};
        settings.save(folders.settingsFile());
    }
    // Opens the window as the navigation bar does, up to the end of its opening.
    void open()
    {
        window.show();
        QCoreApplication::processEvents();
        window.FormActivate();
    }
    // A channel of -1 selects the bouquet node itself; otherwise the bouquet's child at that index
    // is selected.
    QTreeWidgetItem *node(int bouquet, int channel = -1) const
    {
        QTreeWidgetItem *b = child<QTreeWidget>(window, "TV1")->topLevelItem(bouquet);
        return channel < 0 ? b : b->child(channel);
    }
    void doubleClick(QTreeWidgetItem *item)
    {
        // Scrolling first keeps the item inside the viewport, so the centre of its rect is a point
        // that can be clicked.
        child<QTreeWidget>(window, "TV1")->scrollToItem(item);
        child<QTreeWidget>(window, "TV1")->setCurrentItem(item);
        const QPoint at = child<QTreeWidget>(window, "TV1")->visualItemRect(item).center();
        // An item view takes a double click only after the press that selects.
        QTest::mouseClick(child<QTreeWidget>(window, "TV1")->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(child<QTreeWidget>(window, "TV1")->viewport(), Qt::LeftButton, {}, at);
    }
    QString boxUrl(const char *target = "") const
    {
        // Gives the address the page view is expected to navigate to, the box root by default or a
        // target such as /cgi-bin/getcurrentepg.
        return QStringLiteral("http://") + box.address() + QLatin1String(target);
    }

    // Declaration order matters: the box comes before the client's lambda and settings before the
    // receiver's firmware lambda. pageLog and presenter come before the window, whose view factory
    // and error boxes use them.
    SimBox box;
    std::unique_ptr<BoxClient> client = makeCurlBoxClient([this] { return box.address(); });
    QTemporaryDir start;
    QStringList messages;
    QStringList pageLog;
    LiveSettings settings; // the firmware generation
    // The lambda reads the setting when it runs, so a BoxFirmware set after this member is built
    // still takes effect.
    Enigma1Receiver receiver{*client, [this] { return boxFirmwareOf(settings.values().BoxFirmware); },
                             start.path()};
    ScopedMessagePresenter presenter{[this](QWidget *, MessageKind, const QString &text) { messages.append(text); }};
    // The factory gives the window a RecordingView as its page view, logging into pageLog.
    TFrmZap window{ZapWindowDeps{&receiver, start.path(), [this](QWidget *parent) {
                                     return std::make_unique<RecordingView>(pageLog, parent);
                                 }}};
};

} // namespace

TEST_F(FrmZapTest, OpeningLoadsTheTreeAndShowsTheBoxPage)
{
    writeSettings();
    open();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // Each bouquet becomes a top-level node, and each channel a child showing its full entry text.
    ASSERT_EQ(child<QTreeWidget>(window, "TV1")->topLevelItemCount(), 2);
    EXPECT_EQ(node(0)->text(0), QStringLiteral("Favoriten"));
    ASSERT_EQ(node(0)->childCount(), 2);
    EXPECT_EQ(node(0, 0)->text(0), DasErste);
    // Opening navigates the page to the box root once and sends no HTTP request to the box.
    EXPECT_EQ(pageLog, QStringList{QStringLiteral("navigate ") + boxUrl()});
    EXPECT_EQ(child<QLabel>(window, "Label1")->text(), QStringLiteral("..."));
    EXPECT_EQ(child<TRadioGroup>(window, "chkEpg")->itemIndex(), 0);
    EXPECT_TRUE(box.requests().isEmpty());
}

// The message comes once per opening: returning to the window (from the message itself) does
// not bring it back, opening the window again does.
TEST_F(FrmZapTest, MissingSettingsFileIsReportedOncePerOpening)
{
    // A second FormActivate and a WindowActivate event follow the first opening; neither adds a
    // message.
    open();
    window.FormActivate();
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &activate);
    const QStringList expected{QStringLiteral("Die Datei -> BVSettins.set <- ist nicht vorhanden.\n"
                                              "Bitte in Timer -Service- neu ertellen !")};
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(child<QTreeWidget>(window, "TV1")->topLevelItemCount(), 0);
    // The box's page is shown all the same.
    EXPECT_EQ(pageLog.size(), 1);

    // Hiding and opening again counts as a new opening, so the message comes a second time.
    window.hide();
    open();
    EXPECT_EQ(messages.size(), 2);
}

TEST_F(FrmZapTest, ZapSendsTheExactRequestThenShowsCaptionPageAndReloads)
{
    writeSettings();
    open();
    pageLog.clear();
    doubleClick(node(0, 0));

    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // The zap is exactly one request, and the box's current service follows it.
    EXPECT_EQ(box.requests(), QList<QByteArray>{"/?path=1:0:1:6dca:44d:1:c00000:0:0:0:"});
    EXPECT_EQ(box.state().value(QStringLiteral("service")).toString(),
              QStringLiteral("1:0:1:6dca:44d:1:c00000:0:0:0:"));
    EXPECT_EQ(child<QLabel>(window, "Label1")->text(), QStringLiteral("00c00000: Das Erste"));
    EXPECT_EQ(pageLog, QStringList{QStringLiteral("navigate ") + boxUrl()});
    // A 2000 ms Timer1 is started for the reload.
    EXPECT_TRUE(child<QTimer>(window, "Timer1")->isActive());
    EXPECT_EQ(child<QTimer>(window, "Timer1")->interval(), 2000);

    // The reload comes once, when the timer fires.
    child<QTimer>(window, "Timer1")->setInterval(1);
    child<QTimer>(window, "Timer1")->start();
    // qWaitFor runs events for up to 5 s until the timer stops, which shows it runs only once; the
    // single reload in the log confirms this.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !child<QTimer>(window, "Timer1")->isActive(); }, 5000));
    EXPECT_EQ(pageLog.last(), QStringLiteral("reload"));
    EXPECT_EQ(pageLog.count(QStringLiteral("reload")), 1);
}

TEST_F(FrmZapTest, OtherNamespaceIsSentAsTheEntrysOwnAndTheDetailGuideFollows)
{
    writeSettings();
    open();
    // Item 1 of chkEpg navigates to the box's current EPG page, and the zap below keeps that page
    // instead of returning to the root.
    child<TRadioGroup>(window, "chkEpg")->item(1)->click();
    EXPECT_EQ(pageLog.last(), QStringLiteral("navigate ") + boxUrl("/cgi-bin/getcurrentepg"));
    doubleClick(node(0, 1));
    // The entry 0001:0002:0003:00820000 becomes 1:0:1:1:2:3:820000:0:0:0:.
    EXPECT_EQ(box.requests(), QList<QByteArray>{"/?path=1:0:1:1:2:3:820000:0:0:0:"});
    EXPECT_EQ(pageLog.last(), QStringLiteral("navigate ") + boxUrl("/cgi-bin/getcurrentepg"));
    child<TRadioGroup>(window, "chkEpg")->item(0)->click();
    EXPECT_EQ(pageLog.last(), QStringLiteral("navigate ") + boxUrl());
    // Choosing the page never zaps.
    EXPECT_EQ(box.requests().size(), 1);
}

// A real channel list with satellite (13.0E) and terrestrial channels, on a box that holds the
// same list and plays only the services in it: every namespace reaches the box as it writes
// references, and the box changes its channel.
TEST_F(FrmZapTest, BoxPlaysChannelsOfEveryNamespaceOfARealList)
{
    const QString package = testpaths::fixturesDir() + QStringLiteral("/enigma1/settings-packages/e2se-seeds_enigma_1");
    const QByteArray services = textlines::readFile(package + QStringLiteral("/services"));
    // The package's channels are in its user bouquets; a bouquet of the first service of each
    // namespace of its services file stands in for them.
    QByteArray bouquets = "eDVB bouquets /2/\nbouquets\n1\nAlle\n";
    QSet<QByteArray> namespaces;
    for (const QByteArray &line : services.split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        // A line with six colon fields and an 8-character second field counts as a service. The
        // first of each namespace becomes a bouquet line from its first five fields, so every
        // namespace has one channel in the tree.
        if (fields.size() == 6 && fields.at(1).size() == 8 && !namespaces.contains(fields.at(1))) {
            namespaces.insert(fields.at(1));
            bouquets += fields.mid(0, 5).join(':') + '\n';
        }
    }
    bouquets += "/\nend\n";
    // The cases below need at least two namespaces.
    ASSERT_GE(namespaces.size(), 2);
    ServiceIndex index(services);
    const BouquetsReadResult read = readBouquets(bouquets, index);
    TimerFolders folders(start.path());
    folders.ensureExist();
    read.settings.save(folders.settingsFile());
    testfiles::write(box.filePath(QString::fromLatin1(BoxServicesPath)), services);
    open();

    const struct
    {
        const char *name;
        QString entryNamespace; // characters 16 to 23 of the entry
        QString referenceNamespace;
    } cases[] = {
        {"Satellite13East", QStringLiteral("00820000"), QStringLiteral("820000")},
        {"Terrestrial", QStringLiteral("EEEE0000"), QStringLiteral("eeee0000")},
    };
    // For each case, the first tree entry whose namespace field matches, ignoring case, is zapped.
    // Field 6 of the reference must hold the namespace in lower case without leading zeros:
    // 00820000 as 820000 and EEEE0000 as eeee0000.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTreeWidgetItem *channel = nullptr;
        for (int b = 0; b < child<QTreeWidget>(window, "TV1")->topLevelItemCount() && !channel; ++b) {
            for (int i = 0; i < node(b)->childCount() && !channel; ++i) {
                if (node(b, i)->text(0).mid(15, 8).compare(c.entryNamespace, Qt::CaseInsensitive) == 0)
                    channel = node(b, i);
            }
        }
        ASSERT_NE(channel, nullptr);
        // Clears the box's request log between cases, so the first request is this case's zap.
        box.reset();
        doubleClick(channel);
        ASSERT_EQ(box.requests().size(), 1);
        const QString reference = QString::fromLatin1(box.requests().first().mid(QByteArray("/?path=").size()));
        EXPECT_EQ(reference.split(u':').value(6), c.referenceNamespace) << reference.toStdString();
        EXPECT_EQ(reference, reference.toLower());
        EXPECT_EQ(box.state().value(QStringLiteral("service")).toString(), reference);
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FrmZapTest, BouquetsAndAnEmptyTreeSendNothing)
{
    // Before any settings are loaded the tree is empty, and a double click must do nothing.
    window.TV1DblClick();
    writeSettings();
    open();
    pageLog.clear();
    // A bouquet node that has channels is not a zap target.
    doubleClick(node(0));
    doubleClick(node(1)); // a bouquet without channels is no channel either
    EXPECT_TRUE(box.requests().isEmpty());
    EXPECT_EQ(child<QLabel>(window, "Label1")->text(), QStringLiteral("..."));
    EXPECT_TRUE(pageLog.isEmpty());
    EXPECT_FALSE(child<QTimer>(window, "Timer1")->isActive());
}

TEST_F(FrmZapTest, UnreachableBoxShowsTheErrorAndSkipsTheRest)
{
    writeSettings();
    // This test builds its own receiver and window around a client bound to this address.
    auto unreachable = makeCurlBoxClient([] { return QStringLiteral("127.0.0.1:9"); });
    Enigma1Receiver unreachableReceiver(*unreachable, nullptr, start.path());
    TFrmZap zap{ZapWindowDeps{&unreachableReceiver, start.path(), [this](QWidget *parent) {
                                  return std::make_unique<RecordingView>(pageLog, parent);
                              }}};
    zap.show();
    zap.FormActivate();
    pageLog.clear();
    // Selects the first channel directly, then calls TV1DblClick.
    child<QTreeWidget>(zap, "TV1")->setCurrentItem(child<QTreeWidget>(zap, "TV1")->topLevelItem(0)->child(0));
    zap.TV1DblClick();
    // One error box names the address. The label, the page view and Timer1 stay untouched because
    // the zap failed.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QStringLiteral("127.0.0.1:9"))) << messages.first().toStdString();
    EXPECT_EQ(child<QLabel>(zap, "Label1")->text(), QStringLiteral("..."));
    EXPECT_TRUE(pageLog.isEmpty());
    EXPECT_FALSE(child<QTimer>(zap, "Timer1")->isActive());
}

TEST_F(FrmZapTest, SliderByKeyboardSendsOneRequestPerStep)
{
    open();
    child<QSlider>(window, "TrackBar1")->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(child<QSlider>(window, "TrackBar1"), Qt::Key_Right);
    // Each key step sends its own request with the new value, and no steps are merged.
    EXPECT_EQ(box.requests(), (QList<QByteArray>{"/setVolume?volume=1", "/setVolume?volume=2", "/setVolume?volume=3"}));
    EXPECT_EQ(box.state().value(QStringLiteral("volume")).toInt(), 3);
}

namespace {

// Each firmware setting against each generation of box: the setting that fits the box zaps and
// sets the volume; the other one shows why the setting exists.
struct FirmwareCase
{
    const char *name;
    BoxFirmware firmware;
    bool box2004;
    // The exact path the zap of node(0, 1) must request.
    QByteArray zapRequest;
    bool zaps;          // the box changed its channel
    bool error;         // the zap ended in the error box
    QList<QByteArray> volumeRequests; // for 0 to 3 by keyboard
    int loudestLevel;   // the box's level (0..63) after the slider's end
};

// The 2004 setting zaps through /cgi-bin/zapTo?path= and the 2003 setting through /?path=. For
// slider steps 1 to 3 the 2004 setting sends volumes 6, 13 and 19, while the 2003 setting sends
// the step itself. Only matching pairs both zap and reach level 63 at the slider's end, and the
// 2004 setting on a 2003 box ends in the error box.
const FirmwareCase FirmwareCases[] = {
    {"Setting2003On2003Box", BoxFirmware::Firmware2003, false, "/?path=1:0:1:1:2:3:820000:0:0:0:", true,
     false, {"/setVolume?volume=1", "/setVolume?volume=2", "/setVolume?volume=3"}, 63},
    {"Setting2004On2004Box", BoxFirmware::Firmware2004, true,
     "/cgi-bin/zapTo?path=1:0:1:1:2:3:820000:0:0:0:", true, false,
     {"/setVolume?volume=6", "/setVolume?volume=13", "/setVolume?volume=19"}, 63},
    // A newer box shows its frameset for "/?path=" and stays on its channel; 10 of 63 is quiet.
    {"Setting2003On2004Box", BoxFirmware::Firmware2003, true, "/?path=1:0:1:1:2:3:820000:0:0:0:", false,
     false, {"/setVolume?volume=1", "/setVolume?volume=2", "/setVolume?volume=3"}, 10},
    {"Setting2004On2003Box", BoxFirmware::Firmware2004, false,
     "/cgi-bin/zapTo?path=1:0:1:1:2:3:820000:0:0:0:", false, true,
     {"/setVolume?volume=6", "/setVolume?volume=13", "/setVolume?volume=19"}, 63},
};

// A 2004 box is simulated with both its big screen and its 0..63 volume scale, a 2003 box with
// neither.
SimBox::Options boxOf(const FirmwareCase &c)
{
    SimBox::Options options;
    options.bigScreen = c.box2004;
    options.volume63 = c.box2004;
    return options;
}

class FrmZapFirmwareTest : public FrmZapTest, public ::testing::WithParamInterface<FirmwareCase>
{
protected:
    // The base is built with this case's box. The firmware is then set in settings, where the
    // receiver's lambda reads it later.
    FrmZapFirmwareTest() : FrmZapTest(boxOf(GetParam()))
    {
        settings.set(&ConfigSettings::BoxFirmware, static_cast<int>(GetParam().firmware));
    }
};

} // namespace

TEST_P(FrmZapFirmwareTest, ZapAndVolumeRequestsOfTheSetting)
{
    const FirmwareCase &c = GetParam();
    writeSettings();
    open();
    // Not the box's channel at the start (Das Erste), so that a change shows.
    doubleClick(node(0, 1));
    // value(0) gives an empty array when no request came, so the check fails instead of indexing
    // past the end.
    ASSERT_EQ(box.requests().value(0), c.zapRequest);
    const QString after = box.state().value(QStringLiteral("service")).toString();
    // The box changed channel exactly when c.zaps says so, and Label1 stays "..." exactly when the
    // zap ended in an error box.
    EXPECT_EQ(after == QStringLiteral("1:0:1:1:2:3:820000:0:0:0:"), c.zaps) << after.toStdString();
    EXPECT_EQ(messages.size(), c.error ? 1 : 0) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(child<QLabel>(window, "Label1")->text() == QStringLiteral("..."), c.error);

    // Clears the zap request so that only volume requests are compared.
    box.reset();
    child<QSlider>(window, "TrackBar1")->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(child<QSlider>(window, "TrackBar1"), Qt::Key_Right);
    EXPECT_EQ(box.requests(), c.volumeRequests);
    // End moves the slider to its maximum; the box's level then shows how it read that last value.
    QTest::keyClick(child<QSlider>(window, "TrackBar1"), Qt::Key_End);
    EXPECT_EQ(box.state().value(QStringLiteral("volumeLevel")).toInt(), c.loudestLevel);
}

// The name generator uses each case's name as the test name, so names must consist of letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Generations, FrmZapFirmwareTest, ::testing::ValuesIn(FirmwareCases),
                         [](const ::testing::TestParamInfo<FirmwareCase> &info) { return std::string(info.param.name); });
