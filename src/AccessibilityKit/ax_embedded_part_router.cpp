#include "AccessibilityKit/ax_embedded_part_router.h"

#include "Foundation/task.h"

namespace AccessibilityKit {

AXEmbeddedPartRouter::AXEmbeddedPartRouter(AXEmbeddedPartsReader reader, ObserverLookup observerOf,
                                           fdn::Executor& executor)
    : m_reader(std::move(reader))
    , m_observerOf(std::move(observerOf))
    , m_executor(executor)
{
}

QSet<AXNotificationKind> AXEmbeddedPartRouter::partKinds()
{
    return {AXNotificationKind::valueChanged, AXNotificationKind::selectedTextChanged};
}

Platform::Accessibility::ElementHandle AXEmbeddedPartRouter::routedElement(
    AXNotificationKind kind, qint32 pid, const Platform::Accessibility::ElementHandle& element) const
{
    if (!partKinds().contains(kind))
        return element;
    const auto part = m_parts.constFind(AXObservedElementKey{element});
    if (part == m_parts.cend() || part->pid != pid)
        return element;
    return part->owner.element;
}

void AXEmbeddedPartRouter::route(qint32 pid, const AXObservedElementKey& owner)
{
    if (!m_reader || m_isStopped || m_routedOwners.contains(owner))
        return;
    m_routedOwners.insert(owner, pid);
    auto body = [this, alive = Life(m_life), reader = m_reader, pid, owner](std::stop_token stop) {
        return readParts(this, alive, reader, pid, owner, std::move(stop));
    };
    fdn::spawn(m_executor, std::move(body));
}

QCoro::Task<void> AXEmbeddedPartRouter::readParts(AXEmbeddedPartRouter* router, Life life, AXEmbeddedPartsReader reader,
                                                  qint32 pid, AXObservedElementKey owner, std::stop_token stop)
{
    const QList<Platform::Accessibility::ElementHandle> parts = co_await reader(pid, owner.element);
    if (stop.stop_requested() || life.expired() || router->m_isStopped)
        co_return;
    // Forgotten or handed to another process while the parts were read.
    if (router->m_routedOwners.value(owner, 0) != pid)
        co_return;
    const std::shared_ptr<AXObservedApplication> current = router->m_observerOf(pid);
    if (!current)
        co_return;
    QList<AXObservedElementKey> added;
    for (const Platform::Accessibility::ElementHandle& part : parts) {
        const AXObservedElementKey key{part};
        if (key == owner || key == current->appElementKey() || router->m_parts.contains(key))
            continue;
        router->m_parts.insert(key, Part{owner, pid});
        added.append(key);
    }
    const QSet<AXNotificationKind> kinds = partKinds();
    for (const AXObservedElementKey& key : std::as_const(added)) {
        co_await current->registerKinds(kinds, key);
        if (life.expired() || current->isInvalidated())
            co_return;
    }
}

void AXEmbeddedPartRouter::forget(const AXObservedElementKey& owner,
                                  const std::shared_ptr<AXObservedApplication>& observer,
                                  const std::optional<AXObservedElementKey>& kept)
{
    if (!m_routedOwners.remove(owner))
        return;
    for (auto it = m_parts.begin(); it != m_parts.end();) {
        if (it->owner == owner) {
            if (observer && it.key() != kept)
                observer->forget(it.key());
            it = m_parts.erase(it);
        } else {
            ++it;
        }
    }
}

void AXEmbeddedPartRouter::drop(qint32 pid)
{
    for (auto it = m_routedOwners.begin(); it != m_routedOwners.end();) {
        if (*it == pid)
            it = m_routedOwners.erase(it);
        else
            ++it;
    }
    for (auto it = m_parts.begin(); it != m_parts.end();) {
        if (it->pid == pid)
            it = m_parts.erase(it);
        else
            ++it;
    }
}

} // namespace AccessibilityKit
