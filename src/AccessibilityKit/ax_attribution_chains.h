// Telling our own write from an external change may need a read of the element's value: while
// one is under way, a per-element chain of tasks keeps the element's later events behind it, in
// arrival order. Main thread only (the observation center's executor).
#pragma once

#include "AccessibilityKit/ax_notification.h"
#include "AccessibilityKit/ax_own_write_ledger.h"

#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace AccessibilityKit {

class AXAttributionChains
{
public:
    using Delivery =
        std::function<void(AXNotificationKind kind, qint32 pid, const Platform::Accessibility::ElementHandle& element,
                           AXWriteAttribution attribution)>;

    // `deliver` gets every event once its attribution is decided; `reader` reads the element's
    // value for a probe (none read when null: the probe judges no value).
    AXAttributionChains(AXObservedValueReader reader, fdn::Executor& executor, Delivery deliver);
    AXAttributionChains(const AXAttributionChains&) = delete;
    AXAttributionChains& operator=(const AXAttributionChains&) = delete;

    // Delivers at once when the attribution is known and the element has no chain; queues the
    // event on the element's chain otherwise.
    void attributeAndDeliver(AXNotificationKind kind, qint32 pid, const Platform::Accessibility::ElementHandle& element,
                             AXDeferredAttribution attribution);
    // The process's queued events are dropped undelivered.
    void cancel(qint32 pid);
    // For good: queued events are decided but not delivered.
    void stop() { m_isStopped = true; }

    bool hasChain(const AXObservedElementKey& key) const { return m_chains.contains(key); }

private:
    struct Chain
    {
        QUuid id;
        qint32 pid = 0;
        fdn::TaskHandle<void> task;
    };
    using Life = std::weak_ptr<const bool>;

    static QCoro::Task<void> decide(AXAttributionChains* chains, Life life, std::optional<fdn::AnyTask> previous,
                                    AXDeferredAttribution attribution, AXObservedValueReader reader, qint32 pid,
                                    Platform::Accessibility::ElementHandle element, AXNotificationKind kind, QUuid id,
                                    std::stop_token stop);

    AXObservedValueReader m_reader;
    fdn::Executor& m_executor;
    Delivery m_deliver;
    // The newest task of each element with events waiting.
    QHash<AXObservedElementKey, Chain> m_chains;
    bool m_isStopped = false;
    // Tasks hold this weakly: a task that finds it gone leaves the chains alone.
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
};

} // namespace AccessibilityKit
