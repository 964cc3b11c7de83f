/*
 * Loads the router call-monitor module through one shared ProgramModule and hands making and
 * starting a source to the module's exported C entry points, which are looked up by name on every
 * call.
 */
#include "callmonitor/router_module.h"

#include "callnotify/call_source.h"
#include "common/module_loader.h"

namespace {

using MakeSource = CallSource *(*)();
using StartSource = void (*)(CallSource *source, const QString *host, quint16 port);

ProgramModule &module()
{
    // A function-local static, so both functions below share one module object, made on the first
    // call.
    static ProgramModule loaded("libboxvisor_callmonitor.so", BOXVISOR_CALLMONITOR_MODULE,
                                QStringLiteral("den Anrufmonitor des Routers"));
    return loaded;
}

} // namespace

std::unique_ptr<CallSource> makeRouterCallSource()
{
    return std::unique_ptr<CallSource>(module().entry<MakeSource>("boxvisorMakeRouterCallSource")());
}

void startRouterCallSource(CallSource &source, const QString &host, quint16 port)
{
    module().entry<StartSource>("boxvisorStartRouterCallSource")(&source, &host, port);
}
