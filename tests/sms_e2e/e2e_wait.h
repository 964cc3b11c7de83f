#pragma once

#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>

// Runs the event loop until done() holds; false when timeoutMs passed first.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}
