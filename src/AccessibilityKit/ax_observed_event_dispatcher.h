// Fans observed events out to any number of streams, each for one application or for all. A
// stream that ends (its consumer stopped or was cancelled) is forgotten on the main thread.
#pragma once

#include "AccessibilityKit/ax_notification.h"
#include "Foundation/stream.h"

#include <QHash>
#include <QUuid>

#include <memory>
#include <optional>

namespace AccessibilityKit {

// Main thread only.
class AXObservedEventDispatcher
{
public:
    AXObservedEventDispatcher();

    // No process id: the events of every application.
    void addSubscription(fdn::StreamContinuation<AXObservedEvent> continuation, std::optional<qint32> pid);
    void deliver(const AXObservedEvent& event);
    // Ends the streams of that one application; streams for every application go on.
    void finishSubscriptions(qint32 pid);
    void finishAll();

    qsizetype subscriptionCount() const { return m_subscriptions->size(); }
    // Events a bounded stream let go because its consumer fell behind.
    quint64 droppedEventCount() const { return m_droppedEvents; }

private:
    struct Subscription
    {
        std::optional<qint32> pid;
        fdn::StreamContinuation<AXObservedEvent> continuation;
    };
    using Table = QHash<QUuid, Subscription>;
    // Held weakly by each stream's end, which removes its entry on the main thread.
    std::shared_ptr<Table> m_subscriptions = std::make_shared<Table>();
    quint64 m_droppedEvents = 0;
};

} // namespace AccessibilityKit
