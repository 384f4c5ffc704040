#pragma once
// Helpers shared by the benchmarks.
#include "Foundation/executor.h"
#include "Foundation/log.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <benchmark/benchmark.h>

#include <chrono>

namespace bench {

// Accepts every line at info and above and throws it away, so the mirror's formatting is
// measured without a file behind it.
class DiscardingHandler final : public fdn::LogHandler
{
public:
    DiscardingHandler() : fdn::LogHandler(fdn::LogLevel::info) {}
    void log(fdn::LogLevel, const QString& message, const fdn::LogMetadata&, const QString&, const char*, const char*,
             int) override
    {
        benchmark::DoNotOptimize(message.size());
    }
};

// Installs the discarding handler for every logger of the process, once.
inline void bootstrapDiscardingLogs()
{
    static const bool done = fdn::LoggingSystem::bootstrap(
        [](const QString&) { return std::make_unique<DiscardingHandler>(); });
    (void)done;
}

// Runs `task()` on `thread` and waits for it here.
template<typename F>
void runOn(fdn::EventLoopThread& thread, F task)
{
    fdn::OneShot<bool> done;
    fdn::spawn(thread.executor(), [task = std::move(task), done]() mutable -> QCoro::Task<void> {
        co_await task();
        done.resolve(true);
    });
    done.waitBlocking(std::chrono::minutes(5));
}

// Runs `task` to its end on this thread's event loop; returns its value or rethrows.
template<typename R>
R runSync(QCoro::Task<R> task)
{
    std::optional<fdn::detail::Stored<R>> result;
    std::exception_ptr failure;
    bool done = false;
    auto capture = [&](QCoro::Task<R> t) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<R>) {
                co_await std::move(t);
                result.emplace();
            } else {
                result.emplace(co_await std::move(t));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    capture(std::move(task));
    auto* dispatcher = QThread::currentThread()->eventDispatcher();
    while (!done)
        dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<R>)
        return std::move(*result);
}

} // namespace bench
