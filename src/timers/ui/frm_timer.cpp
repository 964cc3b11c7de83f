/*
 * Shows the timer list in a grid, edits one row at a time in a panel below it, and moves timers
 * and channel data between the receiver and this program. m_list is the model: rebuildGrid and
 * fillGridRow mirror it into sg1, where grid row r (1-based) is table row r - 1 and entry r - 1.
 * m_rememberedRow is the row that OK and Del Line act on, and m_panelRow the row whose values the
 * panel holds. m_headerFixed tells apart the empty one-row grid shown before anything was read
 * from the data view. The button handlers run their operation inside runGuarded, and the
 * operations keep the grid, the remembered row and the panel in step after each list change.
 */
#include "timers/ui/frm_timer.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "widgets/error_box.h"
#include "widgets/style_icon.h"
#include "common/activity_log.h"
#include "common/error.h"
#include "timers/box_failure.h"
#include "timers/guide_import.h"
#include "timers/ui/channel_chooser.h"

namespace {

// GridColor paints the grid's cells on screen and the data cells when printing; FieldColor colours
// the edit panel's fields.
const QColor GridColor(255, 255, 151);
const QColor FieldColor(145, 145, 255);
// One width per column in TimerEntry::Column order; together they come to 1246, wider than the
// window, and printClicked sums the current widths to choose the print scale.
constexpr int ColumnWidths[TimerEntry::ColumnCount] = {64, 506, 393, 76, 55, 82, 70};

// The default button is No, so only an explicit Yes returns true; this is the default m_confirm
// that deleteLine asks through.
bool askYesNo(QWidget *parent, const QString &question)
{
    return QMessageBox::question(parent, QStringLiteral("Boxvisor"), question,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// The channels of the bouquets copy that its services copy does not know; they were left out of
// the channel settings. A long list is cut, so that the box still fits on the screen.
QString leftOutChannelsMessage(const QStringList &keys)
{
    // With 25 left-out keys the text lists the first 20 and ends with "... und 5 weitere".
    constexpr qsizetype Shown = 20;
    QString text = QStringLiteral("Diese Kanäle aus -> bouquets <- stehen nicht in -> services <- "
                                  "und wurden ausgelassen:");
    for (qsizetype i = 0; i < std::min(Shown, keys.size()); ++i) {
        text += u'\n';
        text += keys.at(i);
    }
    if (keys.size() > Shown)
        text += QStringLiteral("\n... und %1 weitere").arg(keys.size() - Shown);
    return text;
}

// Base and Button are both set so that line edits, combo boxes and date or time edits all get the
// same colour; auto fill makes the widget paint that background.
void setFieldColors(QWidget *field)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, FieldColor);
    palette.setColor(QPalette::Button, FieldColor);
    field->setPalette(palette);
    field->setAutoFillBackground(true);
}

// Shows the progress bar while a transfer runs and hides it afterwards, also on failure.
class ProgressShown
{
public:
    // Scope guard: the destructor resets and hides the bar whenever the scope is left, also when
    // the transfer throws, so the bar is gone before any error box opens.
    explicit ProgressShown(QProgressBar *bar) : m_bar(bar) {}
    ~ProgressShown()
    {
        m_bar->setValue(0);
        m_bar->hide();
    }
    ProgressShown(const ProgressShown &) = delete;
    ProgressShown &operator=(const ProgressShown &) = delete;

private:
    QProgressBar *m_bar;
};

} // namespace

// m_confirm and m_choosePrinter start as the dialog-based functions and are always called through
// the members.
TFrmTimer::TFrmTimer(Receiver &receiver, ActivityLog &log, const QString &startDir, QWidget *parent)
    : QDialog(parent), m_receiver(receiver), m_log(log), m_folders(startDir), m_confirm(askYesNo),
      m_choosePrinter(choosePrinterWithDialog)
{
    // All widgets exist from here on, so anything run later, including an error box for the folder
    // check, finds them.
    buildWindow();
    // Missing data folders are made at start, so that downloads have somewhere to go.
    runGuarded(this, [this] { m_folders.ensureExist(); });
}

TFrmTimer::~TFrmTimer() = default;

