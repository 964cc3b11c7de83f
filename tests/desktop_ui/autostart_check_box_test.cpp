// The configuration dialog's autostart check box: toggling writes and removes the entry, showing
// the dialog shows the entry's real state, and a failed write leaves the box unchecked.

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include "widgets/error_box.h"
#include "desktop/ui/autostart_check_box.h"

namespace {

const QByteArray EntryText = "[Desktop Entry]\nType=Application\nName=Boxvisor\nExec=boxvisor\n";

// A dialog shaped like the configuration dialog's bottom row: a stretch and the Close button.
struct ConfigLikeDialog
{
    ConfigLikeDialog()
    {
        auto *main = new QVBoxLayout(&dialog);
        row = new QHBoxLayout;
        row->addStretch();
        close = new QPushButton(QStringLiteral("&Close"), &dialog);
        row->addWidget(close);
        main->addLayout(row);
    }
    QDialog dialog;
    QHBoxLayout *row;
    QPushButton *close;
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

TEST(AutostartCheckBoxTest, TogglingWritesAndRemovesTheEntry)
{
    QTemporaryDir dir;
    const QString entry = dir.filePath(QStringLiteral("autostart/org.boxvisor.Boxvisor.desktop"));
    ConfigLikeDialog d;
    QCheckBox *box = addAutostartCheckBox(d.close, entry, [] { return EntryText; });
    EXPECT_EQ(d.row->indexOf(box), 0) << "first in the Close button's row";
    EXPECT_FALSE(box->isChecked());

    box->click();
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), EntryText);
    file.close();

    box->click();
    EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST(AutostartCheckBoxTest, ShowingTheDialogShowsWhetherTheEntryIsThere)
{
    QTemporaryDir dir;
    const QString entry = dir.filePath(QStringLiteral("org.boxvisor.Boxvisor.desktop"));
    ConfigLikeDialog d;
    QCheckBox *box = addAutostartCheckBox(d.close, entry, [] { return EntryText; });

    ASSERT_TRUE(writeFile(entry, EntryText)); // made elsewhere, e.g. by a second copy of the dialog
    d.dialog.show();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(QFileInfo::exists(entry)) << "showing changes nothing on disk";
    d.dialog.hide();

    ASSERT_TRUE(writeFile(entry, EntryText + "Hidden=true\n")); // switched off in the session's settings
    d.dialog.show();
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(QFileInfo::exists(entry));
}

TEST(AutostartCheckBoxTest, FailedWriteIsShownAndTheBoxStaysUnchecked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("file")), "x"));
    const QString entry = dir.filePath(QStringLiteral("file/autostart/org.boxvisor.Boxvisor.desktop"));
    QStringList shown;
    ScopedMessagePresenter presenter(
        [&shown](QWidget *, MessageKind, const QString &text) { shown << text; });
    ConfigLikeDialog d;
    QCheckBox *box = addAutostartCheckBox(d.close, entry, [] { return EntryText; });

    box->click();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains(entry)) << shown.first().toStdString();
    EXPECT_FALSE(box->isChecked());
}

} // namespace
