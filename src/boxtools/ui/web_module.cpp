#include "boxtools/ui/box_web_view.h"

#include "common/module_loader.h"

std::unique_ptr<BoxWebView> makeWebEngineView(QWidget *parent, const WebViewOptions &options)
{
    static const char ModuleName[] = "libboxvisor_web.so";
#ifdef BOXVISOR_WEB_MODULE
    const char *built = BOXVISOR_WEB_MODULE;
#else
    const char *built = nullptr;
#endif
    // Loaded once; a failure is thrown again at every use, so the user sees why each time.
    static void *handle = nullptr;
    if (!handle)
        handle = loadModule(ModuleName, built, QStringLiteral("den Browser"));
    using Make = BoxWebView *(*)(QWidget *, const WebViewOptions *);
    return std::unique_ptr<BoxWebView>(reinterpret_cast<Make>(moduleEntry(handle, ModuleName, "boxvisorMakeWebView"))(parent, &options));
}