void TFrmTimer::buildWindow()
{
    setObjectName(QStringLiteral("FrmTimer"));
    setWindowTitle(QStringLiteral("++ BoxTimer ++"));
    resize(991, 669);

    auto *outer = new QVBoxLayout(this);

    // Button row with the clock in front.
    auto *buttonRow = new QHBoxLayout;
    // The time is set at once so the clock is not empty during the first second, before
    // m_clockTimer fires.
    Clock = new QLabel(this);
    Clock->setObjectName(QStringLiteral("Clock"));
    Clock->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    QFont clockFont = Clock->font();
    clockFont.setPointSizeF(clockFont.pointSizeF() * 1.5);
    clockFont.setBold(true);
    Clock->setFont(clockFont);
    Clock->setAlignment(Qt::AlignCenter);
    // Sized for "00:00:00" plus a margin, so the label keeps its width as the digits change.
    Clock->setMinimumWidth(Clock->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 16);
    Clock->setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    buttonRow->addWidget(Clock);

    // Each call makes one tool button, wires its click to the given member handler and adds it to
    // buttonRow, so the order of the calls is the order on screen.
    auto makeButton = [this, buttonRow](const char *name, const QString &caption, const QString &hint,
                                        QStyle::StandardPixmap icon, void (TFrmTimer::*handler)()) {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setText(caption);
        button->setToolTip(hint);
        button->setIcon(standardIconAt(this, icon, button->iconSize()));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, handler);
        buttonRow->addWidget(button);
        return button;
    };
    LMDOfficeButton2 =
        makeButton("LMDOfficeButton2", QStringLiteral("Read Timer"), QStringLiteral("Timer von Box lesen"),
                   QStyle::SP_ArrowDown, &TFrmTimer::readTimerClicked);
    LMDOfficeButton4 = makeButton("LMDOfficeButton4", QStringLiteral("Save + transfer"),
                                  QStringLiteral("Speicher und zur Box tranferieren"), QStyle::SP_ArrowUp,
                                  &TFrmTimer::saveAndTransferClicked);
    // Writing stays off until a list exists; readTimer and newItem turn it on.
    LMDOfficeButton4->setEnabled(false);
    LMDOfficeButton3 =
        makeButton("LMDOfficeButton3", QStringLiteral("Del Line"), QStringLiteral("Zeile Löschen"),
                   QStyle::SP_TrashIcon, &TFrmTimer::deleteLineClicked);
    LMDOfficeButton5 = makeButton("LMDOfficeButton5", QStringLiteral("Print"), QStringLiteral("Print Grid"),
                                  QStyle::SP_FileDialogContentsView, &TFrmTimer::printClicked);
    LMDOfficeButton6 =
        makeButton("LMDOfficeButton6", QStringLiteral("Create Service"),
                   QStringLiteral("Settings aus der Box lesen und dem Boxvisor zur verfügung stellen"),
                   QStyle::SP_BrowserReload, &TFrmTimer::createServiceClicked);
    LMDOfficeButton1 = makeButton("LMDOfficeButton1", QStringLiteral("New Item"),
                                  QStringLiteral("Neue Timer ( Zeile ) erstellen"), QStyle::SP_FileIcon,
                                  &TFrmTimer::newItemClicked);
    LMDOfficeButton9 =
        makeButton("LMDOfficeButton9", QStringLiteral("Planner"), QStringLiteral("Premiere Planer öffnen"),
                   QStyle::SP_FileDialogDetailedView, &TFrmTimer::plannerClicked);
    LMDOfficeButton7 = makeButton("LMDOfficeButton7", QStringLiteral("TVGenial import"),
                                  QStringLiteral("TVGenial - Timerdatei einlesen"),
                                  QStyle::SP_DialogOpenButton, &TFrmTimer::guideImportClicked);
    buttonRow->addStretch(1);
    outer->addLayout(buttonRow);

    // The grid.
    sg1 = new QTableWidget(1, TimerEntry::ColumnCount, this);
    // The table starts with the single empty row that rebuildGrid also gives while m_headerFixed
    // is false.
    sg1->setObjectName(QStringLiteral("sg1"));
    sg1->setToolTip(QStringLiteral("Timer ...."));
    sg1->setHorizontalHeaderLabels(TimerList::headerTexts());
    sg1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    sg1->horizontalHeader()->setHighlightSections(false);
    // The header stays hidden until rebuildGrid shows it for the first data view.
    sg1->horizontalHeader()->hide();
    sg1->verticalHeader()->hide();
    sg1->verticalHeader()->setDefaultSectionSize(sg1->fontMetrics().height() + 8);
    for (int column = 0; column < TimerEntry::ColumnCount; ++column)
        sg1->setColumnWidth(column, ColumnWidths[column]);
    sg1->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are never edited in place; every change goes through the panel and OK, so m_list and
    // the grid cannot drift apart.
    sg1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg1->setShowGrid(true);
    sg1->setWordWrap(false);
    sg1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The seven columns are wider than the window; without a scroll bar the last ones could
    // not be reached.
    sg1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette gridPalette = sg1->palette();
    gridPalette.setColor(QPalette::Base, GridColor);
    sg1->setPalette(gridPalette);
    // Table row 2 becomes grid row 3, i.e. entries()[2]; before the first read gridRow is 0, which
    // sg1SelectCell ignores. Changes made during a rebuild are skipped so the panel is not
    // refilled then.
    connect(sg1, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow, int) {
        if (m_rebuilding || row < 0 || row == previousRow)
            return;
        const int gridRow = m_headerFixed ? row + 1 : 0;
        runGuarded(this, [this, gridRow] { sg1SelectCell(gridRow); });
    });
    // Uses the same row mapping as above; sg1Click fills the panel only when it does not already
    // show that row.
    connect(sg1, &QTableWidget::cellClicked, this, [this](int row, int) {
        const int gridRow = m_headerFixed ? row + 1 : 0;
        runGuarded(this, [this, gridRow] { sg1Click(gridRow); });
    });
    outer->addWidget(sg1, 1);

    // The edit panel: each field under its label.
    auto *panel = new QGridLayout;
    // Puts the caption in row 0 and the field in row 1 of the same column; description and service
    // get four times the stretch of the other fields.
    auto addField = [this, panel](int column, const QString &label, QWidget *field, int stretch) {
        auto *caption = new QLabel(label, this);
        caption->setBuddy(field);
        panel->addWidget(caption, 0, column);
        panel->addWidget(field, 1, column);
        panel->setColumnStretch(column, stretch);
        setFieldColors(field);
    };
    edt1 = new QLineEdit(this);
    edt1->setObjectName(QStringLiteral("edt1"));
    QPalette descriptionPalette = edt1->palette();
    descriptionPalette.setColor(QPalette::Text, Qt::red);
    edt1->setPalette(descriptionPalette);
    QFont descriptionFont = edt1->font();
    descriptionFont.setBold(true);
    edt1->setFont(descriptionFont);
    addField(0, QStringLiteral("Beschreibung :"), edt1, 4);

    cb1 = new ChannelChooser(this);
    cb1->setObjectName(QStringLiteral("cb1"));
    // Wide enough for a 24-character reference part, the part changeLine takes from the shown
    // channel.
    cb1->setMinimumContentsLength(24);
    addField(1, QStringLiteral("Service :"), cb1, 4);

    cbMode = new QComboBox(this);
    cbMode->setObjectName(QStringLiteral("cbMode"));
    // The items follow modeNames' order, so sg1SelectCell can select by the position of
    // modeForType's result.
    cbMode->addItems(timertypes::modeNames());
    cbMode->setPlaceholderText(QStringLiteral("select ..."));
    // Index -1 shows the "select ..." placeholder; with it, changeLine leaves TYPE as it is.
    cbMode->setCurrentIndex(-1);
    addField(2, QStringLiteral("Type :"), cbMode, 1);

    cal1 = new QDateEdit(QDate::currentDate(), this);
    cal1->setObjectName(QStringLiteral("cal1"));
    cal1->setCalendarPopup(true);
    cal1->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    cal1->setMinimumWidth(cal1->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) + 40);
    addField(3, QStringLiteral("Datum :"), cal1, 1);

    edtStartTime = new QTimeEdit(this);
    edtStartTime->setObjectName(QStringLiteral("edtStartTime"));
    edtStartTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    addField(4, QStringLiteral("Startzeit :"), edtStartTime, 1);

    // A duration is held as a time of day, so it is limited to the QTime range below 24 hours;
    // TimeToSeconds turns it back into seconds.
    edtLaenge = new QTimeEdit(this);
    edtLaenge->setObjectName(QStringLiteral("edtLaenge"));
    edtLaenge->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    addField(5, QStringLiteral("Länge :"), edtLaenge, 1);

    BtnChangeLine = new QPushButton(QStringLiteral("&OK"), this);
    BtnChangeLine->setObjectName(QStringLiteral("BtnChangeLine"));
    BtnChangeLine->setToolTip(QStringLiteral("Daten übernehmen"));
    // Enter in the panel triggers OK; Close has auto-default off so it never takes that role.
    BtnChangeLine->setDefault(true);
    connect(BtnChangeLine, &QPushButton::clicked, this, &TFrmTimer::changeLineClicked);
    panel->addWidget(BtnChangeLine, 1, 6);
    outer->addLayout(panel);

    // Progress, status and Close.
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setValue(0);
    // The bar is hidden until a transfer or a service build reports progress.
    ProgressBar1->hide();
    outer->addWidget(ProgressBar1);

    auto *bottomRow = new QHBoxLayout;
    Label3 = new QLabel(QStringLiteral("---"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    bottomRow->addWidget(Label3, 1);
    LMDOfficeButton8 = new QPushButton(QStringLiteral("&Close"), this);
    LMDOfficeButton8->setObjectName(QStringLiteral("LMDOfficeButton8"));
    LMDOfficeButton8->setToolTip(QStringLiteral("Close"));
    LMDOfficeButton8->setAutoDefault(false);
    connect(LMDOfficeButton8, &QPushButton::clicked, this, &TFrmTimer::closeClicked);
    bottomRow->addWidget(LMDOfficeButton8);
    outer->addLayout(bottomRow);

    // Ticks once a second; parented to the dialog, so it is destroyed with it.
    m_clockTimer = new QTimer(this);
    connect(m_clockTimer, &QTimer::timeout, this,
            [this] { Clock->setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))); });
    m_clockTimer->start(1000);
}

