// The pieces the trust monitor is built from: the fan-out of trust changes, the trust answer the
// element cores read, and the two direct probes. Trust here means the
// accessibility bus answers and applications are asked to expose themselves.
#pragma once

#include "Foundation/stream.h"
#include "Platform/Accessibility/accessibility_bus.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QUuid>

#include <memory>
#include <mutex>

namespace AccessibilityKit {

// Main thread only. Every subscriber gets its initial value first, then every published one.
class TrustChangeDispatcher
{
public:
    TrustChangeDispatcher();

    fdn::AsyncStream<bool> subscribe(bool initial);
    void publish(bool granted);
    void finishAll();
    qsizetype subscriberCount() const { return m_continuations->size(); }

private:
    using Table = QHash<QUuid, fdn::StreamContinuation<bool>>;
    // Held weakly by each stream's end, which removes its entry on the main thread.
    std::shared_ptr<Table> m_continuations = std::make_shared<Table>();
};

// The last trust answer, readable from any thread: the trust monitor writes it, the element
// cores read it.
class AccessibilityTrustState
{
public:
    // The process's starts false: the answer needs a bus call, which the trust monitor makes off
    // the main thread.
    explicit AccessibilityTrustState(bool granted = false) : m_granted(granted) {}
    bool isGranted() const;
    void setGranted(bool granted);

private:
    mutable std::mutex m_mutex;
    bool m_granted = false;
};

enum class AccessibilityCapabilityReading { granted, revoked, unknown };

namespace AccessibilityTrustProbe {
// granted when the bus answers and applications are asked to expose themselves; revoked when
// they are not; unknown when the bus does not answer. Call on the bus's executor.
QCoro::Task<AccessibilityCapabilityReading> readCapability(Platform::Accessibility::AccessibilityBus& bus);
// Asks applications to expose themselves. Only on the user's request, never at start.
QCoro::Task<bool> prompt(Platform::Accessibility::AccessibilityBus& bus);
} // namespace AccessibilityTrustProbe

} // namespace AccessibilityKit
