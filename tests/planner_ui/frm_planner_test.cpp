/*
 * Drives the planner window end to end against guide files copied into a temporary start folder, a
 * saved channel list and a timer form backed by a fake box client. Each test first reads a guide,
 * either the monthly text files or an XMLTV file, which fills the day planner's columns and items.
 * It then works the window through its public slots: search, double-click, options, print and
 * close. A double-click turns the programme under it into a timer entry in the timer form's list,
 * so the timer form, its receiver and the planner share one start folder and one fixed clock.
 * Messages the window would show are collected in a list.
 */
#include "planner/ui/frm_planner.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include "widgets/error_box.h"
#include "common/activity_log.h"
#include "planner/guide_reader.h"
#include "planner/ui/day_planner.h"
#include "support/named_child.h"
#include "support/test_paths.h"
#include "timers/channel_settings.h"
#include "timers/ui/channel_chooser.h"
#include "receiver/enigma1_receiver.h"
#include "timers/ui/frm_timer.h"
#include "support/fake_box_client.h"

namespace {

using namespace Qt::Literals::StringLiterals;

// Channel entries as the saved bouquets hold them; a timer made on one carries "1:0:1:" plus its
// four colon-separated fields plus ":0:0:0:", so this one gives
// "1:0:1:0011:0002:0085:00C00000:0:0:0:".
const QString Krimi = u"0011:0002:0085:00C00000: KRIMI &CO"_s;
// Channels of other namespaces (13.0E, cable): their timers must carry their own.
const QString Street = u"0012:0002:0085:00820000: 13 TH STREET"_s;
const QString Premiere1 = u"000A:0002:0085:FFFF0000: PREMIERE 1"_s;
// Only in the second bouquet; the XMLTV test finds its column and its timer reference through this
// entry.
const QString DasErste = u"2EE3:0441:0001:00C00000: Das Erste"_s;

class FrmPlannerTest : public ::testing::Test
{
protected:
    // Builds the start folder before any slot runs: the July 2003 guide files go into BoxPlanner,
    // the timer folders are created, and two bouquets are saved to the settings file that the
    // double-click tests need for matching a column to its channel.
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(u"BoxPlanner"_s));
        // The names carry the chosen date's month and two-digit year, 07 and 03 for 2003-07-05;
        // other months find no files, as the missing-guide test shows with August.
        for (const QString &name : {u"mguide_d_s_07_03.txt"_s, u"eguide_d_s_07_03.txt"_s})
            ASSERT_TRUE(QFile::copy(testpaths::fixturesDir() + u"/planner/"_s + name,
                                    dir.filePath(u"BoxPlanner/"_s + name)));
        TimerFolders folders(dir.path());
        folders.ensureExist();
        ChannelSettings settings;
        // A name that only begins like a column's channel must not be taken for it.
        settings.bouquets.append({u"Premiere"_s, {u"0010:0002:0085:00C00000: KRIMI &CO 2"_s, Krimi, Street, Premiere1}});
        settings.bouquets.append({u"Favoriten"_s, {DasErste}});
        settings.save(folders.settingsFile());

