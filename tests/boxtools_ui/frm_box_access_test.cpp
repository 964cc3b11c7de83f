#include "boxtools/ui/frm_box_access.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "settings/live_settings.h"
#include "settings/settings_file.h"
#include "app/ui/frm_config.h"
#include "support/named_child.h"

// The page sits behind a button beside the box address; its values are settings of their own,
// and a password typed on it goes to the keeper, never into the settings.
TEST(FrmBoxAccess, SettingsAndAPasswordThatNeverReachesThem)
{
    LiveSettings settings;
    // The dialog lends its box address to the page as the program wires them.
    TFrmBoxAccess *made = nullptr;
    QPushButton *open = nullptr;
    ConfigDialogLinks links;
    links.besideBoxAddress = [&](QWidget *boxAddress) {
        made = new TFrmBoxAccess(settings, boxAddress->window());
        open = made->addOpenButton(boxAddress);
    };
    TFrmConfig config{settings, links};
    ASSERT_NE(made, nullptr);
    TFrmBoxAccess &page = *made;
    const auto *boxAddress = config.findChild<QLineEdit *>(QStringLiteral("edtBoxIP"));
    ASSERT_NE(boxAddress, nullptr);
    EXPECT_EQ(open->parentWidget(), boxAddress->parentWidget());
    EXPECT_TRUE(config.isAncestorOf(open));
    EXPECT_EQ(page.parentWidget(), &config);

    EXPECT_EQ(child<QLineEdit>(page, "edtBoxUser")->text(), QString());
    EXPECT_EQ(child<QComboBox>(page, "cbBoxFirmware")->currentIndex(), 0);

    ConfigSettings s;
    s.BoxUser = QStringLiteral("root");
    s.BoxFirmware = 1;
    settings.load(s);
    EXPECT_EQ(child<QLineEdit>(page, "edtBoxUser")->text(), QStringLiteral("root"));
    EXPECT_EQ(child<QComboBox>(page, "cbBoxFirmware")->currentIndex(), 1);

    // Blanks typed around the user are not part of it.
    child<QLineEdit>(page, "edtBoxUser")->setText(QStringLiteral(" admin "));
    EXPECT_EQ(settings.values().BoxUser, QStringLiteral("admin"));
    EXPECT_EQ(child<QLineEdit>(page, "edtBoxUser")->text(), QStringLiteral(" admin ")) << "the field keeps what was typed";
    child<QLineEdit>(page, "edtBoxUser")->setText(QStringLiteral("root"));
    // What the settings hold once the page below has closed: only the firmware changes.
    ConfigSettings expected = settings.values();
    expected.BoxFirmware = 0;

    QStringList passwords;
    page.OnPassword = [&passwords](const QString &password) { passwords.append(password); };
    QTimer::singleShot(0, &page, [&page] {
        child<QLineEdit>(page, "edtBoxPassword")->setText(QStringLiteral("dreambox"));
        child<QComboBox>(page, "cbBoxFirmware")->setCurrentIndex(0);
        child<QPushButton>(page, "btnClose")->click();
    });
    open->click(); // the page, modal, until Close
    EXPECT_EQ(passwords, QStringList{QStringLiteral("dreambox")});
    EXPECT_TRUE(child<QLineEdit>(page, "edtBoxPassword")->text().isEmpty());

    EXPECT_TRUE(settings.values() == expected) << "the password went into the settings";
    EXPECT_EQ(settings.values().BoxFirmware, 0);
    // Closing without typing one gives no password.
    QTimer::singleShot(0, &page, [&page] { child<QPushButton>(page, "btnClose")->click(); });
    open->click();
    EXPECT_EQ(passwords.size(), 1);

    // A generation the page does not know (a file edited by hand) is the first one.
    ASSERT_EQ(child<QComboBox>(page, "cbBoxFirmware")->currentIndex(), 0);
    s.BoxFirmware = 5;
    settings.load(s);
    EXPECT_EQ(child<QComboBox>(page, "cbBoxFirmware")->currentIndex(), 0);
    EXPECT_EQ(settings.values().BoxFirmware, 0);
}
