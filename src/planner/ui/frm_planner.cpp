/*
 * Shows one day of the guide in a DayPlanner, one column per channel, and turns a double-clicked
 * programme into a new timer in the timer window. The data comes from one of two sources. "Read"
 * loads the guide files of the chosen date from the start folder; "XMLTV ..." reads a whole XMLTV
 * file once, and each date change then re-filters it. Both sources end in showProgrammes, which
 * keeps m_programmes in the same order as the planner's items, so an item index from a
 * double-click can look up its programme. Dialogs for text, printer and file go through
 * replaceable function members, so tests can answer them without a user.
 */
#include "planner/ui/frm_planner.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/error_box.h"
#include "widgets/link_label.h"
#include "planner/guide_reader.h"
#include "planner/ui/day_planner.h"
#include "planner/wildcard.h"
#include "timers/channel_settings.h"
#include "timers/ui/channel_chooser.h"
#include "timers/ui/frm_timer.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QColor ItemColor(0x8C, 0xFF, 0xC6);
const QColor MarkedColor(0xFF, 0xBE, 0x9F);
// Index into the list built by markImages; with four images it is the last one.
constexpr int MarkImage = 3;
// The radio button ids in the "Unit" group are indexes into this array.
constexpr int UnitMinutes[] = {5, 6, 10, 15, 30, 60};
// Both gaps are passed to DayPlanner::setPositionGap; 0 removes the gap.
constexpr int GapWithSidebars = 40;
constexpr int RepeatGap = 8;

// An empty text confirmed with OK is returned as an empty string, not nullopt.
std::optional<QString> askWithInputBox(QWidget *parent, const QString &caption, const QString &prompt)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

// Returns an empty string when the dialog is cancelled, which btnXmltvClick checks for.
QString chooseXmltvFile(QWidget *parent)
{
    return QFileDialog::getOpenFileName(parent, u"XMLTV-Programmführer öffnen"_s, QString(),
                                        u"XMLTV (*.xml *.xmltv);;Alle Dateien (*)"_s);
}

// The planner's image list; the mark of a programme chosen for a timer is image 3.
QList<QPixmap> markImages()
{
    QList<QPixmap> images;
    const QColor colors[] = {QColor(0x30, 0x80, 0x30), QColor(0x30, 0x50, 0xC0), QColor(0xE0, 0xA0, 0x00),
                             QColor(0xD0, 0x10, 0x10)};
    for (const QColor &color : colors) {
        // The circle is inset 1.5 pixels, so its right edge with half the 1.5 pen lies at 1.5 + 13
        // + 0.75 = 15.25, inside the 16-pixel image.
        QPixmap image(16, 16);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(color);
        painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        images.append(image);
    }
    return images;
}

QToolButton *officeButton(const QString &name, const QString &caption, const QString &hint, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setMinimumWidth(70);
    return button;
}

// A new item starts unmarked (image -1, ItemColor); DayPlannerItemDblClick switches both image and
// colour when marking.
DayPlannerItem plannerItem(const PlannerProgramme &programme)
{
    DayPlannerItem item;
    item.position = programme.position;
    item.startSeconds = programme.startSeconds;
    item.endSeconds = programme.endOnDay();
    item.caption = programme.captionText();
    item.text = programme.text();
    item.hint = programme.hint();
    item.color = ItemColor;
    item.imageIndex = -1;
    return item;
}

} // namespace

// The three dialog hooks start as the real dialogs and can be replaced through the setters before
// use; the timer window is held by reference, so it must outlive this dialog.
TFrmPlanner::TFrmPlanner(const QString &startDir, TFrmTimer &timer, QWidget *parent)
    : QDialog(parent),
      m_startDir(startDir),
      m_timer(timer),
      m_askText(askWithInputBox),
      m_choosePrinter(choosePrinterWithDialog),
      m_chooseFile(chooseXmltvFile),
      m_zone(QTimeZone::systemTimeZone())
{
    setObjectName(u"FrmPlanner"_s);
    setWindowTitle(u"++ BoxPlanner ++"_s);
    buildWindow();
}

TFrmPlanner::~TFrmPlanner() = default;