        // The timer form gets the same fixed clock the double-click tests use to turn the
        // planner's date and a start time into an epoch value.
        timer.setClock(clock);
        planner.setTimeZone(QTimeZone("Europe/Berlin"));
        // The date picks the guide month and the day shown; no guide is read until a test calls
        // readGuideClicked.
        child<QDateEdit>(planner, "cdr")->setDate(QDate(2003, 7, 5));
    }

    // The index of the first item of a column with this title.
    int itemOf(int position, const QString &title) const
    {
        // Linear scan in programme order; callers pass the result to DayPlanner::item and
        // DayPlannerItemDblClick, so it relies on the programmes and the planner's items sharing
        // one order.
        for (qsizetype i = 0; i < planner.programmes().size(); ++i) {
            if (planner.programmes().at(i).position == position && planner.programmes().at(i).title == title)
                return int(i);
        }
        // ADD_FAILURE marks the test failed without leaving it, so the caller still gets -1 back.
        ADD_FAILURE() << "no item " << title.toStdString();
        return -1;
    }

    // Declared first so its path exists before the receiver, timer form and planner that take it
    // are built; members are built in declaration order and torn down in reverse.
    QTemporaryDir dir;
    FakeBoxClient box;
    ActivityLog log;
    // Now is fixed at noon on 2003-07-01, so no result depends on the machine's clock.
    BoxClock clock{QTimeZone("Europe/Berlin"), [] { return QDateTime(QDate(2003, 7, 1), QTime(12, 0)); }};
    QStringList messages;
    // Routes every message the window raises into messages, so tests can count and read them
    // instead of a dialog appearing.
    ScopedMessagePresenter presenter{[this](QWidget *, MessageKind, const QString &text) { messages.append(text); }};
    Enigma1Receiver receiver{box, nullptr, dir.path()};
    TFrmTimer timer{receiver, log, dir.path()};
    // Built last: the planner needs the timer form, which needs the receiver.
    TFrmPlanner planner{dir.path(), timer};
};

TEST_F(FrmPlannerTest, ReadFillsTheColumnsAndNamesSkippedProgrammes)
{
    // Before any read the planner's title is just the folder name.
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->title(), u"BoxPlanner"_s);
    planner.readGuideClicked();
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->itemCount(), 9);
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->columnCount(), 14);
    // Column captions start with a space, as in the XMLTV test too.
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->columnCaptions().at(11), u" Krini"_s);
    // After the read the progress bar is hidden again but keeps its last value.
    EXPECT_FALSE(child<QProgressBar>(planner, "PB1")->isVisibleTo(&planner));
    EXPECT_EQ(child<QProgressBar>(planner, "PB1")->value(), 16);
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->title(), u"++ Sendung mit Doppelklick zum Timer hinzufügen ++"_s);
    // Exactly one notice: the guide line with a mistyped start time is reported and left out, the
    // rest is still read.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.at(0).contains(u"Falsch getippte Startzeit"_s));

    const DayPlannerItem &late = child<DayPlanner>(planner, "DayPlanner1")->item(itemOf(1, u"Spätfilm über Mitternacht"_s));
    // A programme from 23:40 to 01:30 is cut at the column's end, 24 × 3600 = 86400 seconds, while
    // its caption keeps the real end time.
    EXPECT_EQ(late.endSeconds, 24 * 3600);
    EXPECT_EQ(late.caption, u"23:40 - 01:30 "_s);
    // Unmarked items have this colour and no image; a timer marks them, as the double-click test
    // shows.
    EXPECT_EQ(late.color, QColor(0x8C, 0xFF, 0xC6));
    EXPECT_EQ(late.imageIndex, -1);

    // A new "Read" starts from nothing.
    planner.readGuideClicked();
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->itemCount(), 9);
}

TEST_F(FrmPlannerTest, MissingGuideFilesAreReported)
{
    QFile::remove(dir.filePath(u"BoxPlanner/eguide_d_s_07_03.txt"_s));
    planner.readGuideClicked();
    // Nine items with both guides and seven from the movie guide alone, so the erotic guide gives
    // two.
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->itemCount(), 7); // the movie guide's items stay
    ASSERT_EQ(messages.size(), 2);
    // The notice's lines are joined with CR LF.
    EXPECT_TRUE(messages.at(1).startsWith(u"Der Erotik Guide für diesen Monat ist nicht vorhanden ...\r\n"_s));
    EXPECT_TRUE(messages.at(1).endsWith(u"\r\nDanach ins Verzeichnis -BoxPlanner- kopieren !"_s));

    messages.clear();
    // August has no guide files, so the read gives no items and a single notice, the movie
    // guide's.
    child<QDateEdit>(planner, "cdr")->setDate(QDate(2003, 8, 1));
    planner.readGuideClicked();
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->itemCount(), 0);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.at(0).startsWith(u"Der MovieGuide für diesen Monat ist nicht vorhanden ..."_s));
    // The progress bar ends hidden even when the read stops early.
    EXPECT_FALSE(child<QProgressBar>(planner, "PB1")->isVisibleTo(&planner));
}