// ---- grid mirror -------------------------------------------------------------------------

void TFrmTimer::fillGridRow(int row)
{
    // Precondition: 1 <= row <= m_list.size(). Items are made on demand because clearContents
    // deletes them; only the description is decoded for display, the other columns show the stored
    // text.
    const TimerEntry &entry = m_list.entries().at(row - 1);
    for (int column = 0; column < TimerEntry::ColumnCount; ++column) {
        const QString text =
            column == TimerEntry::ColDescription ? fileTextToDisplay(entry.description) : entry.cell(column);
        QTableWidgetItem *item = sg1->item(row - 1, column);
        if (!item) {
            item = new QTableWidgetItem;
            sg1->setItem(row - 1, column, item);
        }
        item->setText(text);
    }
}

// Signals from sg1 are blocked and m_rebuilding is set, so the current-cell change made here never
// refills the panel; the remembered row is only highlighted.
void TFrmTimer::rebuildGrid()
{
    m_rebuilding = true;
    {
        const QSignalBlocker blocker(sg1);
        sg1->clearContents();
        if (m_headerFixed) {
            sg1->horizontalHeader()->show();
            sg1->setRowCount(m_list.size());
            for (int row = 1; row <= m_list.size(); ++row)
                fillGridRow(row);
        } else {
            // Before anything was read the grid is one empty row without a header.
            sg1->horizontalHeader()->hide();
            sg1->setRowCount(1);
        }
        // Highlighting the remembered row keeps the selection on the row that OK and Del Line
        // would act on.
        if (m_headerFixed && rememberedRowIsData())
            sg1->setCurrentCell(m_rememberedRow - 1, 0);
        else
            sg1->setCurrentCell(-1, -1);
    }
    // The panel is no longer known to show the highlighted row, so the next click on it refills
    // the panel.
    m_panelRow = -1;
    m_rebuilding = false;
}

