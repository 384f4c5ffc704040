#include "AccessibilityKit/accessibility_trust.h"

#include "Foundation/executor.h"

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;

constexpr auto probeTimeout = 250ms;

} // namespace

TrustChangeDispatcher::TrustChangeDispatcher() = default;

fdn::AsyncStream<bool> TrustChangeDispatcher::subscribe(bool initial)
{
    Q_ASSERT(fdn::mainExecutor().isCurrent());
    auto [stream, continuation] = fdn::makeStream<bool>(fdn::Buffering::unbounded());
    continuation.yield(initial);
    const QUuid id = QUuid::createUuid();
    m_continuations->insert(id, continuation);
    std::weak_ptr<Table> table = m_continuations;
    continuation.onTermination([table, id](fdn::Termination) {
        fdn::mainExecutor().post([table, id] {
            if (auto alive = table.lock())
                alive->remove(id);
        });
    });
    return std::move(stream);
}

void TrustChangeDispatcher::publish(bool granted)
{
    Q_ASSERT(fdn::mainExecutor().isCurrent());
    // A copy: a delivery may end a stream, whose removal must not touch the table mid-walk.
    const Table subscribers = *m_continuations;
    for (const auto& continuation : subscribers)
        continuation.yield(granted);
}

void TrustChangeDispatcher::finishAll()
{
    Q_ASSERT(fdn::mainExecutor().isCurrent());
    const Table subscribers = std::exchange(*m_continuations, Table());
    for (const auto& continuation : subscribers)
        continuation.finish();
}

bool AccessibilityTrustState::isGranted() const
{
    std::lock_guard lock(m_mutex);
    return m_granted;
}

void AccessibilityTrustState::setGranted(bool granted)
{
    std::lock_guard lock(m_mutex);
    m_granted = granted;
}

namespace AccessibilityTrustProbe {

QCoro::Task<AccessibilityCapabilityReading> readCapability(Platform::Accessibility::AccessibilityBus& bus)
{
    const std::optional<bool> enabled = co_await bus.isEnabled(probeTimeout);
    if (!enabled)
        co_return AccessibilityCapabilityReading::unknown;
    co_return *enabled ? AccessibilityCapabilityReading::granted : AccessibilityCapabilityReading::revoked;
}

QCoro::Task<bool> prompt(Platform::Accessibility::AccessibilityBus& bus)
{
    co_return co_await bus.requestTrust(probeTimeout);
}

} // namespace AccessibilityTrustProbe
} // namespace AccessibilityKit