TEST_F(FrmPlannerTest, SearchSelectsTheFirstMatchOrSaysNotFound)
{
    planner.readGuideClicked();
    messages.clear();
    // Each case runs the search afresh; expected is the item index that ends up selected and
    // focused.
    const struct
    {
        const char *text;
        int expected; // item index, -1: not found
    } cases[] = {
        {"", 0},
        {"DEM RING NACH", 1},   // tags removed, case ignored
        {"<b>", -1},
        {"heiße*paris", 7},     // a wildcard of the user's own
        {"nirgends", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        messages.clear();
        // The asker stands in for the input dialog and checks its caption and prompt; returning a
        // value is the user pressing OK with that text.
        planner.setTextAsker([&c](QWidget *, const QString &caption, const QString &prompt) -> std::optional<QString> {
            EXPECT_EQ(caption, u"Text to find"_s);
            EXPECT_EQ(prompt, u"Text"_s);
            return QString::fromUtf8(c.text);
        });
        planner.searchClicked();
        if (c.expected < 0) {
            EXPECT_TRUE(child<DayPlanner>(planner, "DayPlanner1")->selectedItems().isEmpty());
            // The not-found notice names the text as typed.
            EXPECT_EQ(messages, QStringList{u"Text "_s + QString::fromUtf8(c.text) + u" not found in items"_s});
        } else {
            EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->selectedItems(), QList<int>{c.expected});
            EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->focusItem(), c.expected);
            EXPECT_TRUE(messages.isEmpty());
        }
    }
    // Cancelling the input box changes nothing.
    planner.setTextAsker([](QWidget *, const QString &, const QString &) { return std::optional<QString>(); });
    // A selection made beforehand must survive the cancelled search.
    child<DayPlanner>(planner, "DayPlanner1")->setItemSelected(3, true);
    planner.searchClicked();
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->selectedItems(), QList<int>{3});
}

TEST_F(FrmPlannerTest, DoubleClickMakesATimerOnTheColumnsChannel)
{
    planner.readGuideClicked();
    // Each case is one programme, the column it sits in, that column's channel reference and the
    // timer the double-click should make.
    const struct
    {
        int position;
        const char *title;
        const char *reference;
        QTime start;
        int duration;
    } cases[] = {
        {11, "Tatort: Im Schatten", "1:0:1:0011:0002:0085:00C00000:0:0:0:", QTime(21, 0), 90 * 60},
        {12, "Law & Order", "1:0:1:0012:0002:0085:00820000:0:0:0:", QTime(22, 15), 45 * 60},
        // past midnight: the real length
        {1, "Spätfilm über Mitternacht", "1:0:1:000A:0002:0085:FFFF0000:0:0:0:", QTime(23, 40), 110 * 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        const int index = itemOf(c.position, QString::fromUtf8(c.title));
        // Works on the planner's date 2003-07-05; for the late film 23:40 to 01:30 gives 110 × 60
        // = 6600 seconds, not just the 20 minutes left in the column.
        planner.DayPlannerItemDblClick(index);
        // Each double-click appends, so the newest entry is last.
        const TimerEntry &entry = timer.timerList().entries().last();
        // The description is stored in the file's form and compared after fileTextToDisplay.
        EXPECT_EQ(fileTextToDisplay(entry.description), QString::fromUtf8(c.title));
        EXPECT_EQ(entry.service, QString::fromLatin1(c.reference));
        // Type 44 is written for each of these timers.
        EXPECT_EQ(entry.type, u"44"_s);
        EXPECT_EQ(entry.timeBegin, QString::number(clock.DateTimeToEpoch(QDate(2003, 7, 5), c.start)));
        EXPECT_EQ(entry.duration, QString::number(c.duration));
        // A marked item gets image 3 and this colour.
        EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->item(index).imageIndex, 3);
        EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->item(index).color, QColor(0xFF, 0xBE, 0x9F));
    }
    EXPECT_EQ(timer.timerList().size(), 3);

    // A second double-click unmarks the item and still adds a line.
    const int krimi = itemOf(11, u"Tatort: Im Schatten"_s);
    planner.DayPlannerItemDblClick(krimi);
    EXPECT_EQ(timer.timerList().size(), 4);
    EXPECT_EQ(timer.timerList().entries().last().service, u"1:0:1:0011:0002:0085:00C00000:0:0:0:"_s);
    // Unmarking restores the unmarked look checked in the first test.
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->item(krimi).imageIndex, -1);
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->item(krimi).color, QColor(0x8C, 0xFF, 0xC6));
}

