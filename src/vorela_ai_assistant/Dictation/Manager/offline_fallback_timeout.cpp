#include "Dictation/Manager/offline_fallback_timeout.h"

#include "Foundation/errors.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

namespace vorela {

namespace {

// Resumes the waiting caller exactly once, whichever of the two tasks gets here first. The lock
// guards only the take-and-clear; resuming and cancelling happen outside it.
class ResumeGate
{
public:
    // True when this call resumed the caller.
    bool resume(OfflineFallbackOutcome outcome)
    {
        fdn::AnyTask work;
        fdn::AnyTask timer;
        {
            std::lock_guard lock(m_lock);
            if (m_resumed)
                return false;
            m_resumed = true;
            work = m_work;
            timer = m_timer;
        }
        m_continuation.resolve(std::move(outcome));
        work.cancel();
        timer.cancel();
        return true;
    }

    // Also cancels both when the caller was cancelled, or the race was decided, before the
    // handles were here: nothing then stays behind sleeping on the clock.
    void setTasks(fdn::AnyTask work, fdn::AnyTask timer, const std::stop_token& caller)
    {
        bool cancelNow = false;
        {
            std::lock_guard lock(m_lock);
            m_work = work;
            m_timer = timer;
            cancelNow = m_resumed || caller.stop_requested();
        }
        if (cancelNow) {
            work.cancel();
            timer.cancel();
        }
    }

    // Resumes nobody: the cancelled timer then resumes the caller with timedOut, unless the
    // work has already.
    void cancelTasks()
    {
        fdn::AnyTask work;
        fdn::AnyTask timer;
        {
            std::lock_guard lock(m_lock);
            work = m_work;
            timer = m_timer;
        }
        work.cancel();
        timer.cancel();
    }

    fdn::OneShot<OfflineFallbackOutcome> continuation() const { return m_continuation; }

private:
    std::mutex m_lock;
    bool m_resumed = false;
    fdn::AnyTask m_work;
    fdn::AnyTask m_timer;
    const fdn::OneShot<OfflineFallbackOutcome> m_continuation;
};

fdn::Duration budgetDuration(double seconds)
{
    if (!(seconds > 0))
        return fdn::Duration::zero();
    return std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double>(seconds));
}

} // namespace

QCoro::Task<OfflineFallbackOutcome> OfflineFallbackTimeout::run(double budgetSeconds,
                                                                OfflineFallbackOperation operation,
                                                                std::stop_token caller, fdn::Clock& clock)
{
    const auto gate = std::make_shared<ResumeGate>();
    const std::stop_callback onCallerCancelled(caller, [gate] { gate->cancelTasks(); });

    // A cancelled work task never resumes: whoever cancelled it cancelled the timer too, and the
    // timer answers timedOut. That keeps a caller cancelled early from being handed a text.
    auto workBody = [gate, operation = std::move(operation)](std::stop_token token) -> QCoro::Task<void> {
        std::optional<QString> text;
        if (operation)
            text = co_await operation(token);
        if (!token.stop_requested())
            gate->resume(OfflineFallbackOutcome::produced(std::move(text)));
    };
    const fdn::AnyTask work = fdn::spawn(std::move(workBody));
    const fdn::Duration budget = budgetDuration(budgetSeconds);
    auto timerBody = [gate, budget, &clock](std::stop_token token) -> QCoro::Task<void> {
        try {
            co_await clock.sleepContinuous(budget, token);
        } catch (const fdn::CancellationError&) {
        }
        gate->resume(OfflineFallbackOutcome::timedOut());
    };
    const fdn::AnyTask timer = fdn::spawn(std::move(timerBody));
    gate->setTasks(work, timer, caller);

    const std::optional<OfflineFallbackOutcome> outcome = co_await gate->continuation().wait();
    co_return outcome.value_or(OfflineFallbackOutcome::timedOut());
}

} // namespace vorela
