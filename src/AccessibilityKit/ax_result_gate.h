// A one-shot hand-off of a lane job's result to the one caller that awaits it: the first settle
// (a result, or nothing at the deadline) wins, and the waiter is resumed exactly once. A job
// that claims the gate is answered by its own result alone, the deadline no longer counts.
#pragma once

#include "Foundation/executor.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace AccessibilityKit {

template<typename R>
class AXResultGate
{
public:
    using Continuation = std::function<void(std::optional<R>)>;

    // `co_await gate.value()`: the settled result, or nothing when the deadline came first.
    // Continues on the awaiting coroutine's executor. A gate serves one value() call; a second
    // one returns nothing at once.
    class Awaiter
    {
    public:
        explicit Awaiter(AXResultGate& gate) : m_gate(gate) {}
        bool await_ready() const { return false; }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            auto executor = fdn::Executor::currentShared();
            auto immediate = m_gate.arm([this, executor, handle](std::optional<R> result) {
                m_result = std::move(result);
                fdn::detail::resumeOnExecutor(executor, handle);
            });
            if (!immediate)
                return true;
            m_result = std::move(*immediate);
            return false;
        }
        std::optional<R> await_resume() { return std::move(m_result); }

    private:
        AXResultGate& m_gate;
        std::optional<R> m_result;
    };

    Awaiter value() { return Awaiter(*this); }

    void settle(std::optional<R> result) { finish(std::move(result), false); }
    // Ignored once a job has claimed the gate.
    void expire() { finish(std::nullopt, true); }

    // For a job that must not run once its caller gave up: whether it may start. The caller
    // need not be awaiting yet (the job may reach its lane first); it is not gone until the
    // deadline settled the gate.
    bool claim()
    {
        std::lock_guard lock(m_mutex);
        if (!std::holds_alternative<Idle>(m_state) && !std::holds_alternative<Armed>(m_state))
            return false;
        m_claimed = true;
        return true;
    }

    bool isSettled() const
    {
        std::lock_guard lock(m_mutex);
        return std::holds_alternative<SettledBeforeArming>(m_state) || std::holds_alternative<Finished>(m_state);
    }

private:
    void finish(std::optional<R> result, bool byDeadline)
    {
        Continuation waiter;
        {
            std::lock_guard lock(m_mutex);
            if (byDeadline && m_claimed)
                return;
            if (std::holds_alternative<Idle>(m_state)) {
                m_state = SettledBeforeArming{std::move(result)};
                return;
            }
            auto* armed = std::get_if<Armed>(&m_state);
            if (!armed)
                return;
            waiter = std::move(armed->continuation);
            m_state = Finished{};
        }
        waiter(std::move(result));
    }

    struct Armed
    {
        Continuation continuation;
    };
    struct SettledBeforeArming
    {
        std::optional<R> result;
    };
    struct Idle
    {
    };
    struct Finished
    {
    };

    // Something to resume with at once, or nothing when the waiter now waits.
    std::optional<std::optional<R>> arm(Continuation continuation)
    {
        std::lock_guard lock(m_mutex);
        if (std::holds_alternative<Idle>(m_state)) {
            m_state = Armed{std::move(continuation)};
            return std::nullopt;
        }
        if (auto* settled = std::get_if<SettledBeforeArming>(&m_state)) {
            std::optional<R> result = std::move(settled->result);
            m_state = Finished{};
            return std::optional<std::optional<R>>(std::move(result));
        }
        return std::optional<std::optional<R>>(std::optional<R>());
    }

    mutable std::mutex m_mutex;
    std::variant<Armed, SettledBeforeArming, Idle, Finished> m_state{Idle{}};
    bool m_claimed = false;
};

} // namespace AccessibilityKit