void TFrmPlanner::buildWindow()
{
    cdr = new QDateEdit(QDate::currentDate(), this);
    cdr->setObjectName(u"cdr"_s);
    cdr->setCalendarPopup(true);
    cdr->setDisplayFormat(u"dd.MM.yyyy"_s);

    LMDOfficeButton1 = officeButton(u"LMDOfficeButton1"_s, u"Read"_s, u"Daten einlesen ..."_s, this);
    LMDOfficeButton2 = officeButton(u"LMDOfficeButton2"_s, u"Suche"_s, u"Sendung oder Text suchen"_s, this);
    LMDOfficeButton3 = officeButton(u"LMDOfficeButton3"_s, u"Print"_s, u"Drucken ..."_s, this);
    LMDOfficeButton4 = officeButton(u"LMDOfficeButton4"_s, u"...Html"_s, u"Export ... html"_s, this);
    LMDOfficeButton5 = officeButton(u"LMDOfficeButton5"_s, u"close"_s, u"Export ... html"_s, this);
    btnXmltv = officeButton(u"btnXmltv"_s, u"XMLTV ..."_s, u"XMLTV-Programmführer öffnen"_s, this);

    LMDSimpleLabel4 = new LinkLabel(u"Guide Update"_s, QUrl(u"https://"_s + QLatin1StringView(GuideUpdateAddress)), this);
    LMDSimpleLabel4->setObjectName(u"LMDSimpleLabel4"_s);
    LMDSimpleLabel4->setToolTip(u"hier gibts Updates "_s);

    LMDRadioGroup1 = new QGroupBox(u" Unit "_s, this);
    LMDRadioGroup1->setObjectName(u"LMDRadioGroup1"_s);
    unitButtons = new QButtonGroup(this);
    unitButtons->setObjectName(u"unitButtons"_s);
    auto *unitGrid = new QGridLayout(LMDRadioGroup1);
    unitGrid->setContentsMargins(6, 2, 6, 2);
    // Each radio button's id equals its UnitMinutes index, laid out two per row, so id 3 (15 min)
    // lands in row 1, column 1.
    for (int i = 0; i < int(std::size(UnitMinutes)); ++i) {
        auto *radio = new QRadioButton(QStringLiteral("%1 min").arg(UnitMinutes[i]), LMDRadioGroup1);
        unitButtons->addButton(radio, i);
        unitGrid->addWidget(radio, i / 2, i % 2);
    }
    // Id 2 is 10 minutes, the same unit set on the planner below, so the checked button and the
    // planner agree from the start.
    unitButtons->button(2)->setChecked(true);

    PB1 = new QProgressBar(this);
    PB1->setObjectName(u"PB1"_s);
    PB1->setRange(0, 16);
    PB1->setTextVisible(false);
    PB1->hide();

    PosGap = new QCheckBox(u"Show Position Gap"_s, this);
    PosGap->setObjectName(u"PosGap"_s);
    CheckBox11 = new QCheckBox(u"Show current time"_s, this);
    CheckBox11->setObjectName(u"CheckBox11"_s);
    RepeatSide = new QCheckBox(u"Repeat sidebar"_s, this);
    RepeatSide->setObjectName(u"RepeatSide"_s);

    DayPlanner1 = new DayPlanner(this);
    DayPlanner1->setObjectName(u"DayPlanner1"_s);
    DayPlanner1->setToolTip(u"auswählen mit Doppelklick"_s);
    DayPlanner1->setTitle(u"BoxPlanner"_s);
    DayPlanner1->setColumnWidth(200);
    DayPlanner1->setUnitMinutes(UnitMinutes[2]);
    DayPlanner1->setImages(markImages());
    DayPlanner1->setCaptionColors(Qt::white, QColor(0x62, 0x62, 0xFF));
    // The planner shows the current time from the start, whatever the box says.
    DayPlanner1->setShowCurrentTime(true);
    QStringList captions;
    // Until a guide is read, the planner shows the guide-file channel captions with no items.
    for (const PlannerColumn &column : guideColumns())
        captions.append(column.caption);
    DayPlanner1->setColumnCaptions(captions);

    auto *options = new QVBoxLayout;
    options->addWidget(PosGap);
    options->addWidget(CheckBox11);
    options->addWidget(RepeatSide);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cdr);
    for (QToolButton *button : {LMDOfficeButton1, LMDOfficeButton2, LMDOfficeButton3, btnXmltv, LMDOfficeButton4,
                                LMDOfficeButton5})
        buttons->addWidget(button);
    buttons->addWidget(LMDSimpleLabel4);
    buttons->addStretch();

    auto *left = new QVBoxLayout;
    left->addLayout(buttons);
    left->addWidget(PB1);
    left->addStretch();

    auto *top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addWidget(LMDRadioGroup1);
    top->addLayout(options);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(DayPlanner1, 1);
    resize(1000, 700);

    connect(LMDOfficeButton1, &QToolButton::clicked, this, &TFrmPlanner::readGuideClicked);
    connect(LMDOfficeButton2, &QToolButton::clicked, this, &TFrmPlanner::searchClicked);
    connect(LMDOfficeButton3, &QToolButton::clicked, this, &TFrmPlanner::printClicked);
    connect(LMDOfficeButton4, &QToolButton::clicked, this, &TFrmPlanner::htmlClicked);
    connect(LMDOfficeButton5, &QToolButton::clicked, this, &TFrmPlanner::closeClicked);
    connect(btnXmltv, &QToolButton::clicked, this, &TFrmPlanner::btnXmltvClick);
    connect(unitButtons, &QButtonGroup::idClicked, this, &TFrmPlanner::LMDRadioGroup1Change);
    connect(PosGap, &QCheckBox::clicked, this, &TFrmPlanner::PosGapClick);
    connect(CheckBox11, &QCheckBox::clicked, this, &TFrmPlanner::CheckBox11Click);
    connect(RepeatSide, &QCheckBox::clicked, this, &TFrmPlanner::RepeatSideClick);
    connect(DayPlanner1, &DayPlanner::itemDoubleClicked, this, &TFrmPlanner::DayPlannerItemDblClick);
    // Changes of the date while guide files are shown do nothing until "Read" is pressed again.
    connect(cdr, &QDateEdit::dateChanged, this, [this] {
        // An XMLTV guide holds many days; the guide files are read again only by "Read".
        if (m_source == Source::Xmltv)
            runGuarded(this, [this] { showXmltvDay(); });
    });
}

