/*
 * Drives the phone book window through its named child widgets, with a real PhoneBook and
 * CallHandler, a fake box client and a file-backed vCard source. The fixture gives the window a
 * TelBookDeps whose outlook callback counts requests, so each test can tell whether an import ran.
 * Progress reaches a standalone QProgressBar the way the main window would drive it, and errors
 * are collected into a list instead of being shown. The tests cover initial state, two-way
 * settings sync, imports triggered by refresh or choice changes, the grid contents, the bar,
 * import errors and the find request sent to the box.
 */
#include "callnotify/ui/frm_tel_book.h"

#include "box/box_client.h"
#include "settings/live_settings.h"
#include "callnotify/call_handler.h"
#include "callnotify/phone_book.h"
#include "common/activity_log.h"
#include "common/error.h"
#include "outlook/vcard_outlook.h"
#include "support/named_child.h"
#include "support/test_paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include "support/qt_printers.h"
#include "support/fake_box_client.h"
#include "receiver/enigma1_receiver.h"

namespace {
class TelBookTest : public ::testing::Test
{
protected:
    // Members are built in declaration order: settings, book, the receiver and the log exist
    // before handler, and everything deps() refers to exists before window, which is declared
    // last.
    TelBookTest()
        : source([this] { return contactsFile; }), handler(settings, book, receiver, log),
          window(settings, deps())
    {
    }

    // Each callback captures the fixture, so its effects show up in the members the tests read.
    TelBookDeps deps()
    {
        TelBookDeps d;
        d.phoneBook = &book;
        d.callHandler = &handler;
        // outlookAsked counts imports; the tests expect 0 after construction and after settings
        // loads, and one more for each choice change.
        d.outlook = [this]() -> Outlook * {
            ++outlookAsked;
            return &source;
        };
        // The bar as the main window drives it.
        d.progress.start = [this](int maximum) {
            pb1.setRange(0, maximum);
            pb1.setValue(0);
            pb1.show();
        };
        d.progress.setValue = [this](int value) { pb1.setValue(value); };
        d.progress.hide = [this] { pb1.hide(); };
        d.showError = [this](QWidget *, const QString &text) { errors.append(text); };
        return d;
    }

    // Returns an empty string for a cell that has no item, so tests can read past the filled rows.
    QString cell(int row, int column) const
    {
        const QTableWidgetItem *item = child<QTableWidget>(window, "sg1")->item(row, column);
        return item ? item->text() : QString();
    }

    QString contactsFile = testpaths::fixturesDir() + QStringLiteral("/vcard/outlook21.vcf");
    VCardOutlook source;
    PhoneBook book;
    FakeBoxClient box;
    Enigma1Receiver receiver{box, nullptr, QString()};
    ActivityLog log;
    LiveSettings settings; // the defaults: every MSN, messages active
    CallHandler handler;
    QProgressBar pb1;
    QStringList errors;
    int outlookAsked = 0;
    TFrmTelBook window;
};
} // namespace

