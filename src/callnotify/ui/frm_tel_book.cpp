/*
 * A dialog that shows the phone book's imported rows in the grid sg1 and lets the user pick which
 * contact properties become name and number, refresh the import, and search a number. The name and
 * number choices and the matching option are bound to the live settings. followSettings compares
 * them with m_choice and, on a change, runs refreshClicked, which goes through ReadTelefonnumber
 * into PhoneBook's import and then showRows. m_loading keeps a settings load from importing. The
 * import runs only once the load has finished and the new choice is recorded.
 */
#include "callnotify/ui/frm_tel_book.h"

#include "settings/live_settings.h"
#include "callnotify/call_handler.h"
#include "callnotify/phone_book.h"
#include "common/error.h"
#include "outlook/outlook_interface.h"
#include "widgets/settings_binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

namespace {
// Used as the Base colour of sg1's palette, so the cell background takes this colour.
const QColor gridColour(255, 255, 164);
// Indexed by the column loop below; the four entries match sg1's four columns and the four cells
// showRows writes per row.
const int columnWidths[] = {64, 240, 232, 179};
} // namespace

TFrmTelBook::TFrmTelBook(LiveSettings &settings, TelBookDeps deps, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("FrmTelBook"));
    setWindowTitle(QStringLiteral("++ Outlook Telefonbook ++"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(752, 555);

    auto *select = new QGroupBox(QStringLiteral("Select Items"), this);
    CBTelName = new QComboBox(select);
    CBTelName->setObjectName(QStringLiteral("CBTelName"));
    // The combo index is what the settings bind to, and it is passed on to the import together
    // with the name combo's text.
    CBTelName->addItems(PhoneBook::nameItems());
    CbTelNumber = new QComboBox(select);
    CbTelNumber->setObjectName(QStringLiteral("CbTelNumber"));
    CbTelNumber->addItems(PhoneBook::numberItems());
    chkMatchNotations = new QCheckBox(
        QStringLiteral("Auch andere Schreibweisen der Nummer erkennen (+49 30 1234567, 030/1234567, ...)"),
        select);
    chkMatchNotations->setObjectName(QStringLiteral("chkMatchNotations"));
    auto *selectLayout = new QGridLayout(select);
    selectLayout->addWidget(new QLabel(QStringLiteral("TV Anrufanzeige :"), select), 0, 0);
    selectLayout->addWidget(CBTelName, 0, 1);
    selectLayout->addWidget(new QLabel(QStringLiteral("Nummer :"), select), 1, 0);
    selectLayout->addWidget(CbTelNumber, 1, 1);
    selectLayout->addWidget(new QLabel(QStringLiteral("e-mail - Filter Name :"), select), 2, 0);
    selectLayout->addWidget(chkMatchNotations, 3, 0, 1, 2);
    selectLayout->setColumnStretch(1, 1);

    // Two empty rows and four columns: the same shape showRows restores while nothing is imported.
    sg1 = new QTableWidget(2, 4, this);
    sg1->setObjectName(QStringLiteral("sg1"));
    sg1->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows are read-only and selected whole, one at a time.
    sg1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sg1->verticalHeader()->hide();
    sg1->horizontalHeader()->hide();
    QPalette palette = sg1->palette();
    palette.setColor(QPalette::Base, gridColour);
    sg1->setPalette(palette);
    for (int column = 0; column < 4; ++column)
        sg1->setColumnWidth(column, columnWidths[column]);

    auto *bottom = new QWidget(this);
    BtnRefresh = new QPushButton(QStringLiteral("Refresh"), bottom);
    BtnRefresh->setObjectName(QStringLiteral("BtnRefresh"));
    BtnFind = new QPushButton(QStringLiteral("Find"), bottom);
    BtnFind->setObjectName(QStringLiteral("BtnFind"));
    BtnClose = new QPushButton(QStringLiteral("Close"), bottom);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    EdtFindNumber = new QLineEdit(bottom);
    EdtFindNumber->setObjectName(QStringLiteral("EdtFindNumber"));
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->addWidget(BtnRefresh);
    bottomLayout->addWidget(BtnFind);
    bottomLayout->addWidget(new QLabel(QStringLiteral("Number :"), bottom));
    bottomLayout->addWidget(EdtFindNumber);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(BtnClose);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(select);
    layout->addWidget(sg1, 1);
    layout->addWidget(bottom);

    // Fills the grid from whatever the phone book already holds, or with two empty rows, before
    // any import is started here.
    showRows();

    connect(BtnRefresh, &QPushButton::clicked, this, &TFrmTelBook::refreshClicked);
    connect(BtnFind, &QPushButton::clicked, this, &TFrmTelBook::findClicked);
    connect(BtnClose, &QPushButton::clicked, this, &TFrmTelBook::closeClicked);

    // Loading the settings file shows the choices without importing: the start-up imports once
    // everything is loaded. An index outside a list leaves no selection (the import then reads
    // the fallback), and that is what is kept.
    connect(&m_settings, &LiveSettings::loaded, this, [this] { m_loading = true; });
    bindSetting(CBTelName, m_settings, &ConfigSettings::CBTelName);
    bindSetting(CbTelNumber, m_settings, &ConfigSettings::CBTelNumber);
    bindSetting(chkMatchNotations, m_settings, &ConfigSettings::MatchNotations);
    connect(&m_settings, &LiveSettings::loaded, this, [this] {
        m_loading = false;
        // The loaded choice is recorded before followSettings runs, so the comparison there finds
        // no change and a load alone never imports; only the matching mode is applied.
        m_choice = choice();
        followSettings();
    });
    connect(&m_settings, &LiveSettings::changed, this, &TFrmTelBook::followSettings);
    // Records the choice at construction for the same reason, so opening the dialog does not
    // import.
    m_choice = choice();
    followSettings();
}

std::pair<int, int> TFrmTelBook::choice() const
{
    // Read from the settings rather than the combos, so it reflects the bound values even while
    // the widgets are being updated.
    return {m_settings.values().CBTelName, m_settings.values().CBTelNumber};
}

void TFrmTelBook::followSettings()
{
    // Between the two loaded handlers nothing is applied; the second handler calls this again once
    // the load is complete.
    if (m_loading)
        return;
    if (m_deps.phoneBook)
        m_deps.phoneBook->setMatching(m_settings.values().MatchNotations ? NumberMatching::AnyNotation
                                                                         : NumberMatching::Exact);
    // For example, name index 0 to 2 with number 1 unchanged: (0,1) differs from (2,1), so the new
    // pair is stored first and one import follows.
    if (choice() != m_choice) {
        m_choice = choice();
        refreshClicked();
    }
}

TFrmTelBook::~TFrmTelBook() = default;

void TFrmTelBook::reportError(const QString &text)
{
    if (m_deps.showError)
        m_deps.showError(this, text);
    else
        QMessageBox::critical(this, windowTitle(), text);
}

void TFrmTelBook::ReadTelefonnumber()
{
    // The source is asked for on each import, so a changed configuration is picked up without
    // rebuilding the dialog.
    Outlook *outlook = m_deps.outlook ? m_deps.outlook() : nullptr;
    // Throws instead of reporting, so start-up can end its sequence; refreshClicked turns the
    // error into a message box.
    if (!outlook || !m_deps.phoneBook)
        throw BoxvisorError(QStringLiteral("Es ist keine Kontaktdatei eingerichtet."));
    try {
        m_deps.phoneBook->ReadTelefonnumber(*outlook, CBTelName->currentIndex(), CBTelName->currentText(),
                                            CbTelNumber->currentIndex(), m_deps.progress);
    } catch (...) {
        showRows();
        throw;
    }
    showRows();
}

void TFrmTelBook::refreshClicked()
{
    try {
        ReadTelefonnumber();
    } catch (const std::exception &error) {
        // The exception text is taken as UTF-8.
        reportError(QString::fromUtf8(error.what()));
    }
}

void TFrmTelBook::findClicked()
{
    if (!m_deps.callHandler)
        return;
    try {
        m_deps.callHandler->SucheNummer(EdtFindNumber->text());
    } catch (const std::exception &error) {
        reportError(QString::fromUtf8(error.what()));
    }
}

void TFrmTelBook::closeClicked()
{
    close();
}

void TFrmTelBook::setFindNumber(const QString &number)
{
    EdtFindNumber->setText(number);
}

void TFrmTelBook::showRows()
{
    // clearContents drops the items but keeps the row count, which each branch below then sets
    // itself.
    sg1->clearContents();
    if (!m_deps.phoneBook || !m_deps.phoneBook->isImported()) {
        // Before the first import (or after one that failed midway): two empty rows.
        sg1->setRowCount(2);
        sg1->horizontalHeader()->hide();
        return;
    }
    const QList<PhoneBookRow> &rows = m_deps.phoneBook->rows();
    sg1->setHorizontalHeaderLabels(m_deps.phoneBook->headers());
    sg1->horizontalHeader()->show();
    sg1->setRowCount(static_cast<int>(rows.size()));
    // The dialog's button brush gives the index column the look of a fixed header column.
    const QBrush fixedBrush = palette().button();
    for (int r = 0; r < rows.size(); ++r) {
        const PhoneBookRow &row = rows[r];
        // The cell order must match the column order of columnWidths.
        const QString cells[] = {row.index, row.name, row.number, row.fullName};
        for (int column = 0; column < 4; ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            if (column == 0)
                item->setBackground(fixedBrush); // the index column stays fixed
            sg1->setItem(r, column, item);
        }
    }
}
