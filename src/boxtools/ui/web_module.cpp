/*
 * Makes a BoxWebView through the boxvisorMakeWebView entry of a separately loaded library.
 */
#include "boxtools/ui/box_web_view.h"

#include "common/module_loader.h"

std::unique_ptr<BoxWebView> makeWebEngineView(QWidget *parent, const WebViewOptions &options)
{
    // Static, so it is built on the first call and shared by every later one.
    static ProgramModule module("libboxvisor_web.so", BOXVISOR_WEB_MODULE, QStringLiteral("den Browser"));
    using Make = BoxWebView *(*)(QWidget *, const WebViewOptions *);
    return std::unique_ptr<BoxWebView>(module.entry<Make>("boxvisorMakeWebView")(parent, &options));
}
