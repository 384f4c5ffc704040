// A browser's editable block reports its text and caret changes on the paragraph they happen in,
// not on the block that has the focus and that waits and streams are keyed by. The paragraphs of
// an observed block (and a list's items, below the list) are registered too and their events
// delivered as the block's. Paragraphs
// added later are followed from the block's next registration on. Main thread only (the
// observation center's executor).
#pragma once

#include "AccessibilityKit/ax_notification.h"
#include "AccessibilityKit/ax_observed_application.h"

#include "Foundation/executor.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <stop_token>

namespace AccessibilityKit {

// The elements whose text an element's text embeds (a browser block's paragraphs): their text and
// caret events are the element's own. None for any other element or when they cannot be read.
using AXEmbeddedPartsReader = std::function<QCoro::Task<QList<Platform::Accessibility::ElementHandle>>(
    qint32 pid, Platform::Accessibility::ElementHandle element)>;

class AXEmbeddedPartRouter
{
public:
    // The process's current observer, null when it has none.
    using ObserverLookup = std::function<std::shared_ptr<AXObservedApplication>(qint32 pid)>;

    // Routes nothing when `reader` is null.
    AXEmbeddedPartRouter(AXEmbeddedPartsReader reader, ObserverLookup observerOf, fdn::Executor& executor);
    AXEmbeddedPartRouter(const AXEmbeddedPartRouter&) = delete;
    AXEmbeddedPartRouter& operator=(const AXEmbeddedPartRouter&) = delete;

    // The kinds a part's events are routed for, and registered on the part for.
    static QSet<AXNotificationKind> partKinds();
    // The element an event is delivered as: its owner for a part's text and caret events.
    Platform::Accessibility::ElementHandle routedElement(AXNotificationKind kind, qint32 pid,
                                                         const Platform::Accessibility::ElementHandle& element) const;
    // Reads the owner's parts once and registers them on the process's current observer.
    void route(qint32 pid, const AXObservedElementKey& owner);
    // Lets go of the owner's parts, through `observer` when there is one; `kept` (the element the
    // focus moved to, which may be one of them: a page's textarea) keeps its registrations.
    void forget(const AXObservedElementKey& owner, const std::shared_ptr<AXObservedApplication>& observer,
                const std::optional<AXObservedElementKey>& kept = std::nullopt);
    // Drops every part of the process: its observer, which held their registrations, is gone.
    void drop(qint32 pid);
    // For good: reads under way register nothing, and nothing more is read.
    void stop() { m_isStopped = true; }

    bool isRouted(const AXObservedElementKey& owner) const { return m_routedOwners.contains(owner); }

private:
    struct Part
    {
        AXObservedElementKey owner;
        qint32 pid = 0;
    };
    using Life = std::weak_ptr<const bool>;

    static QCoro::Task<void> readParts(AXEmbeddedPartRouter* router, Life life, AXEmbeddedPartsReader reader,
                                       qint32 pid, AXObservedElementKey owner, std::stop_token stop);

    AXEmbeddedPartsReader m_reader;
    ObserverLookup m_observerOf;
    fdn::Executor& m_executor;
    QHash<AXObservedElementKey, Part> m_parts;
    // Owners whose parts are read or being read, with their process.
    QHash<AXObservedElementKey, qint32> m_routedOwners;
    bool m_isStopped = false;
    // Reads hold this weakly: a read that finds it gone leaves the router alone.
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
};

} // namespace AccessibilityKit
