// Figures for the planner. "Read" of a generated month of guide files (every channel on every
// day) should stay within about twice the time it takes to just read the two files into lines;
// an XMLTV guide of 100 channels over 7 days should open and show one day in under 0.5 s.
// Each figure is given as the reading alone and as the window does it (items made, one paint).
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "box/box_client.h"
#include "widgets/error_box.h"
#include "common/activity_log.h"
#include "common/error.h"
#include "planner/guide_generator.h"
#include "planner/guide_reader.h"
#include "planner/ui/day_planner.h"
#include "planner/ui/frm_planner.h"
#include "planner/xmltv_reader.h"
#include "timers/channel_settings.h"
#include "support/fake_box_client.h"
#include "common/text_lines.h"
#include "receiver/enigma1_receiver.h"
#include "timers/ui/frm_timer.h"

namespace {

const QDate Day(2003, 7, 14);
constexpr int XmltvChannels = 100;
constexpr int XmltvDays = 7;

void writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A start folder with a month of both guide files, or with a week of XMLTV and the box's
// channels named as its channels are.
struct StartFolder
{
    QTemporaryDir dir;
    QString movie;
    QString erotic;
    QString xmltv;
    qint64 bytes = 0;
};

StartFolder &guideFolder()
{
    static StartFolder folder;
    static const bool made = [] {
        QDir(folder.dir.path()).mkpath(QStringLiteral("BoxPlanner"));
        const QString path = folder.dir.filePath(QStringLiteral("BoxPlanner"));
        folder.movie = path + u'/' + guideFileName(GuideFile::Movie, Day.month());
        folder.erotic = path + u'/' + guideFileName(GuideFile::Erotic, Day.month());
        // About a dozen films a day on each channel; now and then a damaged block.
        const QByteArray movie = guidegen::guideMonth(false, Day, 14, 0.02, 3);
        const QByteArray erotic = guidegen::guideMonth(true, Day, 14, 0.02, 7);
        writeAll(folder.movie, movie);
        writeAll(folder.erotic, erotic);
        folder.bytes = movie.size() + erotic.size();
        return true;
    }();
    (void)made;
    return folder;
}

StartFolder &xmltvFolder()
{
    static StartFolder folder;
    static const bool made = [] {
        folder.xmltv = folder.dir.filePath(QStringLiteral("week.xml"));
        const QByteArray week = guidegen::xmltvWeek(XmltvChannels, Day.addDays(-3), XmltvDays, 11);
        writeAll(folder.xmltv, week);
        folder.bytes = week.size();

        const TimerFolders folders(folder.dir.path());
        folders.ensureExist();
        ChannelSettings settings;
        ChannelBouquet bouquet{QStringLiteral("Alle"), {}};
        for (int c = 0; c < XmltvChannels; ++c)
            bouquet.channels.append(QString::number(c + 1, 16).toUpper().rightJustified(4, u'0') +
                                    QStringLiteral(":0001:0085:00C00000: Kanal %1").arg(c));
        settings.bouquets.append(bouquet);
        settings.save(folders.settingsFile());
        return true;
    }();
    (void)made;
    return folder;
}

// The window as the program has it: a timer window to fill, messages answered at once.
struct Window
{
    FakeBoxClient box; // unreachable: the planner asks the box nothing
    ActivityLog log;
    ScopedMessagePresenter quiet{[](QWidget *, MessageKind, const QString &) {}};
    Enigma1Receiver receiver;
    TFrmTimer timer;
    TFrmPlanner planner;
    // The planner's day view, found once by its name.
    DayPlanner *dayView = nullptr;

    explicit Window(const StartFolder &folder)
        : receiver(box, nullptr, folder.dir.path()), timer(receiver, log, folder.dir.path()),
          planner(folder.dir.path(), timer)
    {
        box.reachable = false;
        dayView = planner.findChild<DayPlanner *>(QStringLiteral("DayPlanner1"));
        planner.findChild<QDateEdit *>(QStringLiteral("cdr"))->setDate(Day);
        planner.resize(1280, 800);
        planner.show();
        QApplication::processEvents();
    }
};

void BM_PlainReadOfBothGuideFiles_Bytes(benchmark::State &state)
{
    const StartFolder &folder = guideFolder();
    for (auto _ : state) {
        QFile movie(folder.movie);
        QFile erotic(folder.erotic);
        movie.open(QIODevice::ReadOnly);
        erotic.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(movie.readAll().size() + erotic.readAll().size());
    }
    state.counters["bytes"] = static_cast<double>(folder.bytes);
}

void BM_PlainReadOfBothGuideFiles_Lines(benchmark::State &state)
{
    const StartFolder &folder = guideFolder();
    for (auto _ : state) {
        const QList<QByteArray> movie = textlines::split(textlines::readFile(folder.movie));
        const QList<QByteArray> erotic = textlines::split(textlines::readFile(folder.erotic));
        benchmark::DoNotOptimize(movie.size() + erotic.size());
    }
}

void BM_Read_GuideMonth(benchmark::State &state)
{
    const StartFolder &folder = guideFolder();
    qsizetype items = 0;
    qsizetype skipped = 0;
    for (auto _ : state) {
        const GuideLoad load = loadGuides(folder.dir.filePath(QStringLiteral("BoxPlanner")), Day);
        items = load.read.items.size();
        skipped = load.read.skipped.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(items);
    state.counters["skipped"] = static_cast<double>(skipped);
}

// The "Read" button: both files read, the items made and laid out, the planner painted once.
void BM_ReadButton_GuideMonth(benchmark::State &state)
{
    Window window(guideFolder());
    for (auto _ : state) {
        window.planner.readGuideClicked();
        window.dayView->viewport()->repaint();
    }
    state.counters["items"] = window.dayView->itemCount();
}

void BM_Xmltv_ReadFileAndTakeOneDay(benchmark::State &state)
{
    const StartFolder &folder = xmltvFolder();
    const ChannelSettings settings = ChannelSettings::load(TimerFolders(folder.dir.path()).settingsFile());
    qsizetype items = 0;
    for (auto _ : state) {
        const XmltvGuide guide = readXmltvFile(folder.xmltv);
        const QList<XmltvColumn> columns = matchXmltvChannels(guide, settings);
        items = xmltvProgrammesOfDay(guide, columns, Day, QTimeZone::systemTimeZone()).size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(items);
    state.counters["bytes"] = static_cast<double>(folder.bytes);
}

// Opening the file in the window: the settings read, the channels matched, the day shown and
// painted.
void BM_Xmltv_OpenInWindowAndShowOneDay(benchmark::State &state)
{
    Window window(xmltvFolder());
    for (auto _ : state) {
        if (!window.planner.openXmltv(xmltvFolder().xmltv))
            state.SkipWithError("the guide was not shown");
        window.dayView->viewport()->repaint();
    }
    state.counters["columns"] = window.dayView->columnCount();
    state.counters["items"] = window.dayView->itemCount();
}

} // namespace

BENCHMARK(BM_PlainReadOfBothGuideFiles_Bytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadOfBothGuideFiles_Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_GuideMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadButton_GuideMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xmltv_ReadFileAndTakeOneDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xmltv_OpenInWindowAndShowOneDay)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
