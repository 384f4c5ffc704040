// A secure-input state tests switch by hand.
#pragma once

#include "Platform/SecureInput/secure_input_state.h"

#include <atomic>

namespace Platform::SecureInput {

class FakeSecureInputState final : public SecureInputState
{
public:
    void setActive(bool active) { m_active.store(active); }
    bool isActive() const override { return m_active.load(); }

private:
    std::atomic<bool> m_active{false};
};

} // namespace Platform::SecureInput
