#pragma once

// The planner window: one day of the pay-TV guide files (or of an XMLTV guide) in a day
// planner, one column per channel. "Read" fills it from the two guide files of the chosen
// month in the start folder's "BoxPlanner" folder; a double-click hands the programme to the
// timer window as a new timer. The window does not own the timer window; it is passed in.

#include <QDate>
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

#include "planner/planner_programme.h"
#include "planner/xmltv_reader.h"
#include "widgets/printer_choice.h"

class DayPlanner;
class LinkLabel;
class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QProgressBar;
class QToolButton;
class TFrmTimer;

class TFrmPlanner final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmPlanner)

public:
    // Asks for a text (caption, prompt); nullopt when the user cancels.
    using TextAsker = std::function<std::optional<QString>(QWidget *parent, const QString &caption,
                                                           const QString &prompt)>;
    // Lets the user pick an XMLTV file; empty when the user cancels.
    using FileChooser = std::function<QString(QWidget *parent)>;

    TFrmPlanner(const QString &startDir, TFrmTimer &timer, QWidget *parent = nullptr);
    ~TFrmPlanner() override;

    // Test hooks; the defaults ask with an input box, the print dialog and a file dialog.
    void setTextAsker(TextAsker ask) { m_askText = std::move(ask); }
    void setPrinterChooser(PrinterChooser choose) { m_choosePrinter = std::move(choose); }
    void setFileChooser(FileChooser choose) { m_chooseFile = std::move(choose); }
    // The zone XMLTV times are shown in (the system's by default).
    void setTimeZone(const QTimeZone &zone);

    QString guideFolder() const;
    // The programmes shown, index for index with the planner's items.
    const QList<PlannerProgramme> &programmes() const { return m_programmes; }
    // The channel name a double-click on an item of this column hands to the timer window.
    QString timerChannel(int position) const;

    // Opens an XMLTV guide and shows the chosen day of it; false when nothing could be shown
    // (the user has been told why). Changing the date then shows another day of the same file.
    bool openXmltv(const QString &path);

    void readGuideClicked(); // Read
    void searchClicked();    // Suche
    void printClicked();     // Print
    void htmlClicked();      // ...Html
    void closeClicked();     // close
    void btnXmltvClick();    // XMLTV guide
    void LMDRadioGroup1Change();
    void PosGapClick();
    void CheckBox11Click();
    void RepeatSideClick();
    void DayPlannerItemDblClick(int index);

private:
    QDateEdit *cdr;
    QToolButton *LMDOfficeButton1;
    QToolButton *LMDOfficeButton2;
    QToolButton *LMDOfficeButton3;
    QToolButton *LMDOfficeButton4;
    QToolButton *LMDOfficeButton5;
    QToolButton *btnXmltv;
    LinkLabel *LMDSimpleLabel4;
    QGroupBox *LMDRadioGroup1;
    QButtonGroup *unitButtons;
    QProgressBar *PB1;
    QCheckBox *PosGap;
    QCheckBox *CheckBox11;
    QCheckBox *RepeatSide;
    DayPlanner *DayPlanner1;

    enum class Source
    {
        None,
        GuideFiles,
        Xmltv
    };

    void buildWindow();
    void readGuides();
    void showProgrammes(const QList<PlannerColumn> &columns, const QList<PlannerProgramme> &programmes);
    void showXmltvDay();
    void search();

    QString m_startDir;
    TFrmTimer &m_timer;
    TextAsker m_askText;
    PrinterChooser m_choosePrinter;
    FileChooser m_chooseFile;
    QTimeZone m_zone;

    Source m_source = Source::None;
    QDate m_shownDate;
    QList<PlannerColumn> m_columns;
    QList<PlannerProgramme> m_programmes;
    XmltvGuide m_xmltv;
    QList<XmltvColumn> m_xmltvColumns;
};
