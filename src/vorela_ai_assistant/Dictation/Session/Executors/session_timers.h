#pragma once
// The named one-shot timers of one dictation session: each runs out into a timerFired event for
// the core loop, unless it is re-armed or cancelled first.

#include "DictationSession/session_values.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <functional>
#include <map>

namespace vorela {

// Main thread. Timers measure on the clock that keeps counting while the machine sleeps.
class SessionTimers
{
public:
    using Emit = std::function<void(SessionEvent)>;

    // The clock must outlive every timer task.
    SessionTimers(SessionID sessionID, fdn::Clock& clock, Emit emit, fdn::Executor& executor = fdn::mainExecutor());
    // Cancels every timer.
    ~SessionTimers();
    SessionTimers(const SessionTimers&) = delete;
    SessionTimers& operator=(const SessionTimers&) = delete;

    // Starts the timer of `key`, replacing one already running.
    void arm(TimerKey key, fdn::Duration duration);
    // Nothing happens for a key that is not armed.
    void cancel(TimerKey key);
    void cancelAll();

    // Timers armed and neither fired nor cancelled.
    std::size_t runningCount() const;

private:
    const SessionID m_sessionID;
    fdn::Clock& m_clock;
    const Emit m_emit;
    fdn::Executor& m_executor;
    std::map<TimerKey, fdn::TaskHandle<void>> m_handles;
};

} // namespace vorela
