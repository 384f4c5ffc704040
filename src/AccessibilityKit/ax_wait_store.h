// Writers waiting until an element reports one of some notification kinds: one ticket per wait,
// resolved exactly once, by the first matching event, its expiry, the store's cancellation or
// the holder itself. A ticket that times out or is cancelled answers no event.
#pragma once

#include "AccessibilityKit/ax_notification.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace AccessibilityKit {

// Main thread only.
class AXWaitTicket : public std::enable_shared_from_this<AXWaitTicket>
{
    struct Passkey
    {
    };

public:
    explicit AXWaitTicket(Passkey) : m_id(QUuid::createUuid()) {}
    static std::shared_ptr<AXWaitTicket> create() { return std::make_shared<AXWaitTicket>(Passkey{}); }
    AXWaitTicket(const AXWaitTicket&) = delete;
    AXWaitTicket& operator=(const AXWaitTicket&) = delete;

    QUuid id() const { return m_id; }
    bool hasResolved() const { return m_hasResolved; }

    // The outcome, at once when resolved; otherwise once resolved. Cancelling the awaiting task
    // does not end the wait: the expiry does.
    QCoro::Task<std::optional<AXObservedEvent>> value();
    // The first resolution wins; later ones change nothing.
    void resolve(std::optional<AXObservedEvent> event);
    // Keeps the first expiry of an unresolved ticket; any other is cancelled at once.
    void setExpiry(fdn::AnyTask expiry);

private:
    class Resolution
    {
    public:
        explicit Resolution(AXWaitTicket& ticket) : m_ticket(ticket) {}
        bool await_ready() const { return m_ticket.m_hasResolved; }
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const {}

    private:
        AXWaitTicket& m_ticket;
    };
    struct Continuation
    {
        std::coroutine_handle<> handle;
        std::shared_ptr<fdn::Executor> executor;
    };

    const QUuid m_id;
    std::vector<Continuation> m_continuations;
    std::optional<AXObservedEvent> m_resolvedEvent;
    bool m_hasResolved = false;
    std::optional<fdn::AnyTask> m_expiry;
};

// Main thread only.
class AXWaitStore
{
public:
    std::shared_ptr<AXWaitTicket> addWait(const AXObservedElementKey& key, const QSet<AXNotificationKind>& kinds);
    // Resolves the wait with no event; an id not pending (any more) changes nothing.
    void cancelWait(const QUuid& id, const AXObservedElementKey& key);
    // Resolves, in the order they were added, the key's waits for the event's kind.
    void deliver(const AXObservedEvent& event, const AXObservedElementKey& key);
    void cancelAll();
    bool hasWaits(const AXObservedElementKey& key) const { return m_waits.contains(key); }

private:
    struct PendingWait
    {
        QUuid id;
        QSet<AXNotificationKind> kinds;
        std::shared_ptr<AXWaitTicket> ticket;
    };

    QHash<AXObservedElementKey, QList<PendingWait>> m_waits;
};

} // namespace AccessibilityKit