// Every list change after the first read goes through here and switches the grid to the data view
// with header.
void TFrmTimer::listChanged()
{
    m_headerFixed = true;
    rebuildGrid();
}

bool TFrmTimer::rememberedRowIsData() const
{
    // True only for a row that exists in the current list: 1 to size().
    return m_rememberedRow >= 1 && m_rememberedRow <= m_list.size();
}

// Highlights the row with signals blocked and then fills the panel directly, so the panel is
// filled exactly once; does nothing before the first data view or for a row out of range.
void TFrmTimer::selectRow(int row)
{
    if (!m_headerFixed || row < 1 || row > m_list.size())
        return;
    {
        const QSignalBlocker blocker(sg1);
        sg1->setCurrentCell(row - 1, 0);
        sg1->scrollToItem(sg1->item(row - 1, 0));
    }
    sg1SelectCell(row);
}

// Sets both the row OK and Del Line will act on and the row the panel shows, then copies the
// entry's fields into the edit widgets.
void TFrmTimer::sg1SelectCell(int row)
{
    if (row < 1 || row > m_list.size())
        return;
    m_rememberedRow = row;
    m_panelRow = row;
    const TimerEntry &entry = m_list.entries().at(row - 1);

    edt1->setText(fileTextToDisplay(entry.description));
    edt1->setCursorPosition(0);

    // TIME_BEGIN is epoch seconds; m_clock turns it into date and time for the two edit fields.
    const QDateTime begin = m_clock.EpochToDateTime(strToInt(entry.timeBegin));
    cal1->setDate(begin.date());
    edtStartTime->setTime(begin.time());

    edtLaenge->setTime(SecondsToTime(strToInt(entry.duration)));

    const QString mode = timertypes::modeForType(QString::number(strToInt(entry.type)));
    cbMode->setCurrentIndex(static_cast<int>(timertypes::modeNames().indexOf(mode)));

    const QString key = servicerefs::channelKey(entry.service);
    if (!cb1->chooseFirst([&key](const QString &node) { return node.startsWith(key); }))
        cb1->showText(QStringLiteral("???"));
}

