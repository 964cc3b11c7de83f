// The entry points of the loadable module boxvisor_callmonitor; router_module.cpp looks them up.

#include "callmonitor/router_call_source.h"

extern "C" {

__attribute__((visibility("default"))) CallSource *boxvisorMakeRouterCallSource()
{
    return new RouterCallSource();
}

__attribute__((visibility("default"))) void boxvisorStartRouterCallSource(CallSource *source, const QString *host,
                                                                          quint16 port)
{
    static_cast<RouterCallSource *>(source)->start(*host, port);
}
}
