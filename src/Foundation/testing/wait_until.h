#pragma once
// For tests that wait on other processes (a desktop target, a stand-in): keeps the main loop
// turning until `done()` or `timeout` of real time has passed, and answers `done()`.

#include "Foundation/testing/run.h"

#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <functional>

namespace fdn::testing {

// The due sleepers of `clock`, when given, wake on the way.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout, FakeClock* clock = nullptr)
{
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        runUntilIdle(clock);
        QThread::msleep(5);
    }
    return done();
}

} // namespace fdn::testing