void TFrmTimer::sg1Click(int row)
{
    // The status line is reset on every click.
    Label3->setText(QStringLiteral("..."));
    // After the grid was rebuilt the highlighted row may not have filled the panel yet; a
    // click on it must show its values, as a click on any other row does.
    if (row >= 1 && row != m_panelRow)
        sg1SelectCell(row);
}

// ---- channel settings --------------------------------------------------------------------

bool TFrmTimer::loadChannelSettings()
{
    // Without the settings file the user is told to build the services again, and the channel
    // chooser keeps what it had.
    if (!QFile::exists(m_folders.settingsFile())) {
        showMessageBox(this, QStringLiteral("Die Datei -> BVSettins.set <- ist nicht vorhanden.\n"
                                            "Bitte -Service- neu ertellen !"));
        return false;
    }
    // Tree and settings are emptied before the load, so a load that throws leaves both empty.
    cb1->clearTree();
    m_settings.clear();
    m_settings = ChannelSettings::load(m_folders.settingsFile());
    cb1->setSettings(m_settings);
    return true;
}

TransferProgress TFrmTimer::transferProgress()
{
    // Maps progress to permille: 300 of 1200 bytes gives 250 of 1000; with no known total the
    // maximum 0 makes the bar a busy indicator. The callback returns true on every call.
    return [this](qint64 done, qint64 total) {
        ProgressBar1->show();
        if (total > 0) {
            ProgressBar1->setMaximum(1000);
            ProgressBar1->setValue(static_cast<int>(std::clamp<qint64>(done * 1000 / total, 0, 1000)));
        } else {
            ProgressBar1->setMaximum(0); // busy indicator while the size is unknown
        }
        return true;
    };
}

// ---- operations --------------------------------------------------------------------------

bool TFrmTimer::readTimer()
{
    QList<TimerRecord> records;
    try {
        // The guard lives inside the try, so the bar is hidden before the catch shows its box.
        const ProgressShown shown(ProgressBar1);
        records = m_receiver.readTimers(transferProgress());
    } catch (const std::exception &e) {
        // On a failed read the list and grid stay as they were, and false is returned.
        reportBoxFailure(e, showMessageBox);
        return false;
    }

    // The grid shows its empty state before the settings are loaded, so a message about the
    // settings file never appears over the old list.
    m_list.clear();
    m_headerFixed = false;
    rebuildGrid();
    // An unreadable settings file is reported, and the list is still shown.
    runGuarded(this, [this] { loadChannelSettings(); });
    // The records from the box become the new list; the row numbers then follow their order.
    m_list = timerListOf(records);
    listChanged();
    LMDOfficeButton4->setEnabled(true);

    // The panel must show the row that OK and Del Line act on, never values left over from the
    // list before this read; a row that no longer exists is forgotten.
    if (rememberedRowIsData())
        runGuarded(this, [this] { selectRow(m_rememberedRow); });
    else
        m_rememberedRow = 0;
    return true;
}

// Sends the whole list; the status text changes only after the write succeeded.
void TFrmTimer::saveAndTransfer()
{
    try {
        const ProgressShown shown(ProgressBar1);
        m_receiver.writeTimers(timerRecordsOf(m_list), transferProgress());
    } catch (const std::exception &e) {
        reportBoxFailure(e, showErrorBox);
        return;
    }
    Label3->setText(QStringLiteral("Upload Ready ... und Timer aktiviert !"));
}

// show picks the kind of box: reading reports through showMessageBox, writing and the service
// build through showErrorBox.
void TFrmTimer::reportBoxFailure(const std::exception &error, void (*show)(QWidget *, const QString &))
{
    // The log keeps the client's own text (box, request, reason); the box shows the cause.
    if (classifyBoxFailure(error) == BoxFailure::Unreachable)
        m_log.add(QStringLiteral("Fehler! konnte DreamBox nicht erreichen!   "));
    else
        m_log.add(QStringLiteral("Fehler! ") + QString::fromUtf8(error.what()));
    // Whatever the log got, the user sees the message boxFailureMessage derives from the error.
    show(this, boxFailureMessage(error));
}

