/*
 * Runs the recording download window. connectAndReadClicked fetches the box's recordings list to a
 * local file and fills SG1 from it. A row click lists that recording's files in DirectoryListBox,
 * a single file click shows its size and any partial part, and a double click or transfer
 * downloads into the folder in BE1. Each box action opens the receiver's recordings session and
 * ends it on success and failure alike, while runGuarded turns exceptions into the user's error
 * box. During a download setBusy disables everything but Abort, and abortClicked only raises a
 * flag that the progress callback acts on.
 */
#include "boxtools/ui/frm_ftp.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "receiver/receiver.h"
#include "settings/live_settings.h"
#include "widgets/error_box.h"
#include "widgets/settings_binding.h"
#include "boxtools/local_names.h"
#include "boxtools/recordings_list.h"
#include "common/error.h"

namespace {
// Pixel widths of SG1's five columns, in the order connectAndReadClicked fills them: row number,
// description, service, type, file name.
constexpr int ColumnWidths[] = {43, 319, 157, 64, 303};
// Minimum widths of the four status panels, indexed by Panel.
constexpr int PanelWidths[] = {300, 200, 150, 50};
// Index of each status label in Panels; the constructor creates the labels in this order, so the
// two must stay in step.
enum Panel
{
    SpeedPanel = 0,
    CompletePanel = 1,
    SizePanel = 2,
    LoadingPanel = 3
};
} // namespace

