#include "AccessibilityKit/ax_session_clock.h"

#include "Foundation/errors.h"

namespace AccessibilityKit {

QCoro::Task<bool> AXSessionClockTicker::sleep(fdn::Duration duration, AXSessionWaitPhase /*phase*/,
                                              std::stop_token token)
{
    fdn::Clock& clock = m_clock ? *m_clock : fdn::defaultClock();
    bool completed = true;
    try {
        co_await clock.sleep(duration, std::move(token));
    } catch (const fdn::CancellationError&) {
        completed = false;
    }
    co_return completed;
}

} // namespace AccessibilityKit
