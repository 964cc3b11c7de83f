#pragma once

// The call handler joined to the main window, for the program and for the window tests alike:
// the main window's call labels, balloon and Timer1 are the handler's view, incoming calls and
// Timer1's timeout go to the handler.

#include <functional>

#include "callnotify/call_handler.h"

class TFrmMain;

// setFindNumber reaches the phone book's search field (the phone book window may not exist).
void connectCallHandler(TFrmMain &main, CallHandler &handler,
                        std::function<void(const QString &)> setFindNumber = {});
