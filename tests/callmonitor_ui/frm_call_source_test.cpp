/*
 * Tests the call-source settings page TFrmCallSource against LiveSettings in both directions:
 * changing a control writes the setting at once, and loading settings updates the controls.
 * Widgets are looked up by object name, so a renamed widget in the page breaks these tests.
 */
#include "callmonitor/ui/frm_call_source.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include "settings/live_settings.h"
#include "support/named_child.h"

// The page writes what the user picks into the live settings and shows only the fields the
// chosen source uses.
TEST(FrmCallSourceTest, ControlsWriteTheSettingsAndFollowTheSource)
{
    LiveSettings settings;
    TFrmCallSource page(settings);
    // Without any settings changed, the page shows the first source in the list, which uses no
    // router address.
    EXPECT_EQ(child<QComboBox>(page, "cbCallSource")->currentText(), QStringLiteral("ISDN card / CAPI"));
    EXPECT_FALSE(child<QLineEdit>(page, "edtRouterAddress")->isEnabled());

    struct Case
    {
        int kind;
        bool address, monitorPort, capiPort;
    };
    // The combo index equals CallSourceKind. Kind 1 uses the address and monitor port. Kind 2 uses
    // the address, CAPI port and controller. Kind 0 uses none of them. Kind 0 comes last, so the
    // loop also checks that the fields are disabled again.
    const Case cases[] = {{1, true, true, false}, {2, true, false, true}, {0, false, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        child<QComboBox>(page, "cbCallSource")->setCurrentIndex(c.kind);
        EXPECT_EQ(settings.values().CallSourceKind, c.kind);
        EXPECT_EQ(child<QLineEdit>(page, "edtRouterAddress")->isEnabled(), c.address);
        EXPECT_EQ(child<QSpinBox>(page, "edtMonitorPort")->isEnabled(), c.monitorPort);
        EXPECT_EQ(child<QSpinBox>(page, "edtCapiPort")->isEnabled(), c.capiPort);
        EXPECT_EQ(child<QComboBox>(page, "cbCapiController")->isEnabled(), c.capiPort);
    }

    // Leading and trailing spaces are trimmed before the address is stored.
    child<QLineEdit>(page, "edtRouterAddress")->setText(QStringLiteral(" fritz.box "));
    child<QSpinBox>(page, "edtMonitorPort")->setValue(21012);
    // Index 0 is stored as controller 0, so the combo index is the controller number itself.
    child<QComboBox>(page, "cbCapiController")->setCurrentIndex(0);
    child<QCheckBox>(page, "chkMuteDuringCall")->setChecked(true);
    EXPECT_EQ(settings.values().RouterAddress, QStringLiteral("fritz.box"));
    EXPECT_EQ(settings.values().RouterMonitorPort, 21012);
    EXPECT_EQ(settings.values().RouterCapiController, 0);
    EXPECT_TRUE(settings.values().MuteDuringCall);
}

TEST(FrmCallSourceTest, ShowsLoadedSettings)
{
    LiveSettings settings;
    TFrmCallSource page(settings);
    ConfigSettings stored;
    stored.CallSourceKind = 2;
    stored.RouterAddress = QStringLiteral("192.168.178.1");
    stored.RouterCapiPort = 15031;
    stored.RouterCapiController = 5;
    // Loading replaces all values at once; the page must follow the change without being rebuilt.
    settings.load(stored);
    EXPECT_EQ(child<QComboBox>(page, "cbCallSource")->currentText(), QStringLiteral("Router CAPI over TCP"));
    EXPECT_EQ(child<QLineEdit>(page, "edtRouterAddress")->text(), QStringLiteral("192.168.178.1"));
    EXPECT_EQ(child<QSpinBox>(page, "edtCapiPort")->value(), 15031);
    // Controller 5 appears as combo index 5, the same mapping the write test relies on.
    EXPECT_EQ(child<QComboBox>(page, "cbCapiController")->currentIndex(), 5);
    EXPECT_TRUE(child<QSpinBox>(page, "edtCapiPort")->isEnabled());
}
