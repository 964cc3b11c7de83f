/*
 * Lets a test drive CallSource by hand: report sets the state, ring emits an IncomingCall built
 * from its arguments, and answer and end emit the connect and end signals for an id.
 */
#pragma once

#include "callnotify/call_source.h"

// A call source driven by the test.
class FakeCallSource : public CallSource
{
public:
    void report(State state) { setState(state); }
    void ring(int id, const QString &calling, const QString &called)
    {
        IncomingCall call;
        call.id = id;
        call.callingNumber = calling;
        call.calledNumber = called;
        emit incomingCall(call);
    }
    void answer(int id) { emit callConnected(id); }
    void end(int id) { emit callEnded(id); }
};
