#include "AccessibilityKit/accessibility_trust_probes.h"

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Status = Platform::Accessibility::Status;

constexpr auto roleTimeout = 250ms;

QString roleAttribute()
{
    return QStringLiteral("AXRole");
}

} // namespace

QCoro::Task<AccessibilityCapabilityReading> readBusCapability(Platform::Accessibility::AccessibilityBus& bus)
{
    const AccessibilityCapabilityReading flag = co_await AccessibilityTrustProbe::readCapability(bus);
    if (flag == AccessibilityCapabilityReading::revoked)
        co_return AccessibilityCapabilityReading::revoked;
    const auto role = co_await bus.copyAttributeValue(bus.systemWideElement(), roleAttribute(), roleTimeout);
    if (role.status == Status::apiDisabled)
        co_return AccessibilityCapabilityReading::revoked;
    if (flag == AccessibilityCapabilityReading::unknown)
        co_return AccessibilityCapabilityReading::unknown;
    switch (role.status) {
    case Status::success:
    case Status::attributeUnsupported:
    case Status::noValue:
        co_return AccessibilityCapabilityReading::granted;
    default:
        co_return AccessibilityCapabilityReading::unknown;
    }
}

QString readingName(AccessibilityCapabilityReading reading)
{
    switch (reading) {
    case AccessibilityCapabilityReading::granted:
        return QStringLiteral("granted");
    case AccessibilityCapabilityReading::revoked:
        return QStringLiteral("revoked");
    case AccessibilityCapabilityReading::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QCoro::Task<AccessibilityCapabilityReading> TrustProbeQueue::probeOffMain(CapabilityProbe probe)
{
    auto run = [probe = std::move(probe)]() { return probe(); };
    const auto handle = m_chain.chain(m_executor, std::move(run));
    const AccessibilityCapabilityReading reading = co_await handle.value();
    co_return reading;
}

} // namespace AccessibilityKit
