#pragma once

// Choosing a printer. Qt's print support and its dialog live in the module boxvisor_print, loaded
// at the first print, so that the program starts without them; the windows paint on the device
// they get back.

#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

struct PrintJob
{
    // The dialog's title; empty: the dialog's own.
    QString title;
    // The job's name (a PDF file's title).
    QString docName;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    // At the printer's own resolution rather than the screen's.
    bool highResolution = false;
};

// Asks the user for a printer (or a PDF file) set up for job; nullptr when the user cancels.
using PrinterChooser =
    std::function<std::unique_ptr<QPagedPaintDevice>(QWidget *parent, const PrintJob &job)>;

// The print dialog. Throws BoxvisorError when the print module cannot be loaded.
std::unique_ptr<QPagedPaintDevice> choosePrinterWithDialog(QWidget *parent, const PrintJob &job);
