#include "AccessibilityKit/ax_wait_store.h"

#include <algorithm>

namespace AccessibilityKit {

void AXWaitTicket::Resolution::await_suspend(std::coroutine_handle<> handle)
{
    m_ticket.m_continuations.push_back({handle, fdn::Executor::currentShared()});
}

QCoro::Task<std::optional<AXObservedEvent>> AXWaitTicket::value()
{
    // Held by the waiting frame: the ticket stays until it resumes it.
    const std::shared_ptr<AXWaitTicket> self = shared_from_this();
    co_await Resolution(*self);
    std::optional<AXObservedEvent> event = self->m_resolvedEvent;
    co_return event;
}

void AXWaitTicket::resolve(std::optional<AXObservedEvent> event)
{
    if (m_hasResolved)
        return;
    m_hasResolved = true;
    m_resolvedEvent = std::move(event);
    if (m_expiry)
        m_expiry->cancel();
    m_expiry.reset();
    // Resumed through their executors' queues, so in the order they began to wait and never
    // inside the caller's own step.
    const std::vector<Continuation> continuations = std::exchange(m_continuations, {});
    for (const Continuation& continuation : continuations)
        fdn::detail::resumeOnExecutor(continuation.executor, continuation.handle);
}

void AXWaitTicket::setExpiry(fdn::AnyTask expiry)
{
    if (m_hasResolved || m_expiry) {
        expiry.cancel();
        return;
    }
    m_expiry = std::move(expiry);
}

std::shared_ptr<AXWaitTicket> AXWaitStore::addWait(const AXObservedElementKey& key,
                                                   const QSet<AXNotificationKind>& kinds)
{
    std::shared_ptr<AXWaitTicket> ticket = AXWaitTicket::create();
    m_waits[key].append(PendingWait{ticket->id(), kinds, ticket});
    return ticket;
}

void AXWaitStore::cancelWait(const QUuid& id, const AXObservedElementKey& key)
{
    const auto waits = m_waits.find(key);
    if (waits == m_waits.end())
        return;
    const auto found = std::find_if(waits->begin(), waits->end(),
                                    [&id](const PendingWait& wait) { return wait.id == id; });
    if (found == waits->end())
        return;
    const std::shared_ptr<AXWaitTicket> ticket = found->ticket;
    waits->erase(found);
    if (waits->isEmpty())
        m_waits.erase(waits);
    ticket->resolve(std::nullopt);
}

void AXWaitStore::deliver(const AXObservedEvent& event, const AXObservedElementKey& key)
{
    const auto waits = m_waits.find(key);
    if (waits == m_waits.end())
        return;
    QList<PendingWait> matching;
    QList<PendingWait> others;
    for (const PendingWait& wait : *waits)
        (wait.kinds.contains(event.kind) ? matching : others).append(wait);
    if (others.isEmpty())
        m_waits.erase(waits);
    else
        *waits = others;
    for (const PendingWait& wait : matching)
        wait.ticket->resolve(event);
}

void AXWaitStore::cancelAll()
{
    const QHash<AXObservedElementKey, QList<PendingWait>> waits = std::exchange(m_waits, {});
    for (const QList<PendingWait>& pending : waits) {
        for (const PendingWait& wait : pending)
            wait.ticket->resolve(std::nullopt);
    }
}

} // namespace AccessibilityKit
