// Events other applications post on the accessibility bus, and subscriptions to them. Every
// operation runs on executor(), the bus thread; callbacks are called there too and must return
// quickly (hand the event on, never wait).
#pragma once

#include "Platform/Accessibility/accessibility_bus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <variant>

namespace Platform::Accessibility {

// One event as the application posted it. `sender` is the unique bus name the bus daemon put
// on the message; `path` the object the event is about.
struct AccessibilityEvent
{
    QString sender;
    QString path;
    // "category:kind[:detail]" as the bus names it, such as "object:state-changed:focused",
    // "object:text-changed:insert", "window:activate" or "focus:".
    QString type;
    qint32 detail1 = 0;
    qint32 detail2 = 0;
    // The event's extra datum when it is a text or an element; nothing otherwise. Text of
    // other applications: never log it.
    std::variant<std::monostate, QString, ElementHandle> anyData;

    bool operator==(const AccessibilityEvent&) const = default;
};

// What one subscriber wants: events of one type from one application, about one element or
// (empty path) about any element of it.
struct EventFilter
{
    // The application's unique bus name (":1.N"), as its element handles carry it.
    QString busName;
    QString path;
    // A full type ("object:text-changed:insert") or a prefix of whole parts
    // ("object:text-changed" takes both insert and delete).
    QString type;

    bool operator==(const EventFilter&) const = default;
};

using EventSubscriptionId = std::uint64_t;

// Counts of what was dropped, for diagnostics.
struct EventCounters
{
    std::uint64_t delivered = 0;
    // Bodies of an unknown shape.
    std::uint64_t malformed = 0;
    // Subscriptions refused because the table was full.
    std::uint64_t refused = 0;
    // Registrations the registry refused or never answered.
    std::uint64_t registrationFailures = 0;
    // Times what is in use was registered again on a new connection or registry.
    std::uint64_t reregistrations = 0;
};

struct EventLimits
{
    // Subscriptions alive at once, across all applications.
    int maxSubscriptions = 4096;
    // An event's text longer than this (UTF-16 units) arrives without its text.
    qint64 maxTextLength = 1'000'000;
};

class AccessibilityEventSource
{
public:
    using EventCallback = std::function<void(const AccessibilityEvent&)>;
    // The application's bus name left the bus; the subscription is gone already.
    using VanishedCallback = std::function<void(const QString& busName)>;

    virtual ~AccessibilityEventSource() = default;

    virtual fdn::Executor& executor() = 0;
    // 0 when the filter is not a known event type or the table is full. Registration with the
    // bus follows in the background; events of the filter arrive once it is done.
    virtual EventSubscriptionId subscribe(EventFilter filter, EventCallback onEvent,
                                          VanishedCallback onVanished = {}) = 0;
    // An unknown or already dropped id is ignored; no callback of it runs afterwards.
    virtual void unsubscribe(EventSubscriptionId id) = 0;
    virtual EventCounters counters() const = 0;
};

} // namespace Platform::Accessibility