void TFrmPlanner::setTimeZone(const QTimeZone &zone)
{
    m_zone = zone;
}

QString TFrmPlanner::guideFolder() const
{
    return m_startDir + u"/BoxPlanner"_s;
}

// Returns "?" for a position outside the current columns.
QString TFrmPlanner::timerChannel(int position) const
{
    if (position < 0 || position >= m_columns.size())
        return u"?"_s;
    return m_columns.at(position).timerChannel;
}

// The items are added in the same order as the programmes, so m_programmes[i] belongs to planner
// item i; the double-click handler relies on this.
void TFrmPlanner::showProgrammes(const QList<PlannerColumn> &columns, const QList<PlannerProgramme> &programmes)
{
    m_columns = columns;
    m_programmes = programmes;
    QStringList captions;
    for (const PlannerColumn &column : columns)
        captions.append(column.caption);
    DayPlanner1->clearItems();
    DayPlanner1->setColumnCaptions(captions);
    QList<DayPlannerItem> items;
    items.reserve(programmes.size());
    for (const PlannerProgramme &programme : programmes)
        items.append(plannerItem(programme));
    DayPlanner1->addItems(items);
}

void TFrmPlanner::readGuides()
{
    PB1->setValue(0);
    PB1->show();
    // Showing the columns with no programmes first removes the previous day's items before loading
    // starts.
    const QList<PlannerColumn> columns(guideColumns().begin(), guideColumns().end());
    showProgrammes(columns, {});
    m_source = Source::GuideFiles;
    // Stored here because DayPlannerItemDblClick takes the timer's day from it, not from the date
    // field.
    m_shownDate = cdr->date();

    // loadGuides reports each step through the callback, which moves the progress bar.
    const GuideLoad load = loadGuides(guideFolder(), m_shownDate, [this](int position) { PB1->setValue(position); });
    // What was read before a file was found missing stays in the planner.
    showProgrammes(columns, load.read.items);
    if (!load.read.skipped.isEmpty())
        showMessageBox(this, skippedProgrammesMessage(load.read.skipped));

    // Every stop other than Done returns before the title changes; among them, only a missing
    // erotic guide also maximizes the window.
    switch (load.stop) {
    case GuideLoadStop::MovieMissing:
        showMessageBox(this, missingGuideMessage(GuideFile::Movie));
        PB1->hide();
        return;
    case GuideLoadStop::MovieUnreadable:
        showMessageBox(this, unreadableGuideMessage(GuideFile::Movie));
        PB1->hide();
        return;
    case GuideLoadStop::EroticMissing:
        showMessageBox(this, missingGuideMessage(GuideFile::Erotic));
        PB1->hide();
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    case GuideLoadStop::EroticUnreadable:
        showMessageBox(this, unreadableGuideMessage(GuideFile::Erotic));
        PB1->hide();
        return;
    case GuideLoadStop::Done:
        break;
    }
    // Only a complete read reaches this point.
    PB1->setValue(PB1->maximum());
    PB1->hide();
    DayPlanner1->setTitle(u"++ Sendung mit Doppelklick zum Timer hinzufügen ++"_s);
    setWindowState(windowState() | Qt::WindowMaximized);
}

