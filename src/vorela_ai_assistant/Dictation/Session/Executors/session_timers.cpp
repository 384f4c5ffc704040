#include "Dictation/Session/Executors/session_timers.h"

#include "Foundation/errors.h"

#include <algorithm>
#include <utility>

namespace vorela {

SessionTimers::SessionTimers(SessionID sessionID, fdn::Clock& clock, Emit emit, fdn::Executor& executor)
    : m_sessionID(std::move(sessionID))
    , m_clock(clock)
    , m_emit(std::move(emit))
    , m_executor(executor)
{
}

SessionTimers::~SessionTimers()
{
    cancelAll();
}

// The task holds what it needs itself, never this object, which may be gone when it wakes.
void SessionTimers::arm(TimerKey key, fdn::Duration duration)
{
    cancel(key);
    fdn::Clock* clock = &m_clock;
    m_handles[key] = fdn::spawn(
        m_executor,
        [clock, duration, emit = m_emit, id = m_sessionID, key](std::stop_token token) -> QCoro::Task<void> {
            try {
                co_await clock->sleepContinuous(duration, token);
            } catch (const fdn::CancellationError&) {
                co_return;
            }
            // Cancelled after the sleep ended but before this resumed.
            if (token.stop_requested())
                co_return;
            if (emit)
                emit(SessionEvent::TimerFired{id, key});
        });
}

void SessionTimers::cancel(TimerKey key)
{
    const auto found = m_handles.find(key);
    if (found == m_handles.end())
        return;
    found->second.cancel();
    m_handles.erase(found);
}

void SessionTimers::cancelAll()
{
    for (const auto& [key, handle] : std::exchange(m_handles, {}))
        handle.cancel();
}

std::size_t SessionTimers::runningCount() const
{
    return std::size_t(std::count_if(m_handles.begin(), m_handles.end(),
                                     [](const auto& entry) { return !entry.second.isFinished(); }));
}

} // namespace vorela
