#pragma once
// Runs `work` on a thread of its own, as the engine's callers do (its reads refuse the main
// thread), while the main thread keeps its event loop turning.

#include <QCoreApplication>

#include <chrono>
#include <future>
#include <thread>

namespace oracle_core::testing {

template<typename F>
auto offMain(F work) -> decltype(work())
{
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    std::thread worker(std::move(task));
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    worker.join();
    return result.get();
}

} // namespace oracle_core::testing