// The settings file is checked after the XMLTV file has been read, and the new guide replaces
// m_xmltv only once at least one channel matched. On any earlier return the previous source and
// guide stay as they were.
bool TFrmPlanner::openXmltv(const QString &path)
{
    // readXmltvFile throws FileError when the file cannot be opened; clicks reach here through
    // runGuarded.
    XmltvGuide guide = readXmltvFile(path);
    const TimerFolders folders(m_startDir);
    if (!QFileInfo::exists(folders.settingsFile())) {
        showMessageBox(this, u"Die Datei -> BVSettins.set <- ist nicht vorhanden.\nBitte -Service- neu ertellen !"_s);
        return false;
    }
    const QList<XmltvColumn> columns = matchXmltvChannels(guide, ChannelSettings::load(folders.settingsFile()));
    if (!guide.problems.isEmpty()) {
        // At most 20 problems are listed; with 35 problems the message shows 20 lines and "... und
        // 15 weitere".
        QStringList lines = guide.problems.mid(0, 20);
        if (guide.problems.size() > 20)
            lines.append(QStringLiteral("... und %1 weitere").arg(guide.problems.size() - 20));
        showMessageBox(this, u"In der XMLTV-Datei konnte nicht alles gelesen werden:\n"_s + lines.join(u'\n'));
    }
    // Channels are matched by display name against the settings; with no match there is nothing to
    // show, so the source is not switched.
    if (columns.isEmpty()) {
        showMessageBox(this, u"Kein Sender der XMLTV-Datei steht in BVSettings.set.\n"
                             "Die Sender werden über ihren Namen gefunden; bitte -Service- neu erstellen."_s);
        return false;
    }
    m_xmltv = std::move(guide);
    m_xmltvColumns = columns;
    m_source = Source::Xmltv;
    showXmltvDay();
    DayPlanner1->setTitle(u"++ Sendung mit Doppelklick zum Timer hinzufügen ++"_s);
    return true;
}

void TFrmPlanner::showXmltvDay()
{
    // m_shownDate follows the date field here, so a later double-click uses the day now shown.
    m_shownDate = cdr->date();
    QList<PlannerColumn> columns;
    for (const XmltvColumn &column : std::as_const(m_xmltvColumns))
        columns.append(column.column);
    showProgrammes(columns, xmltvProgrammesOfDay(m_xmltv, m_xmltvColumns, m_shownDate, m_zone));
}

