/*
 * Stores a source's state, emitting stateChanged only on a real change.
 */
#include "callnotify/call_source.h"

void CallSource::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}
