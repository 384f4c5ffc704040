#pragma once
// Time-outs, debouncing and coalescing on top of Clock and tasks.
#include "Foundation/clock.h"

#include <functional>
#include <memory>
#include <mutex>

namespace fdn {

// Runs `f` (f(std::stop_token) or f() -> QCoro::Task<R>) against a timer of `d`. The loser is
// cancelled and awaited before this returns: the body's result or exception, or TimeoutError.
// `outer` cancels the body as well. Continues on the caller's executor.
template<typename F>
auto withTimeout(Duration d, F f, std::stop_token outer = {}, Clock& clock = defaultClock())
    -> QCoro::Task<detail::BodyResult<F>>
{
    Executor* current = Executor::current();
    Executor& ex = current ? *current : mainExecutor();
    auto body = spawn(ex, std::move(f));
    auto timer = spawn(
        ex, [&clock, d](std::stop_token token) -> QCoro::Task<void> { co_await clock.sleep(d, std::move(token)); });
    std::stop_callback propagate(outer, [body] { body.cancel(); });
    OneShot<bool> timerWon;
    body.onFinished([timerWon] { timerWon.resolve(false); });
    timer.onFinished([timerWon] { timerWon.resolve(true); });
    // Stored before testing: g++ 12 miscompiles a co_await used directly in a condition.
    const std::optional<bool> timedOut = co_await timerWon.wait();
    if (*timedOut) {
        body.cancel();
        co_await body.finished();
        throw TimeoutError();
    }
    timer.cancel();
    co_await timer.finished();
    co_return co_await body.value();
}

namespace detail {
// Whether `task` ends within `bound`, the wait on `ex`.
QCoro::Task<bool> endsWithin(AnyTask task, Duration bound, Executor& ex, Clock& clock);
} // namespace detail

// As withTimeout, but once time wins the cancelled body is awaited for `grace` at most: a body
// held by work that cannot run (a queue whose thread could not start) is left to end on its own,
// and what follows the caller is not held with it. The body must own whatever it uses.
template<typename F>
auto withTimeoutAndGrace(Duration d, Duration grace, F f, Clock& clock = defaultClock())
    -> QCoro::Task<detail::BodyResult<F>>
{
    Executor* current = Executor::current();
    Executor& ex = current ? *current : mainExecutor();
    auto body = spawn(ex, std::move(f));
    const bool inTime = co_await detail::endsWithin(body, d, ex, clock);
    if (!inTime) {
        body.cancel();
        co_await detail::endsWithin(body, grace, ex, clock);
        throw TimeoutError();
    }
    co_return co_await body.value();
}

template<typename F>
auto withDeadline(const Deadline& deadline, F f, std::stop_token outer = {}) -> QCoro::Task<detail::BodyResult<F>>
{
    if (deadline.isNever()) {
        auto body = spawn(std::move(f));
        std::stop_callback propagate(outer, [body] { body.cancel(); });
        co_return co_await body.value();
    }
    co_return co_await withTimeout(deadline.remaining(), std::move(f), std::move(outer), deadline.clock());
}

// Runs the last scheduled action once `delay` has passed without another schedule().
// Actions run on the executor of the thread that scheduled them. Destruction cancels.
class Debouncer
{
public:
    explicit Debouncer(Duration delay, Clock& clock = defaultClock()) : delay_(delay), clock_(&clock) {}
    void schedule(std::function<void()> action);
    void cancel() { slot_.cancel(); }
    bool isPending() const { return slot_.isRunning(); }

private:
    Duration delay_;
    Clock* clock_;
    TaskSlot slot_;
};

// Merges requests into runs of one async action on one executor: requests made before a run
// starts join it; requests made during a run cause exactly one more run after it. An optional
// delay gathers requests before each run. Destruction cancels what is pending.
class Coalescer
{
public:
    using Action = std::function<QCoro::Task<void>()>;
    Coalescer(Executor& executor, Action action, Duration delay = Duration::zero(), Clock& clock = defaultClock());
    ~Coalescer();
    Coalescer(const Coalescer&) = delete;
    Coalescer& operator=(const Coalescer&) = delete;

    void request();
    bool isIdle() const;
    // Ends when no run is pending or running.
    QCoro::Task<void> waitIdle();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace fdn
