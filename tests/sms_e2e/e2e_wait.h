#pragma once

#include <functional>

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

// Runs the event loop until done() holds; false when timeoutMs passed first. It sleeps until an
// event comes (QCoreApplication::processEvents would drop WaitForMoreEvents and spin a core,
// taking it from the exchange and the CAPI threads the test waits for).
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // wakes the wait now and then to look at the clock
    tick.start(20);
    QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
