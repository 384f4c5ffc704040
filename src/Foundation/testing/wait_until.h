#pragma once
// For tests that wait on other processes (a desktop target, a stand-in): keeps the main loop
// turning until `done()` or `timeout` of real time has passed, and answers `done()`.

#include "Foundation/testing/run.h"

#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <functional>

namespace fdn::testing {

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        runUntilIdle();
        QThread::msleep(5);
    }
    return done();
}

} // namespace fdn::testing
