#pragma once

// The router's call monitor source lives in the module boxvisor_callmonitor, loaded when that
// source is first chosen: its socket code brings QtNetwork, which the program does not map at
// start-up. A module that cannot be loaded throws a BoxvisorError naming it.

#include <memory>

#include <QString>

class CallSource;

std::unique_ptr<CallSource> makeRouterCallSource();
// Starts (or restarts) a source made by makeRouterCallSource on the router's address and port.
void startRouterCallSource(CallSource &source, const QString &host, quint16 port);