TEST_F(TelBookTest, StartsEmptyWithTheDefaultChoices)
{
    EXPECT_EQ(window.objectName(), QStringLiteral("FrmTelBook"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("++ Outlook Telefonbook ++"));
    EXPECT_EQ(child<QComboBox>(window, "CBTelName")->count(), 65);
    EXPECT_EQ(child<QComboBox>(window, "CbTelNumber")->count(), 9);
    EXPECT_EQ(child<QComboBox>(window, "CBTelName")->currentText(), QStringLiteral("Business2TelephoneNumber "));
    EXPECT_EQ(child<QComboBox>(window, "CbTelNumber")->currentText(), QStringLiteral("BusinessFaxNumber "));
    EXPECT_FALSE(child<QComboBox>(window, "CBTelName")->isEditable());
    EXPECT_FALSE(child<QCheckBox>(window, "chkMatchNotations")->isChecked());
    EXPECT_EQ(child<QTableWidget>(window, "sg1")->columnCount(), 4);
    EXPECT_EQ(child<QTableWidget>(window, "sg1")->rowCount(), 2);
    EXPECT_EQ(child<QTableWidget>(window, "sg1")->columnWidth(1), 240);
    EXPECT_EQ(child<QTableWidget>(window, "sg1")->palette().color(QPalette::Base), QColor(255, 255, 164));
    EXPECT_EQ(outlookAsked, 0);
}

// Loading settings updates the widgets and the book's matching without importing. An unknown name
// index leaves the combo with no selection, and the settings then hold -1, the value the window
// shows. Clicking the check box writes MatchNotations back and switches the matching.
TEST_F(TelBookTest, SettingsLoadWithoutImportAndTheChoicesWriteBack)
{
    ConfigSettings file;
    file.CBTelName = 28;
    file.CBTelNumber = 6;
    file.MatchNotations = true;
    settings.load(file);
    EXPECT_EQ(outlookAsked, 0);
    EXPECT_EQ(child<QComboBox>(window, "CBTelName")->currentText(), QStringLiteral("FullName "));
    EXPECT_EQ(child<QComboBox>(window, "CbTelNumber")->currentText(), QStringLiteral("HomeTelephoneNumber "));
    EXPECT_TRUE(child<QCheckBox>(window, "chkMatchNotations")->isChecked());
    EXPECT_EQ(book.matching(), NumberMatching::AnyNotation);
    EXPECT_EQ(settings.values(), file);

    file.CBTelName = 99; // no such item: no selection, the import then reads FirstName
    file.MatchNotations = false;
    settings.load(file);
    EXPECT_EQ(outlookAsked, 0);
    EXPECT_EQ(child<QComboBox>(window, "CBTelName")->currentIndex(), -1);
    EXPECT_EQ(settings.values().CBTelName, -1) << "what the window shows is kept";
    EXPECT_FALSE(child<QCheckBox>(window, "chkMatchNotations")->isChecked());
    EXPECT_EQ(book.matching(), NumberMatching::Exact);

    QTest::mouseClick(child<QCheckBox>(window, "chkMatchNotations"), Qt::LeftButton);
    EXPECT_TRUE(settings.values().MatchNotations);
    EXPECT_EQ(book.matching(), NumberMatching::AnyNotation);
    EXPECT_EQ(outlookAsked, 0);
}

// The configured values may change while the window is open (another window, a test dialog):
// the window shows them, the number matching follows, and a changed choice imports again.
TEST_F(TelBookTest, FollowsSettingsChangedElsewhere)
{
    // Only the book's matching follows the check box; no import runs.
    settings.set(&ConfigSettings::MatchNotations, true);
    EXPECT_TRUE(child<QCheckBox>(window, "chkMatchNotations")->isChecked());
    EXPECT_EQ(book.matching(), NumberMatching::AnyNotation);
    settings.set(&ConfigSettings::MatchNotations, false);
    EXPECT_EQ(book.matching(), NumberMatching::Exact);
    EXPECT_EQ(outlookAsked, 0);

    // Both choices change in one update, and the test expects a single import, not one per combo.
    settings.update([](ConfigSettings &s) {
        s.CBTelName = 28;  // FullName
        s.CBTelNumber = 2; // BusinessTelephoneNumber
    });
    EXPECT_EQ(child<QComboBox>(window, "CBTelName")->currentText(), QStringLiteral("FullName "));
    EXPECT_EQ(child<QComboBox>(window, "CbTelNumber")->currentIndex(), 2);
    EXPECT_EQ(outlookAsked, 1) << "both choices, one import";
    ASSERT_EQ(child<QTableWidget>(window, "sg1")->rowCount(), 4);
    EXPECT_EQ(child<QTableWidget>(window, "sg1")->horizontalHeaderItem(1)->text(), QStringLiteral("FullName "));
    EXPECT_EQ(cell(0, 2), QStringLiteral("0301234567"));

    // A setting unrelated to the phone book must not start an import.
    settings.set(&ConfigSettings::EdtMsn, QStringLiteral("42"));
    EXPECT_EQ(outlookAsked, 1) << "other values import nothing";
}

TEST_F(TelBookTest, RefreshFillsTheGridAndHidesTheProgressBar)
{
    ConfigSettings file;
    file.CBTelName = 28;
    file.CBTelNumber = 6;
    settings.load(file);
    // The bar is shown before the refresh, so its hidden state afterwards comes from the import's
    // hide call, with maximum and value both at 4.
    pb1.show();
    QTest::mouseClick(child<QPushButton>(window, "BtnRefresh"), Qt::LeftButton);

    EXPECT_TRUE(errors.isEmpty());
    ASSERT_EQ(child<QTableWidget>(window, "sg1")->rowCount(), 4);
    EXPECT_EQ(child<QTableWidget>(window, "sg1")->horizontalHeaderItem(1)->text(), QStringLiteral("FullName "));
    EXPECT_EQ(child<QTableWidget>(window, "sg1")->horizontalHeaderItem(3)->text(), QStringLiteral("e@Mail"));
    EXPECT_FALSE(child<QTableWidget>(window, "sg1")->horizontalHeader()->isHidden());
    EXPECT_EQ(cell(0, 0), QStringLiteral("1"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("B\u00e4ckerei Gro\u00df"));
    EXPECT_EQ(cell(2, 2), QStringLiteral("030 7654321"));
    EXPECT_EQ(cell(3, 3), QStringLiteral("Paul Lehmann"));
    EXPECT_FALSE(pb1.isVisible());
    EXPECT_EQ(pb1.maximum(), 4);
    EXPECT_EQ(pb1.value(), 4);
}

// Every combo change writes its index to the settings and imports once; index 46 turns header 1
// into "LastName " and fills the name cells from that property.
TEST_F(TelBookTest, ChangingAChoiceImportsAgain)
{
    child<QComboBox>(window, "CbTelNumber")->setCurrentIndex(2); // BusinessTelephoneNumber
    EXPECT_EQ(outlookAsked, 1);
    EXPECT_EQ(settings.values().CBTelNumber, 2);
    ASSERT_EQ(child<QTableWidget>(window, "sg1")->rowCount(), 4);
    EXPECT_EQ(cell(0, 2), QStringLiteral("0301234567"));
    child<QComboBox>(window, "CBTelName")->setCurrentIndex(46); // LastName
    EXPECT_EQ(outlookAsked, 2);
    EXPECT_EQ(settings.values().CBTelName, 46);
    EXPECT_EQ(child<QTableWidget>(window, "sg1")->horizontalHeaderItem(1)->text(), QStringLiteral("LastName "));
    EXPECT_EQ(cell(1, 1), QStringLiteral("M\u00fcller"));
}

// An empty file yields no rows; since hide never comes, the bar stays visible at value 0.
TEST_F(TelBookTest, EmptyFolderLeavesOnlyTheHeaderAndTheBarShowing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    contactsFile = dir.filePath(QStringLiteral("leer.vcf"));
    QFile file(contactsFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    window.show();
    child<QPushButton>(window, "BtnRefresh")->click();
    EXPECT_EQ(child<QTableWidget>(window, "sg1")->rowCount(), 0);
    EXPECT_FALSE(pb1.isHidden());
    EXPECT_EQ(pb1.value(), 0);
}

// Through the button, a failed import reaches showError once, with a text naming the file, and the
// grid keeps its 4 rows. Called directly, ReadTelefonnumber throws FileError, so the button path
// must catch it.
TEST_F(TelBookTest, ImportErrorsGoToTheErrorBox)
{
    child<QPushButton>(window, "BtnRefresh")->click();
    ASSERT_EQ(child<QTableWidget>(window, "sg1")->rowCount(), 4);
    contactsFile = testpaths::fixturesDir() + QStringLiteral("/vcard/fehlt.vcf");
    child<QPushButton>(window, "BtnRefresh")->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("fehlt.vcf"))) << errors.first().toStdString();
    EXPECT_EQ(child<QTableWidget>(window, "sg1")->rowCount(), 4); // the file was not read: the grid keeps its rows
    EXPECT_THROW(window.ReadTelefonnumber(), FileError);
}

// With business number and full name chosen, find sends one request whose body carries the number
// and the name with the umlaut and ß spelled out in ASCII and blanks percent-encoded.
TEST_F(TelBookTest, FindAnnouncesAndShowsAFailedRequest)
{
    child<QComboBox>(window, "CbTelNumber")->setCurrentIndex(2); // BusinessTelephoneNumber
    child<QComboBox>(window, "CBTelName")->setCurrentIndex(28);  // FullName
    child<QLineEdit>(window, "EdtFindNumber")->setText(QStringLiteral("0301234567"));
    QTest::mouseClick(child<QPushButton>(window, "BtnFind"), Qt::LeftButton);
    ASSERT_EQ(box.requests.size(), 1);
    EXPECT_TRUE(box.requests.first().endsWith("body=Anrufer:%200301234567%20:%20Baeckerei%20Gross"))
        << box.requests.first().toStdString();
    EXPECT_TRUE(errors.isEmpty());

    // An unreachable box produces exactly one message through showError instead of an exception.
    box.reachable = false;
    QTest::mouseClick(child<QPushButton>(window, "BtnFind"), Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), QStringLiteral("Die Box 192.0.2.1 antwortet nicht."));
}
