// Helpers the AccessibilityKit tests share: awaiting a spawned task, taking a stream's values,
// and pumping the main thread.
#pragma once

#include "Foundation/stream.h"
#include "Foundation/task.h"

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

// Up to `count` values, fewer when the stream ends first.
template<typename T>
QCoro::Task<std::vector<T>> take(fdn::AsyncStream<T>& stream, int count)
{
    std::vector<T> values;
    for (int i = 0; i < count; ++i) {
        const std::optional<T> value = co_await stream.next();
        if (!value)
            break;
        values.push_back(*value);
    }
    co_return values;
}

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
