// The instant by which a bounded read must be over, on the continuous clock (it keeps counting
// while the machine sleeps). Every call of the read gets the smaller of the time left and its
// own ceiling.
#pragma once

#include "Foundation/clock.h"

#include <algorithm>

namespace AccessibilityKit {

class AXReadDeadline
{
public:
    explicit AXReadDeadline(fdn::ContinuousInstant instant, fdn::Clock& clock = fdn::defaultClock())
        : m_instant(instant)
        , m_clock(&clock)
    {
    }
    AXReadDeadline(fdn::ContinuousInstant start, fdn::Duration budget, fdn::Clock& clock = fdn::defaultClock())
        : AXReadDeadline(start + budget, clock)
    {
    }
    // `budget` from now.
    static AXReadDeadline after(fdn::Duration budget, fdn::Clock& clock = fdn::defaultClock())
    {
        return AXReadDeadline(clock.continuousNow(), budget, clock);
    }

    fdn::ContinuousInstant instant() const { return m_instant; }
    fdn::Clock& clock() const { return *m_clock; }

    // Never negative; the clock is read at every call.
    fdn::Duration remaining() const
    {
        const fdn::ContinuousInstant now = m_clock->continuousNow();
        return now < m_instant ? m_instant - now : fdn::Duration::zero();
    }
    bool isExpired() const { return remaining() <= fdn::Duration::zero(); }
    fdn::Duration timeout(fdn::Duration cappedAt) const { return std::min(remaining(), cappedAt); }

    bool operator==(const AXReadDeadline& other) const { return m_instant == other.m_instant; }

private:
    fdn::ContinuousInstant m_instant;
    fdn::Clock* m_clock;
};

} // namespace AccessibilityKit
