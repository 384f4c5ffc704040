#pragma once
// A lid the test sets; a change reaches every observer, an equal state nobody.

#include "Platform/Power/lid_power.h"

namespace Platform {

class FakeLidPower final : public LidPower
{
public:
    LidPowerState state() const override { return m_state; }
    fdn::Subscription observeChanges(std::function<void()> handler) override
    {
        return m_changes.subscribe([handler = std::move(handler)](const LidPowerState&) { handler(); });
    }

    void setState(const LidPowerState& state)
    {
        if (state == m_state)
            return;
        m_state = state;
        m_changes.send(state);
    }

private:
    LidPowerState m_state;
    fdn::Subject<LidPowerState> m_changes;
};

} // namespace Platform