void TFrmTimer::newItem()
{
    if (m_rememberedRow < 1)
        m_rememberedRow = 1;
    runGuarded(this, [this] { loadChannelSettings(); });

    const QDateTime now = QDateTime::currentDateTime();
    // Seconds since midnight plus ten minutes: at 14:30:00 that is 52200 + 600 = 52800, passed
    // with today's date to m_clock.
    const qint64 inTenMinutes = now.time().msecsSinceStartOfDay() / 1000 + 600;
    // The new entry's number and EVENT_ID both come from nextRowNumber; the duration text is "60".
    m_list.appendNew(QStringLiteral("NEW Item"), servicerefs::DefaultReference,
                     QString::number(m_clock.DateTimeToEpoch(now.date(), inTenMinutes)),
                     QStringLiteral("60"));
    listChanged();
    LMDOfficeButton4->setEnabled(true);
    // Selects the new last row, which also sets m_rememberedRow to it and fills the panel.
    selectRow(m_list.size());
}

void TFrmTimer::changeLine()
{
    // Writes the panel back into the remembered row; with no such row nothing is changed.
    if (m_list.isEmpty() || !rememberedRowIsData())
        return;
    TimerEntry &entry = m_list.entries()[m_rememberedRow - 1];

    // The edited text is stored as its UTF-8 bytes held one per character, as the file fields are.
    entry.description = displayTextToFile(edt1->text());

    // Only a chosen channel entry carries a reference part; "???" or a bouquet name would
    // corrupt the reference, so SERVICE then stays as it is. A reference without its ten
    // fields (an imported row whose channel was not found) is built whole.
    if (cb1->showsChannel()) {
        const QString channel = cb1->shownText();
        // A full reference such as "1:0:1:2ee3:441:1:820000:0:0:0:" has ten colons, so only the
        // part after the third colon up to the seventh is swapped for the channel's first 24
        // characters.
        if (entry.service.count(u':') >= 7)
            entry.service = servicerefs::replaceReferencePart(entry.service, channel.left(24));
        else
            entry.service = servicerefs::fromChannelEntry(channel);
    }

    // With the placeholder shown, or a mode typeForMode does not know, TYPE keeps its old value.
    if (cbMode->currentIndex() >= 0) {
        if (const std::optional<QString> type = timertypes::typeForMode(cbMode->currentText()))
            entry.type = *type;
    }

    // The start time is rebuilt from hours, minutes and seconds, dropping any milliseconds, before
    // it is turned into epoch seconds.
    const QTime start = edtStartTime->time();
    entry.timeBegin = QString::number(
        m_clock.DateTimeToEpoch(cal1->date(), QTime(start.hour(), start.minute(), start.second())));
    entry.duration = QString::number(TimeToSeconds(edtLaenge->time()));

    // Only this row is redrawn, so the selection and the panel stay where they were.
    fillGridRow(m_rememberedRow);
}

void TFrmTimer::deleteLine()
{
    if (!rememberedRowIsData())
        return;
    // The question names the description as the panel shows it, which may be an unsaved edit.
    const QString question = QStringLiteral("Möchtest Du den Eintrag -> ") + edt1->text() +
                             QStringLiteral(" <- wirklich löschen ??");
    if (!m_confirm(this, question))
        return;
    // The row is kept because rebuildGrid and the new selection need it after the removal.
    const int row = m_rememberedRow;
    m_list.removeRow(row);
    // Deleting row 3 of 3 selects row 2; deleting row 2 of 3 selects the new row 2, the former row
    // 3, which keeps its old number in column 0.
    rebuildGrid();
    // The panel still shows the deleted entry; it must show the row OK would now write to.
    if (m_list.isEmpty())
        m_rememberedRow = 0;
    else
        selectRow(std::min(row, m_list.size()));
}

// The bar is managed by hand here, and the channel tree and settings are emptied before the build
// starts.
void TFrmTimer::createService()
{
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    cb1->clearTree();
    m_settings.clear();

    CreateService build(m_folders, channelListReader(m_receiver));
    build.setInform([this](const QString &message) { showMessageBox(this, message); });
    QElapsedTimer sincePaint;
    sincePaint.start();
    // The maximum is at least 1, so the bar never falls into busy mode; repaints happen at most
    // about every 40 ms, and user input is excluded, so no button can start another operation
    // meanwhile.
    build.setProgress([this, &sincePaint](int position, int maximum) {
        ProgressBar1->setMaximum(std::max(maximum, 1));
        ProgressBar1->setValue(std::min(position, std::max(maximum, 1)));
        // Let the window repaint now and then while the channel lists are read.
        if (sincePaint.elapsed() > 40) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            sincePaint.restart();
        }
    });
    // On failure the bar stays visible until the next successful build.
    BouquetsReadResult result;
    // A notice is only shown; a file that is too large goes on to the handler's runGuarded; any
    // other error is reported as a box failure and the bar stays visible.
    try {
        result = build.run();
    } catch (const TimerNotice &notice) {
        showMessageBox(this, notice.message());
        return;
    } catch (const FileTooLargeError &) {
        throw; // the error box says which file and why
    } catch (const std::exception &e) {
        reportBoxFailure(e, showErrorBox);
        return;
    }
    m_settings = result.settings;
    cb1->setSettings(m_settings);
    ProgressBar1->setValue(0);
    ProgressBar1->hide();
    // Re-selecting the remembered row lets the panel find its channel in the newly built tree.
    if (rememberedRowIsData() && m_headerFixed)
        selectRow(m_rememberedRow);
    if (!result.missingKeys.isEmpty())
        showMessageBox(this, leftOutChannelsMessage(result.missingKeys));
}

