#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace ORV::TestSupport {

// Runs the event loop until the condition holds; false when it still does
// not after the time-out.
template <typename Condition>
bool ProcessUntil(Condition condition, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace ORV::TestSupport
