#pragma once

#include <QtCore/qtestsupport_core.h>

#include <functional>

// Runs the event loop until done() holds; false when timeoutMs passed first. Between passes the
// thread sleeps (at most 10 ms), so the wait never spins a core that the peers it waits for need.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}
