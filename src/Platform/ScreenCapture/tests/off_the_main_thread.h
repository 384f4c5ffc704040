// A blocking call made on a thread of its own while this thread runs its events: as the
// accessibility bridge grabs and asks, and so that objects living on this thread (a fake portal,
// a window) keep answering.
#pragma once

#include <QCoreApplication>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace Platform::ScreenCapture::testing {

// What `work` gives.
template<typename Result>
Result offTheMainThread(const std::function<Result()>& work)
{
    std::optional<Result> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = work();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    return *result;
}

} // namespace Platform::ScreenCapture::testing
