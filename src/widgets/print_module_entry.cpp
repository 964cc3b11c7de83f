// The print dialog over Qt's print support, built as a module of its own (boxvisor_print) that
// the program loads at the first print (widgets/printer_choice.cpp).

#include <QPrintDialog>
#include <QPrinter>

#include <memory>

#include "widgets/printer_choice.h"

extern "C" __attribute__((visibility("default"))) QPagedPaintDevice *
boxvisorChoosePrinter(QWidget *parent, const PrintJob *job)
{
    auto printer = std::make_unique<QPrinter>(job->highResolution ? QPrinter::HighResolution
                                                                  : QPrinter::ScreenResolution);
    printer->setDocName(job->docName);
    printer->setPageOrientation(job->orientation);
    QPrintDialog dialog(printer.get(), parent);
    if (!job->title.isEmpty())
        dialog.setWindowTitle(job->title);
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    return printer.release();
}
