#pragma once

// The timer window: shows the box's timer list in the grid sg1, edits one row at a time through
// the panel below it, reads the list from the receiver and sends it back, and starts the channel
// settings build, the TV-guide import and the planner. It owns the TimerList that the mail
// commands and the planner extend, and the channel chooser's copy of the channel settings. It
// does not own the receiver, the log or the planner window; they are passed in.
//
// Row numbers below are grid rows: row 0 is the header, data row r is timerList().entries()[r-1].

#include <QDialog>

#include <exception>
#include <QDate>
#include <QTime>

#include <functional>
#include <memory>
#include <optional>

#include "receiver/receiver.h"
#include "timers/box_time.h"
#include "timers/channel_settings.h"
#include "timers/timer_list.h"
#include "widgets/printer_choice.h"

class ActivityLog;
class ChannelChooser;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTableWidget;
class QTimeEdit;
class QTimer;
class QToolButton;
class QPushButton;

class TFrmTimer final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmTimer)

public:
    // Asks a Yes/No question; true for Yes.
    using ConfirmFunction = std::function<bool(QWidget *parent, const QString &question)>;

    TFrmTimer(Receiver &receiver, ActivityLog &log, const QString &startDir, QWidget *parent = nullptr);
    ~TFrmTimer() override;

    // Test and wiring hooks. The defaults ask with a QMessageBox and a QPrintDialog; without a
    // planner opener the Planner button says that the planner is not available.
    void setConfirm(ConfirmFunction confirm) { m_confirm = std::move(confirm); }
    void setPrinterChooser(PrinterChooser chooser) { m_choosePrinter = std::move(chooser); }
    void setPlannerOpener(std::function<void()> open) { m_openPlanner = std::move(open); }
    void setClock(const BoxClock &clock) { m_clock = clock; }

    // The list. Callers that change it directly (mail commands, guide import) call
    // listChanged() afterwards so that the grid shows it.
    TimerList &timerList() { return m_list; }
    const TimerList &timerList() const { return m_list; }
    void listChanged();
    const ChannelSettings &channelSettings() const { return m_settings; }
    const TimerFolders &folders() const { return m_folders; }

    // The row OK and Del Line act on (0 before any row was selected).
    int rememberedRow() const { return m_rememberedRow; }
    // Selects a data row as a click would (row selection fills the panel).
    void selectRow(int row);
    // Loads BVSettings.set into the chooser; false (after the message) when it is missing.
    bool loadChannelSettings();

    // Read Timer. False when the box could not be reached or no local file was there; the
    // messages have been shown then.
    bool readTimer();
    // Save + transfer without the error box: throws FileError / TransferError.
    void saveAndTransfer();
    void newItem();
    // OK: writes the panel into the remembered row.
    void changeLine();
    void deleteLine();
    void createService();
    void guideImport();
    // Prints the grid; sizes in points are scaled by scale, margins in points.
    void GridDruck(QPagedPaintDevice &printer, int margin, double scale);

    // The channel chooser shows a node of the channel settings, or "???" for none or one it
    // does not hold (a mail command's channel).
    void showChannel(std::optional<qsizetype> node);

    // A programme marked in the planner: New Item, the panel filled with its values, and OK
    // when the chooser holds its channel. Errors are shown in the error box.
    struct Programme
    {
        QString title;
        QDate day;
        QTime start;
        QTime length;
        // Tells the chooser's node of the programme's channel.
        std::function<bool(const QString &node)> isChannel;
    };
    void addProgramme(const Programme &programme);

private:
    // The buttons (each shows errors in the application's error box).
    void readTimerClicked();
    void saveAndTransferClicked();
    void deleteLineClicked();
    void printClicked();
    void createServiceClicked();
    void newItemClicked();
    void plannerClicked();
    void guideImportClicked();
    void closeClicked();
    void changeLineClicked(); // OK

    // Controls, under the names the program has always used (their object names).
    QLabel *Clock;
    QToolButton *LMDOfficeButton2;
    QToolButton *LMDOfficeButton4;
    QToolButton *LMDOfficeButton3;
    QToolButton *LMDOfficeButton5;
    QToolButton *LMDOfficeButton6;
    QToolButton *LMDOfficeButton1;
    QToolButton *LMDOfficeButton9;
    QToolButton *LMDOfficeButton7;
    QTableWidget *sg1;
    QLineEdit *edt1;
    ChannelChooser *cb1;
    QComboBox *cbMode;
    QDateEdit *cal1;
    QTimeEdit *edtStartTime;
    QTimeEdit *edtLaenge;
    QPushButton *BtnChangeLine;
    QProgressBar *ProgressBar1;
    QLabel *Label3;
    QPushButton *LMDOfficeButton8;

    void buildWindow();
    void sg1SelectCell(int row);
    void sg1Click(int row);
    void fillGridRow(int row);
    void rebuildGrid();
    bool rememberedRowIsData() const;
    TransferProgress transferProgress();
    // Logs the failure of an operation with the box and shows its cause through show (the
    // message box or the error box).
    void reportBoxFailure(const std::exception &error, void (*show)(QWidget *, const QString &));

    Receiver &m_receiver;
    ActivityLog &m_log;
    TimerFolders m_folders;
    BoxClock m_clock;
    TimerList m_list;
    ChannelSettings m_settings;
    int m_rememberedRow = 0;
    // The grid row whose values the panel shows (-1: none since the grid was rebuilt).
    int m_panelRow = -1;
    bool m_headerFixed = false;
    bool m_rebuilding = false;
    ConfirmFunction m_confirm;
    PrinterChooser m_choosePrinter;
    std::function<void()> m_openPlanner;
    QTimer *m_clockTimer;
};
