// Every accepted notification becomes one observed event, marked as our own write or an external
// change, and reaches the element's waits and then the subscribed streams. Telling the two apart
// may need a read of the element's value; a per-element chain of tasks keeps the element's events
// in arrival order meanwhile.
#include "AccessibilityKit/ax_observation_center.h"

namespace AccessibilityKit {

void AXObservationCenter::receiveNotification(AXNotificationKind kind,
                                              const Platform::Accessibility::ElementHandle& reported,
                                              const std::shared_ptr<AXObservedApplication>& from)
{
    const qint32 pid = from->pid();
    const Platform::Accessibility::ElementHandle element = routedElement(kind, pid, reported);
    const AXObservedElementKey key{element};
    // Asked before a destroyed element's writes are discarded below.
    AXDeferredAttribution attribution = m_ownWrites.attribution(key);
    if (kind == AXNotificationKind::uiElementDestroyed) {
        m_ledger.untrack(element, pid);
        m_ledger.removeHeld(key);
        for (auto it = m_heldSubscriptions.begin(); it != m_heldSubscriptions.end();) {
            if (it->key == key)
                it = m_heldSubscriptions.erase(it);
            else
                ++it;
        }
        m_ownWrites.discard(key);
        forgetEmbeddedParts(key, from);
    }
    if (kind == AXNotificationKind::focusedUIElementChanged && m_deps.focusReported && key != from->appElementKey())
        m_deps.focusReported(pid, element);
    attributeAndDeliver(kind, pid, element, std::move(attribution));
    if (kind == AXNotificationKind::focusedUIElementChanged || kind == AXNotificationKind::focusedWindowChanged)
        scheduleFocusRefresh(pid);
}

void AXObservationCenter::attributeAndDeliver(AXNotificationKind kind, qint32 pid,
                                              const Platform::Accessibility::ElementHandle& element,
                                              AXDeferredAttribution attribution)
{
    const AXObservedElementKey key{element};
    const auto tail = m_attributionTails.constFind(key);
    const bool hasTail = tail != m_attributionTails.cend();
    if (!hasTail) {
        if (const auto* known = std::get_if<AXWriteAttribution>(&attribution)) {
            deliver(kind, pid, element, *known);
            return;
        }
    }
    std::optional<fdn::AnyTask> previous;
    if (hasTail)
        previous = fdn::AnyTask(tail->task);
    const QUuid id = QUuid::createUuid();
    auto body = [this, alive = life(), previous, attribution = std::move(attribution),
                 reader = m_deps.observedValueReader, pid, element, kind, id](std::stop_token stop) {
        return attributionTail(this, alive, previous, attribution, reader, pid, element, kind, id, std::move(stop));
    };
    // Entered before the task first runs: spawn only queues it.
    m_attributionTails.insert(key, AttributionTail{id, pid, fdn::spawn(m_executor, std::move(body))});
}

QCoro::Task<void> AXObservationCenter::attributionTail(AXObservationCenter* center, Life life,
                                                       std::optional<fdn::AnyTask> previous,
                                                       AXDeferredAttribution attribution, AXObservedValueReader reader,
                                                       qint32 pid, Platform::Accessibility::ElementHandle element,
                                                       AXNotificationKind kind, QUuid id, std::stop_token stop)
{
    if (previous)
        co_await previous->finished();
    const AXObservedElementKey key{element};
    AXWriteAttribution decided = AXWriteAttribution::external;
    if (const auto* probe = std::get_if<AXOwnWriteProbe>(&attribution)) {
        std::optional<QString> value;
        if (reader)
            value = co_await reader(pid, key);
        decided = probe->judge(value);
    } else {
        decided = std::get<AXWriteAttribution>(attribution);
    }
    if (stop.stop_requested() || life.expired())
        co_return;
    const auto entry = center->m_attributionTails.constFind(key);
    if (entry != center->m_attributionTails.cend() && entry->id == id)
        center->m_attributionTails.erase(entry);
    if (!center->m_isStopped)
        center->deliver(kind, pid, element, decided);
}

void AXObservationCenter::deliver(AXNotificationKind kind, qint32 pid,
                                  const Platform::Accessibility::ElementHandle& element, AXWriteAttribution attribution)
{
    AXObservedEvent event;
    event.kind = kind;
    event.pid = pid;
    event.isExternalWrite = attribution == AXWriteAttribution::external;
    event.emitter = AXEmitterIdentity{pid, element};
    m_waits.deliver(event, AXObservedElementKey{element});
    m_dispatcher.deliver(event);
}

void AXObservationCenter::cancelAttributionTails(qint32 pid)
{
    for (auto it = m_attributionTails.begin(); it != m_attributionTails.end();) {
        if (it->pid == pid) {
            it->task.cancel();
            it = m_attributionTails.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace AccessibilityKit
