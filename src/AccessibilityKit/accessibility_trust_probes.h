// Gathering trust evidence off the main thread: the capability check over the accessibility bus
// and the one serial queue every capability probe of the process waits its turn on.
#pragma once

#include "AccessibilityKit/accessibility_trust.h"

#include "Foundation/task.h"

#include <functional>

namespace AccessibilityKit {

// Started on the probe queue's executor.
using CapabilityProbe = std::function<QCoro::Task<AccessibilityCapabilityReading>()>;

// IsEnabled, then the role of the registry root: revoked when the flag is off or there is no
// accessibility bus, granted when the root answers (even without a role), unknown otherwise.
// Each bus call has 0.25 s. Call on the bus's executor.
QCoro::Task<AccessibilityCapabilityReading> readBusCapability(Platform::Accessibility::AccessibilityBus& bus);

QString readingName(AccessibilityCapabilityReading reading);

// Runs one probe at a time, in submission order, on its executor ("com.vorela.accessibility.bus"
// in the application: probes are bus calls).
class TrustProbeQueue
{
public:
    explicit TrustProbeQueue(fdn::Executor& executor) : m_executor(executor) {}

    // The probe's reading, on the caller's executor. Cancelling the caller does not cut it short.
    QCoro::Task<AccessibilityCapabilityReading> probeOffMain(CapabilityProbe probe);

    fdn::Executor& executor() const { return m_executor; }

private:
    fdn::Executor& m_executor;
    fdn::TaskSlot m_chain;
};

} // namespace AccessibilityKit
