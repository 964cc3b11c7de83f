#include "widgets/printer_choice.h"

#include "common/module_loader.h"

std::unique_ptr<QPagedPaintDevice> choosePrinterWithDialog(QWidget *parent, const PrintJob &job)
{
    static ProgramModule module("libboxvisor_print.so", BOXVISOR_PRINT_MODULE, QStringLiteral("das Drucken"));
    using Choose = QPagedPaintDevice *(*)(QWidget *, const PrintJob *);
    return std::unique_ptr<QPagedPaintDevice>(module.entry<Choose>("boxvisorChoosePrinter")(parent, &job));
}