// Only builds and wires the widgets; nothing talks to the box until a control is used. BE1 is
// bound to the live setting, so a folder typed or browsed here is what retrieveItem and partSize
// read back through m_settings.
TFrmFtp::TFrmFtp(Receiver &receiver, LiveSettings &settings, QString startDir, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_startDir(std::move(startDir)), m_receiver(receiver)
{
    setObjectName(QStringLiteral("FrmFtp"));
    setWindowTitle(QStringLiteral("++ Box-Movie-ftp ++"));

    LMDOfficeButton1 = new QPushButton(QStringLiteral("conect + read"), this);
    LMDOfficeButton1->setObjectName(QStringLiteral("LMDOfficeButton1"));
    LMDOfficeButton1->setToolTip(QStringLiteral("Mit der Box verbinden und Filme Lesen"));
    LMDOfficeButton2 = new QPushButton(QStringLiteral("transfer"), this);
    LMDOfficeButton2->setObjectName(QStringLiteral("LMDOfficeButton2"));
    LMDOfficeButton2->setToolTip(QStringLiteral("Start Transfer"));
    BtnAbort = new QPushButton(QStringLiteral("Abort"), this);
    BtnAbort->setObjectName(QStringLiteral("BtnAbort"));
    BtnAbort->setToolTip(QStringLiteral("Abbruch des Transfers"));

    BE1 = new QLineEdit(this);
    BE1->setObjectName(QStringLiteral("BE1"));
    bindSetting(BE1, m_settings, &ConfigSettings::BE1);
    BE1Browse = new QToolButton(this);
    BE1Browse->setObjectName(QStringLiteral("BE1Browse"));
    BE1Browse->setText(QStringLiteral("…"));
    // A cancelled folder dialog returns an empty string, which leaves BE1 as it was.
    connect(BE1Browse, &QToolButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, QString(), BE1->text());
        if (!folder.isEmpty())
            BE1->setText(folder);
    });

    // Starts with one empty row until a list is read; whole-row single selection makes a click
    // name exactly one recording.
    SG1 = new QTableWidget(1, 5, this);
    SG1->setObjectName(QStringLiteral("SG1"));
    SG1->setToolTip(QStringLiteral("alle Filme"));
    SG1->setSelectionBehavior(QAbstractItemView::SelectRows);
    SG1->setSelectionMode(QAbstractItemView::SingleSelection);
    SG1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SG1->verticalHeader()->hide();
    SG1->horizontalHeader()->hide();
    for (int c = 0; c < 5; ++c)
        SG1->setColumnWidth(c, ColumnWidths[c]);

    DirectoryListBox = new QListWidget(this);
    DirectoryListBox->setObjectName(QStringLiteral("DirectoryListBox"));
    DirectoryListBox->setToolTip(QStringLiteral("Doppelklick zum download"));
    DirectoryListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Extended selection lets transfer take several files in one go.
    DirectoryListBox->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // ProgressSteps is the bar's scale, and progressPosition maps the bytes done onto it; the bar
    // is visible only between transferBegins and transferEnds.
    ProgressBar1->setRange(0, ProgressSteps);
    ProgressBar1->setFormat(QStringLiteral("%p%"));
    ProgressBar1->hide();

    LMDOfficeButton3 = new QPushButton(QStringLiteral("Close"), this);
    LMDOfficeButton3->setObjectName(QStringLiteral("LMDOfficeButton3"));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // Only the last panel, the loading one, gets stretch factor 1 and takes the remaining width.
    for (int i = 0; i < 4; ++i) {
        Panels[i] = new QLabel(StatusBar1);
        Panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
        Panels[i]->setMinimumWidth(PanelWidths[i]);
        StatusBar1->addWidget(Panels[i], i == 3 ? 1 : 0);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(LMDOfficeButton1);
    buttons->addWidget(LMDOfficeButton2);
    buttons->addWidget(BtnAbort);
    buttons->addStretch();
    auto *path = new QHBoxLayout;
    path->addWidget(new QLabel(QStringLiteral("Path :"), this));
    path->addWidget(BE1, 1);
    path->addWidget(BE1Browse);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(ProgressBar1, 1);
    bottom->addStretch();
    bottom->addWidget(LMDOfficeButton3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(path);
    layout->addWidget(SG1, 3);
    layout->addWidget(DirectoryListBox, 2);
    layout->addLayout(bottom);
    layout->addWidget(StatusBar1);
    resize(920, 620);

    connect(LMDOfficeButton1, &QPushButton::clicked, this, &TFrmFtp::connectAndReadClicked);
    connect(LMDOfficeButton2, &QPushButton::clicked, this, &TFrmFtp::transferClicked);
    connect(BtnAbort, &QPushButton::clicked, this, &TFrmFtp::abortClicked);
    connect(LMDOfficeButton3, &QPushButton::clicked, this, &TFrmFtp::closeClicked);
    // The handlers work on row indexes; DirectoryListBox->row gives -1 for an item not in the
    // list, which the click handlers reject.
    connect(SG1, &QTableWidget::cellClicked, this, [this](int row, int) { SG1Click(row); });
    connect(DirectoryListBox, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { DirectoryListBoxClick(DirectoryListBox->row(item)); });
    connect(DirectoryListBox, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { DirectoryListBoxDblClick(DirectoryListBox->row(item)); });
}

// finishConnection is noexcept, so ending a still-open session here cannot throw out of the
// destructor.
TFrmFtp::~TFrmFtp()
{
    finishConnection();
}

// Swallows every failure so it can run in destructors, catch blocks and close handlers without
// replacing the error already on its way to runGuarded.
void TFrmFtp::finishConnection() noexcept
{
    try {
        m_receiver.closeRecordings();
    } catch (...) {
        // Ending a session the box has already dropped changes nothing for the user.
    }
}

void TFrmFtp::connectAndReadClicked()
{
    // The grid is reset to one empty row with no header before the box is asked, so a failed read
    // leaves an empty grid rather than the previous list.
    runGuarded(this, [this] {
        SG1->clearContents();
        SG1->setRowCount(1);
        SG1->horizontalHeader()->hide();
        const QString localList = m_startDir + QStringLiteral("/recordings/") + QLatin1String(RecordingsListName);
        // The session is closed on both paths; the catch rethrows so runGuarded still reports the
        // original error. The file is parsed only after the session is closed.
        try {
            m_receiver.openRecordings();
            DirectoryListBox->clear();
            m_receiver.fetchRecordingsList(localList);
        } catch (...) {
            finishConnection();
            throw;
        }
        finishConnection();

        const QList<RecordingEntry> entries = readRecordingsList(localList);
        SG1->setHorizontalHeaderLabels({QString(), QStringLiteral("Beschreibung"), QStringLiteral("SERVICE"),
                                        QStringLiteral("Type"), QStringLiteral("Filename")});
        SG1->horizontalHeader()->show();
        // At least one row is kept, so an empty list still shows a blank row under the header.
        // Example: 3 entries give rows 0..2, numbered 1..3 in the first column.
        SG1->setRowCount(qMax<qsizetype>(1, entries.size()));
        for (int r = 0; r < entries.size(); ++r) {
            const RecordingEntry &e = entries.at(r);
            const QString cells[] = {QString::number(r + 1), e.description, e.service, e.type, e.fileName};
            for (int c = 0; c < 5; ++c)
                SG1->setItem(r, c, new QTableWidgetItem(cells[c]));
        }
    });
}

// Column 4 holds the file name; a row without an item, such as the blank one, sends an empty name
// to recordingFiles.
void TFrmFtp::SG1Click(int row)
{
    m_selectedRow = row;
    runGuarded(this, [this] {
        const QTableWidgetItem *cell = SG1->item(m_selectedRow, 4);
        const QString fileName = cell ? cell->text() : QString();
        // This path ends the session with dropRecordings rather than finishConnection, and a
        // failed openRecordings propagates with no cleanup here.
        m_receiver.openRecordings();
        DirectoryListBox->clear();
        QStringList names;
        try {
            names = m_receiver.recordingFiles(fileName);
        } catch (...) {
            m_receiver.dropRecordings();
            throw;
        }
        m_receiver.dropRecordings();
        DirectoryListBox->addItems(names);
    });
}

void TFrmFtp::DirectoryListBoxClick(int item)
{
    // Indexes out of range, including -1, and clicks during a download are ignored.
    if (item < 0 || item >= DirectoryListBox->count() || m_busy)
        return;
    const QString name = DirectoryListBox->item(item)->text();
    runGuarded(this, [this, &name] {
        m_receiver.openRecordings();
        try {
            // The size stays in m_expectedSize and becomes the bar's maximum for the next
            // retrieveItem, until the box reports a total of its own.
            m_expectedSize = m_receiver.recordingSize(name);
        } catch (...) {
            finishConnection();
            throw;
        }
        Panels[SizePanel]->setText(sizeText(m_expectedSize));
        // A download cut earlier is continued by the next one; say so where the size shows.
        const qint64 part = partSize(name);
        // partSize gives -1 when no part file exists, which clears the panel; 0 or more shows the
        // size already loaded.
        Panels[CompletePanel]->setText(part >= 0 ? QStringLiteral("Teil geladen: ") + sizeText(part)
                                                 : QString());
        finishConnection();
    });
}

void TFrmFtp::DirectoryListBoxDblClick(int item)
{
    if (item < 0 || item >= DirectoryListBox->count() || m_busy)
        return;
    const QString name = DirectoryListBox->item(item)->text();
    runGuarded(this, [this, &name] {
        m_receiver.openRecordings();
        // Busy is set only after openRecordings succeeds, so a failed open leaves the controls
        // enabled; both paths clear it before ending the session.
        setBusy(true);
        try {
            retrieveItem(name);
        } catch (...) {
            setBusy(false);
            finishConnection();
            throw;
        }
        setBusy(false);
        finishConnection();
    });
}

void TFrmFtp::transferClicked()
{
    if (m_busy)
        return;
    // The selected names are copied first, and the lambda takes them by reference because
    // runGuarded runs it before this function returns.
    QStringList selected;
    for (int i = 0; i < DirectoryListBox->count(); ++i) {
        if (DirectoryListBox->item(i)->isSelected())
            selected.append(DirectoryListBox->item(i)->text());
    }
    runGuarded(this, [this, &selected] {
        // An empty selection never marks the window busy. openRecordings runs before each file,
        // and the first failure skips the remaining files while the catch restores the controls
        // and ends the session.
        setBusy(!selected.isEmpty());
        try {
            for (const QString &name : selected) {
                m_receiver.openRecordings();
                retrieveItem(name);
            }
        } catch (...) {
            setBusy(false);
            finishConnection();
            throw;
        }
        setBusy(false);
        finishConnection();
    });
}

// While the download blocks, the receiver handles user input, so Abort and the repaints still
// work; every exit path sets it back to holding input. The meter starts at the existing part's
// size, with a missing part's -1 clamped to 0.
void TFrmFtp::retrieveItem(const QString &item)
{
    Panels[LoadingPanel]->setText(QStringLiteral("Loading... ") + item);
    m_receiver.setWhileWaiting(WhileWaiting::HandleUserInput);
    transferBegins(m_expectedSize, std::max<qint64>(partSize(item), 0));
    try {
        m_receiver.downloadRecording(item, m_settings.values().BE1, [this](qint64 done, qint64 total) {
            return transferProgress(done, total);
        });
    } catch (const CancelledError &e) {
        transferEnds(&e);
        m_receiver.setWhileWaiting(WhileWaiting::HoldUserInput);
        throw CancelledError(QStringLiteral("Der Download von \"%1\" wurde abgebrochen. Der geladene Teil bleibt als "
                                            "\"%1.part\" erhalten; ein neuer Download der Datei setzt ihn fort.")
                                 .arg(item));
    } catch (const std::exception &e) {
        transferEnds(&e);
        m_receiver.setWhileWaiting(WhileWaiting::HoldUserInput);
        throw;
    } catch (...) {
        // Exceptions that are not std::exception still end the transfer with an error outcome: a
        // plain std::exception is passed to transferEnds, and then the original is rethrown.
        const std::exception unknown;
        transferEnds(&unknown);
        m_receiver.setWhileWaiting(WhileWaiting::HoldUserInput);
        throw;
    }
    transferEnds(nullptr);
    m_receiver.setWhileWaiting(WhileWaiting::HoldUserInput);
}

// Builds the local path from BE1 and name, then the part-file path from that; a FileError while
// building them counts as no part, the same as a missing file.
qint64 TFrmFtp::partSize(const QString &name) const
{
    try {
        const QFileInfo part(partialFilePath(localFilePath(m_settings.values().BE1, name)));
        return part.exists() ? part.size() : -1;
    } catch (const FileError &) {
        return -1;
    }
}

void TFrmFtp::transferBegins(qint64 expected, qint64 alreadyThere)
{
    ProgressBar1->show();
    // Cleared so that an Abort clicked while no transfer was running does not cut this one.
    m_abort = false;
    m_meter.start(alreadyThere);
    m_progressMaximum = expected;
    ProgressBar1->setValue(0);
}

// Always returns true: the download is cut by closing the session, not by the return value. A
// positive total from the box replaces the expected size as the bar's maximum; a total of 0 or
// less keeps the size read on the click.
bool TFrmFtp::transferProgress(qint64 done, qint64 total)
{
    if (total > 0)
        m_progressMaximum = total;
    const double speed = m_meter.averageSpeed(done);
    if (m_abort) {
        // Cuts the transfer, QUIT; the download then ends with CancelledError.
        m_receiver.closeRecordings();
        m_receiver.setWhileWaiting(WhileWaiting::HoldUserInput);
    }
    // Cleared after acting, so one click issues the close only once.
    m_abort = false;
    // Reports come thousands of times a second on a fast network; the window shows a few.
    if (m_meter.updateDue()) {
        Panels[SpeedPanel]->setText(averageSpeedText(speed, false));
        ProgressBar1->setValue(progressPosition(done, m_progressMaximum));
    }
    return true;
}

// error selects the outcome text for the complete panel. m_expectedSize returns to 0, so a later
// file started without a size click begins with no maximum until the box reports a total.
void TFrmFtp::transferEnds(const std::exception *error)
{
    Panels[CompletePanel]->setText(transferOutcomeText(error));
    // The last report may have come between two repaints: the panel shows the final figure.
    if (m_meter.lastSpeed() > 0)
        Panels[SpeedPanel]->setText(averageSpeedText(m_meter.lastSpeed(), false));
    Panels[LoadingPanel]->clear();
    m_expectedSize = 0;
    ProgressBar1->setValue(0);
    m_meter.stop();
    ProgressBar1->hide();
}

// Only raises the flag; transferProgress acts on it at the next progress report.
void TFrmFtp::abortClicked()
{
    m_abort = true;
}

// Disables every control that could start another transfer, change the folder or close the window;
// BtnAbort is left out so it stays usable.
void TFrmFtp::setBusy(bool busy)
{
    m_busy = busy;
    for (QWidget *w : {static_cast<QWidget *>(LMDOfficeButton1), static_cast<QWidget *>(LMDOfficeButton2),
                       static_cast<QWidget *>(LMDOfficeButton3), static_cast<QWidget *>(SG1),
                       static_cast<QWidget *>(DirectoryListBox), static_cast<QWidget *>(BE1),
                       static_cast<QWidget *>(BE1Browse)})
        w->setEnabled(!busy);
}

// Close, reject and the window's close box all refuse while busy, and otherwise end the session
// before the window goes.
void TFrmFtp::closeClicked()
{
    if (m_busy)
        return;
    finishConnection();
    hide();
}

void TFrmFtp::closeEvent(QCloseEvent *event)
{
    // A download in progress is ended with Abort, not by closing its window.
    if (m_busy) {
        event->ignore();
        return;
    }
    // The session is ended before the window closes, so no recordings session stays open behind a
    // closed window.
    finishConnection();
    QDialog::closeEvent(event);
}

// Escape and similar dismissals arrive here; during a download they are swallowed.
void TFrmFtp::reject()
{
    if (m_busy)
        return;
    finishConnection();
    QDialog::reject();
}
