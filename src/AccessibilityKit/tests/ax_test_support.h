// Helpers the AccessibilityKit tests share: awaiting a spawned task, taking a stream's values,
// and pumping the main thread.
#pragma once

#include "Foundation/stream.h"
#include "Foundation/task.h"
#include "Foundation/testing/stream_reading.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace AccessibilityKit::testing {

template<typename T>
QCoro::Task<T> taskValue(fdn::TaskHandle<T> handle)
{
    co_return co_await handle.value();
}

using fdn::testing::take;

// Runs the main thread's jobs and events until `done` or five seconds have passed.
inline bool pumpUntil(const std::function<bool()>& done)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        fdn::mainExecutor().runPending();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace AccessibilityKit::testing
