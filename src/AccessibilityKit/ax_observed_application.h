// What the observation center needs of one application's observer. The center works on
// observers only through this seam, so that its decisions can be exercised without a bus.
#pragma once

#include "AccessibilityKit/ax_notification.h"
#include "AccessibilityKit/ax_process_backoff.h"
#include "Foundation/clock.h"

#include <QCoro/QCoroTask>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace AccessibilityKit {

// Main thread only, except the teardown, which may run on any thread.
class AXObservedApplication
{
public:
    using NotificationHandler = std::function<void(AXNotificationKind, Platform::Accessibility::ElementHandle)>;
    // Every kind now registered on the element; nothing when the registration did not happen
    // (budget spent, nothing added) or the observer can no longer register.
    using Registration = std::optional<QSet<AXNotificationKind>>;

    virtual ~AXObservedApplication() = default;

    virtual qint32 pid() const = 0;
    virtual std::optional<QString> bundleId() const = 0;
    virtual AXObservedElementKey appElementKey() const = 0;
    virtual bool isInvalidated() const = 0;

    // Where accepted notifications go; held until invalidate().
    virtual void setNotificationHandler(NotificationHandler handler) = 0;
    virtual QCoro::Task<Registration> registerKinds(QSet<AXNotificationKind> kinds, AXObservedElementKey key) = 0;
    virtual void unregisterKinds(const QSet<AXNotificationKind>& kinds, const AXObservedElementKey& key) = 0;
    // Stops observing the element altogether; a registration of it still in flight goes stale.
    virtual void forget(const AXObservedElementKey& key) = 0;
    virtual QCoro::Task<AXProcessLiveness> probeLiveness(fdn::Duration budget) = 0;
    virtual void invalidate() = 0;
    // Detaches the system observer at most once, from any thread.
    virtual std::function<void()> teardown() const = 0;
};

// Makes the observer of one process; null when the system gives no observer for it.
using AXObservedApplicationFactory =
    std::function<QCoro::Task<std::shared_ptr<AXObservedApplication>>(qint32 pid, std::optional<QString> bundleId)>;

// Reads a process's application role within the budget and judges the process by it.
using AXProcessLivenessProbe = std::function<QCoro::Task<AXProcessLiveness>(qint32 pid, fdn::Duration budget)>;

} // namespace AccessibilityKit
