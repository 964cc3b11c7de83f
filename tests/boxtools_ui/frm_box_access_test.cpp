#include "boxtools/ui/frm_box_access.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "settings/live_settings.h"
#include "settings/settings_file.h"
#include "app/ui/frm_config.h"

// The page sits behind a button beside the box address; its values are settings of their own,
// and a password typed on it goes to the keeper, never into the settings.
TEST(FrmBoxAccess, SettingsAndAPasswordThatNeverReachesThem)
{
    LiveSettings settings;
    TFrmConfig config{settings, ConfigDialogLinks{}};
    TFrmBoxAccess page(&config);
    QPushButton *open = page.addOpenButton(config.edtBoxIP);
    EXPECT_EQ(open->parentWidget(), config.edtBoxIP->parentWidget());
    EXPECT_TRUE(config.isAncestorOf(open));

    ConfigSettings defaults;
    page.loadSettings(defaults);
    EXPECT_EQ(page.user(), QString());
    EXPECT_EQ(page.firmware(), BoxFirmware::Firmware2003);

    ConfigSettings s;
    s.BoxUser = QStringLiteral("root");
    s.BoxFirmware = 1;
    page.loadSettings(s);
    EXPECT_EQ(page.user(), QStringLiteral("root"));
    EXPECT_EQ(page.firmware(), BoxFirmware::Firmware2004);

    QStringList passwords;
    page.OnPassword = [&passwords](const QString &password) { passwords.append(password); };
    QTimer::singleShot(0, &page, [&page] {
        page.edtBoxPassword->setText(QStringLiteral("dreambox"));
        page.cbBoxFirmware->setCurrentIndex(0);
        page.btnClose->click();
    });
    open->click(); // the page, modal, until Close
    EXPECT_EQ(passwords, QStringList{QStringLiteral("dreambox")});
    EXPECT_TRUE(page.edtBoxPassword->text().isEmpty());

    ConfigSettings stored;
    page.storeSettings(stored);
    EXPECT_EQ(stored.BoxUser, QStringLiteral("root"));
    EXPECT_EQ(stored.BoxFirmware, 0);
    // Closing without typing one gives no password.
    QTimer::singleShot(0, &page, [&page] { page.btnClose->click(); });
    open->click();
    EXPECT_EQ(passwords.size(), 1);
}
