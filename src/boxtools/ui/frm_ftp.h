#pragma once

// The recording download window: reads the box's recordings list into the grid SG1, lists the
// files of the recording picked there, shows a file's size, and downloads files into the folder
// BE1 with progress, average speed and Abort. The box work is the receiver's; this window keeps the
// Part of the state the user sees, and stays responsive during a download (Abort works, the
// progress repaints) while everything that would start another transfer or close it is off.

#include <QDialog>

#include <exception>
#include <memory>

#include "boxtools/recordings_list.h"
#include "boxtools/transfer_texts.h"

class Receiver;
class LiveSettings;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QToolButton;

class TFrmFtp final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmFtp)

public:
    // startDir: the recordings list goes to startDir/recordings/recordings.epl. The download
    // folder BE1 is the live setting of that name.
    TFrmFtp(Receiver &receiver, LiveSettings &settings, QString startDir, QWidget *parent = nullptr);
    ~TFrmFtp() override;

    void connectAndReadClicked(); // "conect + read"
    void SG1Click(int row);
    void DirectoryListBoxClick(int item);
    void DirectoryListBoxDblClick(int item);
    void transferClicked(); // "transfer"
    void abortClicked();
    void closeClicked(); // "Close"

    bool transferRunning() const { return m_busy; }
    // Bytes of the file being downloaded as last reported, and the expected size.
    qint64 expectedSize() const { return m_expectedSize; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    QPushButton *LMDOfficeButton1;
    QPushButton *LMDOfficeButton2;
    QPushButton *BtnAbort;
    QLineEdit *BE1;
    QToolButton *BE1Browse;
    QTableWidget *SG1;
    QListWidget *DirectoryListBox;
    QStatusBar *StatusBar1;
    QLabel *Panels[4];
    QProgressBar *ProgressBar1;
    QPushButton *LMDOfficeButton3;

    void finishConnection() noexcept;
    // Downloads one list item into BE1 with the progress events around it.
    void retrieveItem(const QString &item);
    void transferBegins(qint64 expected, qint64 alreadyThere);
    // Size of the part an earlier download left of name, -1 when there is none.
    qint64 partSize(const QString &name) const;
    bool transferProgress(qint64 done, qint64 total);
    // error: how the transfer ended, nullptr when it completed.
    void transferEnds(const std::exception *error);
    void setBusy(bool busy);

    LiveSettings &m_settings;
    QString m_startDir;
    Receiver &m_receiver;
    TransferMeter m_meter;
    bool m_abort = false;
    bool m_busy = false;
    qint64 m_expectedSize = 0;
    qint64 m_progressMaximum = 0;
    int m_selectedRow = 0;
};
