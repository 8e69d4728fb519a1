#pragma once
// Running a benchmark's main loop for a while without spinning: processEvents with a time limit
// drops WaitForMoreEvents and spins, taking a core from the threads measured beside it.

#include <QEventLoop>
#include <QTimer>

namespace vv::bench {

// Runs the event loop for `ms` milliseconds, asleep while there is nothing to do.
inline void runEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace vv::bench
