// Every wait of an application tree session goes through one ticker, named by what it waits
// for, so tests can drive the session's timing with a fake clock.
#pragma once

#include "Foundation/clock.h"

#include <QCoro/QCoroTask>

#include <stop_token>

namespace AccessibilityKit {

enum class AXSessionWaitPhase {
    // After the first change notification, before the stale fields are read again.
    coalescing,
    // Between two background re-checks of the mirror.
    reconciliation,
    // Before another attempt at the first mirror after a failed one.
    primingRetry,
};

class AXSessionTicking
{
public:
    virtual ~AXSessionTicking() = default;
    // True when the whole duration passed; false when `token` ended the wait first. Never throws.
    virtual QCoro::Task<bool> sleep(fdn::Duration duration, AXSessionWaitPhase phase, std::stop_token token) = 0;
};

// Sleeps on a clock (the default clock when none is given); the phase does not matter to it.
class AXSessionClockTicker final : public AXSessionTicking
{
public:
    explicit AXSessionClockTicker(fdn::Clock* clock = nullptr) : m_clock(clock) {}
    QCoro::Task<bool> sleep(fdn::Duration duration, AXSessionWaitPhase phase, std::stop_token token) override;

private:
    fdn::Clock* m_clock;
};

} // namespace AccessibilityKit
