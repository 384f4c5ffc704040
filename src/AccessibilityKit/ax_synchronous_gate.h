// A blocking hand-off of one result for callers that cannot suspend: the worker delivers only
// while the waiter still waits, and a worker that finds the waiter gone never starts its work.
// The waiter blocks on a one-shot until its budget runs out; a wait of the main thread on
// another application's lane is marked "MainThreadLaneWait" in the trace log.
#pragma once

#include "AccessibilityKit/ax_failure.h"
#include "Foundation/executor.h"
#include "Foundation/log.h"
#include "Foundation/oneshot.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace AccessibilityKit {

template<typename R>
class AXSynchronousGate
{
public:
    enum class State { pending, delivered, abandoned };

    bool isPending() const
    {
        std::lock_guard lock(m_mutex);
        return m_state == State::pending;
    }

    // Kept only while the waiter still waits; dropped otherwise.
    void deliver(R result)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_state != State::pending)
                return;
            m_result.emplace(std::move(result));
            m_state = State::delivered;
        }
        m_arrival.resolve(true);
    }

    // The delivered result; a gate still pending is abandoned. The state decides, not whether
    // the wait timed out: a result that came just after the time-out is still taken.
    std::optional<R> take()
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::pending)
            m_state = State::abandoned;
        return m_state == State::delivered ? m_result : std::nullopt;
    }

    // Blocks up to `budget` (zero or less: not at all), then takes.
    std::optional<R> wait(fdn::Duration budget)
    {
        if (budget > fdn::Duration::zero())
            m_arrival.waitBlocking(std::min(budget, maxBudget));
        return take();
    }

    // `wait` for work queued on an application's lane, traced when it stalls the main thread.
    std::optional<R> waitForLane(fdn::Duration budget, const fdn::Logger& trace)
    {
        const bool onMain = fdn::mainExecutor().isCurrent();
        if (onMain && trace.isEnabled(fdn::LogLevel::trace))
            trace.trace("MainThreadLaneWait", {{QStringLiteral("interval"), "begin"}});
        std::optional<R> result = wait(budget);
        if (onMain && trace.isEnabled(fdn::LogLevel::trace))
            trace.trace("MainThreadLaneWait", {{QStringLiteral("interval"), "end"}});
        return result;
    }

    // Runs `body` on the main thread for a caller on another thread, waiting up to `budget`.
    // Never called on the main thread itself: the body could not run while it waits.
    // A body without an answer delivers nothing.
    static std::optional<R> runOnMainQueue(fdn::Duration budget, std::function<std::optional<R>()> body)
    {
        auto gate = std::make_shared<AXSynchronousGate>();
        fdn::mainExecutor().post([gate, body = std::move(body)] {
            if (!gate->isPending())
                return;
            if (std::optional<R> result = body())
                gate->deliver(std::move(*result));
        });
        return gate->wait(budget);
    }

    // Budgets beyond this (about 11.6 days) are cut to it.
    static constexpr fdn::Duration maxBudget = std::chrono::seconds(1'000'000);

private:
    mutable std::mutex m_mutex;
    State m_state = State::pending;
    std::optional<R> m_result;
    fdn::OneShot<bool> m_arrival;
};

namespace detail {
template<typename R>
QCoro::Task<void> captureInto(QCoro::Task<R> running, std::shared_ptr<std::optional<R>> into)
{
    R value = co_await running;
    into->emplace(std::move(value));
}
} // namespace detail

// The result of a task that finished without suspending (work answered in process), or nothing.
template<typename R>
std::optional<R> completedNow(QCoro::Task<R> task)
{
    auto slot = std::make_shared<std::optional<R>>();
    QCoro::Task<void> capturing = detail::captureInto<R>(std::move(task), slot);
    return *slot;
}

} // namespace AccessibilityKit