TEST_F(FrmPlannerTest, DoubleClickOnAChannelTheBoxDoesNotKnowLeavesTheLineUnstored)
{
    planner.readGuideClicked();
    // This programme's column matches none of the saved channels, so the timer form gets a
    // placeholder line "NEW Item" and shows the programme's title, mode and length in its edit
    // fields instead.
    planner.DayPlannerItemDblClick(itemOf(0, u"Shrek - Der tollkühne Held"_s));
    // Only the placeholder line is in the list; no entry with a reference was added.
    ASSERT_EQ(timer.timerList().size(), 1);
    EXPECT_EQ(timer.timerList().entries().last().description, u"NEW Item"_s);
    EXPECT_EQ(child<QLineEdit>(timer, "edt1")->text(), u"Shrek - Der tollkühne Held"_s);
    EXPECT_EQ(child<QComboBox>(timer, "cbMode")->currentIndex(), 1);
    EXPECT_EQ(child<QTimeEdit>(timer, "edtLaenge")->time(), QTime(1, 30));
}

TEST_F(FrmPlannerTest, OptionsSetThePlanner)
{
    // Defaults before any click: 10-minute units and the current-time line shown.
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->unitMinutes(), 10);
    EXPECT_TRUE(child<DayPlanner>(planner, "DayPlanner1")->showCurrentTime());
    EXPECT_FALSE(child<QCheckBox>(planner, "CheckBox11")->isChecked());
    // Button i of the group sets units[i] minutes.
    const int units[] = {5, 6, 10, 15, 30, 60};
    for (int i = 0; i < 6; ++i) {
        child<QButtonGroup>(planner, "unitButtons")->button(i)->click();
        EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->unitMinutes(), units[i]);
    }
    child<QCheckBox>(planner, "CheckBox11")->click();
    child<QCheckBox>(planner, "CheckBox11")->click();
    EXPECT_FALSE(child<DayPlanner>(planner, "DayPlanner1")->showCurrentTime());

    // PosGap on sets a gap of 40 and draws the sidebar in the gaps instead of at the side; off
    // restores 0 and the side sidebar.
    child<QCheckBox>(planner, "PosGap")->click();
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->positionGap(), 40);
    EXPECT_TRUE(child<DayPlanner>(planner, "DayPlanner1")->sidebarInGaps());
    EXPECT_FALSE(child<DayPlanner>(planner, "DayPlanner1")->sidebarVisible());
    child<QCheckBox>(planner, "PosGap")->click();
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->positionGap(), 0);
    EXPECT_FALSE(child<DayPlanner>(planner, "DayPlanner1")->sidebarInGaps());
    EXPECT_TRUE(child<DayPlanner>(planner, "DayPlanner1")->sidebarVisible());

    // RepeatSide sets a gap of 8 and keeps the sidebar visible; off goes back to 0.
    child<QCheckBox>(planner, "RepeatSide")->click();
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->positionGap(), 8);
    EXPECT_TRUE(child<DayPlanner>(planner, "DayPlanner1")->sidebarVisible());
    child<QCheckBox>(planner, "RepeatSide")->click();
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->positionGap(), 0);
}

