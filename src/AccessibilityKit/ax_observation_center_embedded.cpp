// A browser's editable block reports its text and caret changes on the paragraph they happen in,
// not on the block that has the focus and that waits and streams are keyed by. The paragraphs of
// an observed block are registered too and their events delivered as the block's. Paragraphs
// added later are followed from the block's next registration on.
#include "AccessibilityKit/ax_observation_center.h"

namespace AccessibilityKit {

QSet<AXNotificationKind> AXObservationCenter::embeddedPartKinds()
{
    return {AXNotificationKind::valueChanged, AXNotificationKind::selectedTextChanged};
}

Platform::Accessibility::ElementHandle AXObservationCenter::routedElement(
    AXNotificationKind kind, qint32 pid, const Platform::Accessibility::ElementHandle& element) const
{
    if (!embeddedPartKinds().contains(kind))
        return element;
    const auto part = m_embeddedParts.constFind(AXObservedElementKey{element});
    if (part == m_embeddedParts.cend() || part->pid != pid)
        return element;
    return part->owner.element;
}

void AXObservationCenter::routeEmbeddedParts(qint32 pid, const AXObservedElementKey& owner)
{
    if (!m_deps.embeddedParts || m_isStopped || m_routedOwners.contains(owner))
        return;
    m_routedOwners.insert(owner, pid);
    auto body = [this, alive = life(), reader = m_deps.embeddedParts, pid, owner](std::stop_token stop) {
        return embeddedPartsTail(this, alive, reader, pid, owner, std::move(stop));
    };
    fdn::spawn(m_executor, std::move(body));
}

QCoro::Task<void> AXObservationCenter::embeddedPartsTail(AXObservationCenter* center, Life life,
                                                         AXEmbeddedPartsReader reader, qint32 pid,
                                                         AXObservedElementKey owner, std::stop_token stop)
{
    const QList<Platform::Accessibility::ElementHandle> parts = co_await reader(pid, owner.element);
    if (stop.stop_requested() || life.expired() || center->m_isStopped)
        co_return;
    // Forgotten or handed to another process while the parts were read.
    if (center->m_routedOwners.value(owner, 0) != pid)
        co_return;
    const ObserverPtr current = center->observer(pid);
    if (!current)
        co_return;
    QList<AXObservedElementKey> added;
    for (const Platform::Accessibility::ElementHandle& part : parts) {
        const AXObservedElementKey key{part};
        if (key == owner || key == current->appElementKey() || center->m_embeddedParts.contains(key))
            continue;
        center->m_embeddedParts.insert(key, EmbeddedPart{owner, pid});
        added.append(key);
    }
    const QSet<AXNotificationKind> kinds = embeddedPartKinds();
    for (const AXObservedElementKey& key : std::as_const(added)) {
        co_await current->registerKinds(kinds, key);
        if (life.expired() || current->isInvalidated())
            co_return;
    }
}

void AXObservationCenter::forgetEmbeddedParts(const AXObservedElementKey& owner, const ObserverPtr& observer)
{
    if (!m_routedOwners.remove(owner))
        return;
    for (auto it = m_embeddedParts.begin(); it != m_embeddedParts.end();) {
        if (it->owner == owner) {
            if (observer)
                observer->forget(it.key());
            it = m_embeddedParts.erase(it);
        } else {
            ++it;
        }
    }
}

void AXObservationCenter::dropEmbeddedParts(qint32 pid)
{
    for (auto it = m_routedOwners.begin(); it != m_routedOwners.end();) {
        if (*it == pid)
            it = m_routedOwners.erase(it);
        else
            ++it;
    }
    // The observer that held their registrations is gone with them.
    for (auto it = m_embeddedParts.begin(); it != m_embeddedParts.end();) {
        if (it->pid == pid)
            it = m_embeddedParts.erase(it);
        else
            ++it;
    }
}

} // namespace AccessibilityKit
