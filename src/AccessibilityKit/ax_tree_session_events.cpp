#include "AccessibilityKit/ax_tree_session_events.h"

#include "Foundation/container.h"
#include "Foundation/executor.h"

namespace AccessibilityKit {

QString rawValue(AXTreeSessionDiscardReason reason)
{
    switch (reason) {
    case AXTreeSessionDiscardReason::focusChanged:
        return QStringLiteral("focusChanged");
    case AXTreeSessionDiscardReason::elementDestroyed:
        return QStringLiteral("elementDestroyed");
    case AXTreeSessionDiscardReason::focusLost:
        return QStringLiteral("focusLost");
    case AXTreeSessionDiscardReason::sessionStopped:
        break;
    }
    return QStringLiteral("sessionStopped");
}

std::optional<AXNotificationKind> AXTreeSessionChange::updatedKind() const
{
    if (const Updated* updated = std::get_if<Updated>(&value))
        return updated->kind;
    return std::nullopt;
}

std::optional<AXTreeSessionDiscardReason> AXTreeSessionChange::discardReason() const
{
    if (const Discarded* discarded = std::get_if<Discarded>(&value))
        return discarded->reason;
    return std::nullopt;
}

void AXTreeSessionDispatcher::subscribe(fdn::StreamContinuation<AXTreeSessionEvent> continuation)
{
    Q_ASSERT(fdn::isMainThread());
    const QUuid id = QUuid::createUuid();
    m_continuations.insert(id, continuation);
    std::weak_ptr<const bool> life = m_life;
    continuation.onTermination([this, life, id](fdn::Termination) {
        fdn::mainExecutor().post([this, life, id] {
            if (life.lock())
                m_continuations.remove(id);
        });
    });
}

void AXTreeSessionDispatcher::emit(const AXTreeSessionEvent& event)
{
    for (const fdn::StreamContinuation<AXTreeSessionEvent>& continuation : std::as_const(m_continuations))
        continuation.yield(event);
}

void AXTreeSessionDispatcher::finishAll()
{
    const QHash<QUuid, fdn::StreamContinuation<AXTreeSessionEvent>> finishing = std::exchange(m_continuations, {});
    for (const fdn::StreamContinuation<AXTreeSessionEvent>& continuation : finishing)
        continuation.finish();
}

} // namespace AccessibilityKit
