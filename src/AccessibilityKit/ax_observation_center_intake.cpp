// Every accepted notification becomes one observed event, marked as our own write or an external
// change (by the attribution chains), and reaches the element's waits and then the subscribed
// streams.
#include "AccessibilityKit/ax_observation_center.h"

namespace AccessibilityKit {

void AXObservationCenter::receiveNotification(AXNotificationKind kind,
                                              const Platform::Accessibility::ElementHandle& reported,
                                              const std::shared_ptr<AXObservedApplication>& from)
{
    const qint32 pid = from->pid();
    const Platform::Accessibility::ElementHandle element = m_embedded.routedElement(kind, pid, reported);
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
        m_embedded.forget(key, from);
    }
    if (kind == AXNotificationKind::focusedUIElementChanged && m_deps.focusReported && key != from->appElementKey())
        m_deps.focusReported(pid, element);
    m_attribution.attributeAndDeliver(kind, pid, element, std::move(attribution));
    if (kind == AXNotificationKind::focusedUIElementChanged || kind == AXNotificationKind::focusedWindowChanged)
        scheduleFocusRefresh(pid);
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

} // namespace AccessibilityKit
