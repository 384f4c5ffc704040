#include "AccessibilityKit/ax_observed_event_dispatcher.h"

#include "Foundation/executor.h"

namespace AccessibilityKit {

AXObservedEventDispatcher::AXObservedEventDispatcher() = default;

void AXObservedEventDispatcher::addSubscription(fdn::StreamContinuation<AXObservedEvent> continuation,
                                                std::optional<qint32> pid)
{
    Q_ASSERT(fdn::mainExecutor().isCurrent());
    const QUuid id = QUuid::createUuid();
    m_subscriptions->insert(id, Subscription{pid, continuation});
    std::weak_ptr<Table> table = m_subscriptions;
    // May run on any thread: it only posts the removal.
    continuation.onTermination([table, id](fdn::Termination) {
        fdn::mainExecutor().post([table, id] {
            if (auto alive = table.lock())
                alive->remove(id);
        });
    });
}

void AXObservedEventDispatcher::deliver(const AXObservedEvent& event)
{
    Q_ASSERT(fdn::mainExecutor().isCurrent());
    // A copy: a delivery may end a stream, whose removal must not touch the table mid-walk.
    const Table subscriptions = *m_subscriptions;
    for (const Subscription& subscription : subscriptions) {
        if ((!subscription.pid || *subscription.pid == event.pid)
            && subscription.continuation.yield(event) == fdn::YieldResult::Dropped)
            ++m_droppedEvents;
    }
}

void AXObservedEventDispatcher::finishSubscriptions(qint32 pid)
{
    Q_ASSERT(fdn::mainExecutor().isCurrent());
    QList<fdn::StreamContinuation<AXObservedEvent>> finished;
    for (auto it = m_subscriptions->begin(); it != m_subscriptions->end();) {
        if (it->pid == pid) {
            finished.append(it->continuation);
            it = m_subscriptions->erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& continuation : finished)
        continuation.finish();
}

void AXObservedEventDispatcher::finishAll()
{
    Q_ASSERT(fdn::mainExecutor().isCurrent());
    const Table subscriptions = std::exchange(*m_subscriptions, Table());
    for (const Subscription& subscription : subscriptions)
        subscription.continuation.finish();
}

} // namespace AccessibilityKit
