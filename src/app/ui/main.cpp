// Program entry: one running program per user, the splash, then the program's windows and the
// message loop.

#include <QDir>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include <chrono>

#include "app/ui/boxvisor_application.h"
#include "app/ui/frm_main.h"
#include "app/ui/program.h"
#include "desktop/autostart_entry.h"
#include "desktop/single_instance.h"
#include "desktop/tray_start.h"
#include "extras/ui/splash_window.h"
#include "settings/settings_file.h"
#include "widgets/error_box.h"

namespace {

// A later start of the program asked for the main window.
void bringToFront(TFrmMain &main)
{
    if (main.isTrayActive()) {
        main.TrayClick();
        return;
    }
    main.showNormal();
    main.raise();
    main.activateWindow();
}

// A start for the notification area runs the first activation's start-up at once (gateway list,
// settings, contacts) and shows only the icon; a click on it brings the window as always.
// Without a notification area the window starts minimised instead.
void startInNotificationArea(TFrmMain &main)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        main.showMinimized();
        return;
    }
    runGuarded(&main, [&main] { main.FormActivate(); });
    main.AppDeactivate();
}

} // namespace

int main(int argc, char **argv)
{
    BoxvisorApplication app(argc, argv);
    // A second start hands over to the running program and ends before it registers with CAPI.
    const bool trayStart = takeTrayStartMarker(QDir::currentPath());
    SingleInstance instance(SingleInstance::defaultFolder());
    if (!instance.claim(trayStart ? SingleInstance::Request::StayHidden : SingleInstance::Request::Show))
        return 0;
    showSplashStep(std::chrono::milliseconds(2000));

    ProgramEnvironment env;
    // An installed program keeps its settings in the user's configuration folder, even for a user
    // who could write beside it.
    env.iniPath = installedLauncher(QCoreApplication::applicationDirPath()).isEmpty()
                      ? settingsFilePath()
                      : settingsFilePathFor(QString(), QStandardPaths::writableLocation(
                                                           QStandardPaths::AppConfigLocation));
    BoxvisorProgram program(std::move(env));
    TFrmMain &FrmMain = program.mainWindow();
    instance.onShowRequest = [&FrmMain] { bringToFront(FrmMain); };

    if (trayStart)
        startInNotificationArea(FrmMain);
    else
        FrmMain.show();
    return app.exec();
}