// Marks only the first item whose text, with HTML tags removed, contains the searched text in any
// case. An empty search text makes the pattern "**", which matches the first item.
void TFrmPlanner::search()
{
    const std::optional<QString> text = m_askText(this, u"Text to find"_s, u"Text"_s);
    if (!text)
        return;
    // Clears the previous hit, so a failed search leaves nothing selected.
    DayPlanner1->clearSelection();
    for (int i = 0; i < DayPlanner1->itemCount(); ++i) {
        if (itemTextMatches(DayPlanner1->item(i).text, *text)) {
            DayPlanner1->setItemSelected(i, true);
            DayPlanner1->setFocusItem(i);
            DayPlanner1->scrollToItem(i);
            return;
        }
    }
    showMessageBox(this, u"Text "_s + *text + u" not found in items"_s);
}

void TFrmPlanner::readGuideClicked()
{
    runGuarded(this, [this] { readGuides(); });
}

void TFrmPlanner::searchClicked()
{
    runGuarded(this, [this] { search(); });
}

void TFrmPlanner::printClicked()
{
    runGuarded(this, [this] {
        PrintJob job;
        job.docName = u"Boxvisor"_s;
        job.orientation = QPageLayout::Portrait;
        // A null printer means the user cancelled, and nothing is printed.
        if (const std::unique_ptr<QPagedPaintDevice> printer = m_choosePrinter(this, job))
            DayPlanner1->print(*printer);
    });
}

void TFrmPlanner::htmlClicked()
{
    close();
}

void TFrmPlanner::closeClicked()
{
    close();
}

void TFrmPlanner::btnXmltvClick()
{
    runGuarded(this, [this] {
        const QString path = m_chooseFile(this);
        if (!path.isEmpty())
            openXmltv(path);
    });
}

void TFrmPlanner::LMDRadioGroup1Change()
{
    // checkedId is -1 when no button is checked; the range test also guards against ids beyond the
    // array.
    const int index = unitButtons->checkedId();
    if (index >= 0 && index < int(std::size(UnitMinutes)))
        DayPlanner1->setUnitMinutes(UnitMinutes[index]);
}

// With the gap on, the sidebar is drawn in each gap instead of once beside the planner.
void TFrmPlanner::PosGapClick()
{
    const bool on = PosGap->isChecked();
    DayPlanner1->setPositionGap(on ? GapWithSidebars : 0);
    DayPlanner1->setSidebarInGaps(on);
    DayPlanner1->setSidebarVisible(!on);
}

void TFrmPlanner::CheckBox11Click()
{
    DayPlanner1->setShowCurrentTime(CheckBox11->isChecked());
}

void TFrmPlanner::RepeatSideClick()
{
    // Sets the same position gap that PosGapClick sets; the last click decides it, while the
    // sidebar settings stay as PosGapClick left them.
    DayPlanner1->setPositionGap(RepeatSide->isChecked() ? RepeatGap : 0);
}

void TFrmPlanner::DayPlannerItemDblClick(int index)
{
    // The check uses m_programmes rather than the planner's item count; both have the same size
    // after showProgrammes.
    if (index < 0 || index >= m_programmes.size())
        return;
    runGuarded(this, [this, index] {
        // A double-click on a marked item removes the mark and colour again; the programme is
        // handed to the timer window in both cases.
        const bool marked = DayPlanner1->item(index).imageIndex == MarkImage;
        DayPlanner1->setItemImage(index, marked ? -1 : MarkImage);
        DayPlanner1->setItemColor(index, marked ? ItemColor : MarkedColor);

        const PlannerProgramme &programme = m_programmes.at(index);
        TFrmTimer::Programme timer;
        timer.title = programme.title;
        // The day the planner shows, even when the date field has been changed since.
        timer.day = m_shownDate;
        // Seconds after midnight become hours and minutes: 72300 gives 72300 / 3600 = 20 and 72300
        // / 60 % 60 = 5, so 20:05. Seconds are dropped.
        timer.start = QTime(programme.startSeconds / 3600, programme.startSeconds / 60 % 60);
        // The real length, also for a programme that ends after midnight.
        timer.length = QTime(0, 0).addSecs(std::min(programme.durationSeconds, SecondsPerDay - 1));
        const QString name = timerChannel(programme.position);
        // Compares the node text from position 25 onward with the column's channel name, the same
        // cut matchXmltvChannels takes from a settings entry.
        timer.isChannel = [name](const QString &node) { return QStringView(node).mid(25) == name; };
        m_timer.addProgramme(timer);
    });
}