TEST_F(FrmPlannerTest, HtmlAndCloseBothCloseTheWindow)
{
    // Both buttons only hide the window, so it is shown again before each click.
    for (QToolButton *button : {child<QToolButton>(planner, "LMDOfficeButton4"), child<QToolButton>(planner, "LMDOfficeButton5")}) {
        planner.show();
        button->click();
        EXPECT_FALSE(planner.isVisible());
    }
}

TEST_F(FrmPlannerTest, PrintsToAPdfFileInPortrait)
{
    planner.readGuideClicked();
    child<QButtonGroup>(planner, "unitButtons")->button(0)->click(); // 5 minutes: the day takes more than one page
    const QString path = dir.filePath(u"planner.pdf"_s);
    QString docName;
    // The chooser stands in for the print dialog: it receives the job, here only for its document
    // name, and returns the paint device to print on.
    planner.setPrinterChooser([&](QWidget *, const PrintJob &job) -> std::unique_ptr<QPagedPaintDevice> {
        docName = job.docName;
        auto printer = std::make_unique<QPrinter>();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        printer->setPageOrientation(QPageLayout::Landscape); // as if the user chose it
        return printer;
    });
    planner.printClicked();
    EXPECT_EQ(docName, u"Boxvisor"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // Counts page objects; the trailing newline or space leaves out the "/Type /Pages" tree node.
    EXPECT_GE(pdf.count("/Type /Page\n") + pdf.count("/Type /Page "), 2);
    const QRegularExpressionMatch box =
        QRegularExpression(u"/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"_s).match(QString::fromLatin1(pdf));
    ASSERT_TRUE(box.hasMatch());
    // Width below height: the planner prints in portrait even though the chooser set landscape.
    EXPECT_LT(box.captured(1).toDouble(), box.captured(2).toDouble());
}

TEST_F(FrmPlannerTest, XmltvGuideShowsMatchedChannelsDayByDay)
{
    // Reads a whole XMLTV file at once; only the channel found in the saved bouquets gets a
    // column.
    ASSERT_TRUE(planner.openXmltv(testpaths::fixturesDir() + u"/planner/week.xml"_s));
    ASSERT_EQ(messages.size(), 1); // the programme whose start could not be read
    EXPECT_TRUE(messages.at(0).contains(u"Kaputte Zeit"_s));
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->columnCaptions(), QStringList{u" Das Erste"_s});
    // Two items fall on the chosen 2003-07-05.
    ASSERT_EQ(child<DayPlanner>(planner, "DayPlanner1")->itemCount(), 2);
    const int tatort = itemOf(0, u"Tatort"_s);
    planner.DayPlannerItemDblClick(tatort);
    const TimerEntry &entry = timer.timerList().entries().last();
    EXPECT_EQ(entry.service, u"1:0:1:2EE3:0441:0001:00C00000:0:0:0:"_s);
    // 20:15 on the planner's date, lasting 90 × 60 = 5400 seconds.
    EXPECT_EQ(entry.timeBegin, QString::number(clock.DateTimeToEpoch(QDate(2003, 7, 5), QTime(20, 15))));
    EXPECT_EQ(entry.duration, QString::number(90 * 60));

    // Changing the date shows that day's programmes from the file already read, without opening it
    // again.
    child<QDateEdit>(planner, "cdr")->setDate(QDate(2003, 7, 4));
    EXPECT_EQ(child<DayPlanner>(planner, "DayPlanner1")->itemCount(), 1);
    // The planner's programme list follows the shown day.
    EXPECT_EQ(planner.programmes().at(0).title, u"Vom Vortag"_s);
}

} // namespace