void TFrmTimer::guideImport()
{
    GuideImportResult result;
    try {
        // Only notices are caught here; any other exception reaches runGuarded in
        // guideImportClicked, and the grid is then not rebuilt.
        result = runGuideImport(m_folders, m_settings, m_list, m_clock,
                                [this](const QString &message) { showMessageBox(this, message); });
    } catch (const TimerNotice &notice) {
        showMessageBox(this, notice.message());
        return;
    }
    // Afterwards the chooser is given m_settings again and the grid is rebuilt from m_list, both
    // of which the import is passed.
    cb1->setSettings(m_settings);
    listChanged();
    if (rememberedRowIsData())
        runGuarded(this, [this] { selectRow(m_rememberedRow); });
    // Each skipped item is one line of a single message.
    if (!result.skipped.isEmpty())
        showMessageBox(this, result.skipped.join(u'\n'));
}

void TFrmTimer::GridDruck(QPagedPaintDevice &printer, int margin, double scale)
{
    QPainter painter;
    if (!painter.begin(&printer))
        throw BoxvisorError(QStringLiteral("Der Drucker konnte nicht gestartet werden."));

    // Device dots per unit: at 600 dpi and scale 0.6 that is 600 / 72 * 0.6 = 5, so a 64-unit
    // column plus its 1-unit border becomes 325 dots.
    const double dotsX = printer.logicalDpiX() / 72.0 * scale;
    const double dotsY = printer.logicalDpiY() / 72.0 * scale;
    auto toX = [dotsX](double points) { return static_cast<int>(std::lround(points * dotsX)); };
    auto toY = [dotsY](double points) { return static_cast<int>(std::lround(points * dotsY)); };

    QFont font = sg1->font();
    // A font given in pixels is converted with 0.75; the scaled size is at least 1 point.
    const double pointSize = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    font.setPointSize(std::max(1, static_cast<int>(std::lround(pointSize / 0.72 * scale))));
    painter.setFont(font);
    const int lineHeight = painter.fontMetrics().height();

    if (sg1->showGrid())
        painter.setPen(QPen(QColor(51, 51, 51), 1, Qt::SolidLine));
    else
        painter.setPen(Qt::NoPen);

    // The grid's rows as shown: the header (when fixed) and the data rows.
    QList<QStringList> rows;
    // Table row -1 reads the header items instead of a data row; a missing item gives an empty
    // text.
    auto rowTexts = [this](int tableRow) {
        QStringList texts;
        for (int column = 0; column < sg1->columnCount(); ++column) {
            const QTableWidgetItem *item =
                tableRow < 0 ? sg1->horizontalHeaderItem(column) : sg1->item(tableRow, column);
            texts.append(item ? item->text() : QString());
        }
        return texts;
    };
    for (int row = 0; row < sg1->rowCount(); ++row)
        rows.append(rowTexts(row));
    // The header is printed only once the grid shows data, as on screen.
    const bool hasHeader = m_headerFixed;
    const QStringList header = hasHeader ? rowTexts(-1) : QStringList();

    const int x0 = toX(margin) + 1;
    const int y0 = toY(margin) + 1;
    const int rowHeight = toY(sg1->verticalHeader()->defaultSectionSize() + 1);
    const int pageBottom = painter.viewport().height();
    const int insetX = toX(3);
    const QColor fixedColor = sg1->palette().color(QPalette::Button);

    // Rows that do not fit go on the next page, under the header again.
    const int firstOnPage = y0 + (hasHeader ? rowHeight : 0);
    // Rows that fit below the first data row, leaving one text line free: with page bottom 4800,
    // first row at 200, line height 100 and row height 150 that is (4800 - 200 - 100) / 150 = 30;
    // never fewer than 1.
    const int rowsPerPage = std::max(1, (pageBottom - firstOnPage - lineHeight) / std::max(rowHeight, 1));
    int next = 0;
    // Runs at least once, so an empty grid still prints one page; each page draws column by
    // column, the header cell first, then that page's rows.
    do {
        const int count = std::min(rowsPerPage, static_cast<int>(rows.size()) - next);
        int x = x0;
        for (int column = 0; column < sg1->columnCount(); ++column) {
            const int width = toX(sg1->columnWidth(column) + 1);
            int y = y0;
            auto drawCell = [&](const QString &text, bool fixed) {
                const QRect cell(x, y, width, rowHeight);
                painter.setBrush(fixed ? fixedColor : GridColor);
                painter.drawRect(cell);
                painter.drawText(cell.adjusted(insetX, 1, -insetX, -1),
                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
                y += rowHeight;
            };
            if (hasHeader)
                drawCell(header.at(column), true);
            for (int row = next; row < next + count; ++row)
                drawCell(rows.at(row).at(column), false);
            // A white strip one line high is filled below each column's last row.
            painter.fillRect(QRect(x, y, width, lineHeight), Qt::white);
            x += width;
        }
        next += count;
        // A new page is started only while rows remain.
        if (next < rows.size())
            printer.newPage();
    } while (next < rows.size());
    painter.end();
}

// ---- handlers ----------------------------------------------------------------------------

void TFrmTimer::readTimerClicked()
{
    // Each click handler runs its operation inside runGuarded with the dialog as parent.
    runGuarded(this, [this] { readTimer(); });
}

void TFrmTimer::saveAndTransferClicked()
{
    runGuarded(this, [this] { saveAndTransfer(); });
}

void TFrmTimer::deleteLineClicked()
{
    runGuarded(this, [this] { deleteLine(); });
}

void TFrmTimer::printClicked()
{
    runGuarded(this, [this] {
        PrintJob job;
        job.title = QStringLiteral("Print Grid");
        job.docName = QStringLiteral("Grid-Druck");
        job.orientation = QPageLayout::Landscape;
        job.highResolution = true;
        // When no device comes back, nothing is printed.
        const std::unique_ptr<QPagedPaintDevice> device = m_choosePrinter(this, job);
        if (!device)
            return;
        QPagedPaintDevice &printer = *device;
        // The grid is wider than a page; it is printed smaller rather than cut off.
        double needed = 2;
        // The space the grid needs: with the initial widths 2 + 1246 + 7 = 1255; a paint rect 770
        // points wide gives a scale of about 0.61, and the scale never goes above 1.
        for (int column = 0; column < sg1->columnCount(); ++column)
            needed += sg1->columnWidth(column) + 1;
        const double available = printer.pageLayout().paintRect(QPageLayout::Point).width();
        GridDruck(printer, 0, std::min(1.0, available / needed));
    });
}

void TFrmTimer::createServiceClicked()
{
    runGuarded(this, [this] { createService(); });
}

void TFrmTimer::newItemClicked()
{
    runGuarded(this, [this] { newItem(); });
}

void TFrmTimer::plannerClicked()
{
    runGuarded(this, [this] {
        // With no planner callback set, a message says the planner is not available.
        if (m_openPlanner)
            m_openPlanner();
        else
            showMessageBox(this, QStringLiteral("Der Planer ist in dieser Version noch nicht verfügbar."));
    });
}

void TFrmTimer::guideImportClicked()
{
    runGuarded(this, [this] { guideImport(); });
}

void TFrmTimer::closeClicked()
{
    Label3->setText(QStringLiteral("..."));
    close();
}

void TFrmTimer::changeLineClicked()
{
    runGuarded(this, [this] { changeLine(); });
}

void TFrmTimer::showChannel(std::optional<qsizetype> node)
{
    if (!node || !cb1->chooseNode(int(*node)))
        cb1->showText(QStringLiteral("???"));
}

void TFrmTimer::addProgramme(const Programme &programme)
{
    // Appends and selects a "NEW Item" row first, so the values set below go into the panel for
    // that row.
    newItemClicked();
    edtLaenge->setTime(programme.length);
    edtStartTime->setTime(programme.start);
    cal1->setDate(programme.day);
    // Index 1 is "Aufnahme" in modeNames' order.
    cbMode->setCurrentIndex(1);
    edt1->setText(programme.title);
    // OK is pressed only when a matching channel was chosen; otherwise the row keeps its "NEW
    // Item" values and the default reference while the panel shows the programme.
    if (programme.isChannel && cb1->chooseFirst(programme.isChannel))
        changeLineClicked();
}
