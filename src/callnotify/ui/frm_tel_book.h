#pragma once

// The phone book window: the imported contacts in the grid sg1, the two property choices that
// decide what is imported as name and number, the Refresh, Find and Close buttons, the search
// field, and the option to recognise other notations of a number. The choices are the live
// settings' CBTelName, CBTelNumber and MatchNotations. The rows themselves live in PhoneBook; the
// search and announcement in CallHandler.

#include <QDialog>

#include "callnotify/phone_book.h"

#include <functional>
#include <utility>

class CallHandler;
class LiveSettings;
class Outlook;
class PhoneBook;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

struct TelBookDeps
{
    PhoneBook *phoneBook = nullptr;
    // Find runs its search and announcement; without one Find does nothing.
    CallHandler *callHandler = nullptr;
    // The contacts source as configured now; nullptr counts as "not installed".
    std::function<Outlook *()> outlook;
    // Shows an import's progress (the main window's progress bar).
    ImportProgress progress;
    // The application's error box; QMessageBox::critical when unset.
    std::function<void(QWidget *, const QString &)> showError;
};

class TFrmTelBook final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmTelBook)

public:
    TFrmTelBook(LiveSettings &settings, TelBookDeps deps, QWidget *parent = nullptr);
    ~TFrmTelBook() override;

    // Imports the contacts with the current choices; throws what the import throws (start-up
    // lets the error end its sequence).
    void ReadTelefonnumber();
    // The search field's text: the number of the last call.
    void setFindNumber(const QString &number);

private:
    // Refresh and combo changes: the import, with an error shown in the error box.
    void refreshClicked();
    // Searches the search field's text and announces; an error is shown in the error box.
    void findClicked();
    void closeClicked();
    // Shows the phone book's rows in sg1 (after an import).
    void showRows();

    QComboBox *CBTelName;
    QComboBox *CbTelNumber;
    QCheckBox *chkMatchNotations;
    QTableWidget *sg1;
    QPushButton *BtnRefresh;
    QPushButton *BtnFind;
    QPushButton *BtnClose;
    QLineEdit *EdtFindNumber;

    void reportError(const QString &text);
    // A changed name or number choice imports again; the number matching follows its setting.
    void followSettings();
    std::pair<int, int> choice() const;

    LiveSettings &m_settings;
    TelBookDeps m_deps;
    std::pair<int, int> m_choice; // the name and number choice last followed
    bool m_loading = false;
};
