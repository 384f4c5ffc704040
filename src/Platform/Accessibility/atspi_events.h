// AT-SPI2 event signals: which signal carries an event type, what a received signal says, and
// the table of subscriptions that decides what the bus must send us and who gets each event.
#pragma once

#include "Platform/Accessibility/accessibility_events.h"

#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

class QDBusArgument;

namespace Platform::Accessibility::Atspi {

// The "(so)" object reference the argument holds, as it stands (a null reference included);
// nothing when the argument holds anything else.
std::optional<ElementHandle> readReference(const QDBusArgument& argument);

// The signal an event type arrives as: interface, member and (when the type names one) the
// detail string the signal's first argument carries.
struct EventSignal
{
    QString interface;
    QString member;
    QString detail;
    bool operator==(const EventSignal&) const = default;
};

// Nothing for a type outside the known categories or with a malformed name.
std::optional<EventSignal> signalForEventType(const QString& type);
// Whether an event of `eventType` is one `filterType` asks for (whole parts; an empty or
// missing part of the filter takes any).
bool eventTypeMatches(const QString& filterType, const QString& eventType);
// The event a signal carries, read by the message's own signature: GTK's "siiva{sv}" and
// Qt's "siiv(so)". Sender and path come from the message header, never from the body.
std::optional<AccessibilityEvent> parseEvent(const QDBusMessage& message, qint64 maxTextLength);

// One match rule on the bus: the application and the signal.
struct MatchRule
{
    QString busName;
    EventSignal signal;
    bool operator==(const MatchRule&) const = default;
};

// One registration with the registry: an event type, asked of one application only. The
// registry lists it to that application alone, so the others are not told that anyone listens
// (a Qt 5 application that is told forwards every key to the registry before it handles it).
struct Registration
{
    QString type;
    QString busName;
    bool operator==(const Registration&) const = default;
};

inline size_t qHash(const Registration& registration, size_t seed = 0)
{
    return qHashMulti(seed, registration.type, registration.busName);
}

inline size_t qHash(const EventSignal& s, size_t seed = 0)
{
    return qHashMulti(seed, s.interface, s.member, s.detail);
}

inline size_t qHash(const MatchRule& rule, size_t seed = 0)
{
    return qHashMulti(seed, rule.busName, rule.signal);
}

// The subscriptions of every subscriber, and the union of what they need from the bus,
// counted: a type or rule is in use from its first subscription to its last.
class EventSubscriptionTable
{
public:
    using EventCallback = AccessibilityEventSource::EventCallback;
    using VanishedCallback = AccessibilityEventSource::VanishedCallback;

    explicit EventSubscriptionTable(EventLimits limits = {});

    EventSubscriptionId add(EventFilter filter, EventCallback onEvent, VanishedCallback onVanished);
    void remove(EventSubscriptionId id);
    // Hands the event to every subscription of its sender whose path and type match.
    // Callbacks may subscribe and unsubscribe.
    void deliver(const AccessibilityEvent& event);
    // Drops the application's subscriptions, then tells their subscribers.
    void vanish(const QString& busName);
    // A signal that could not be read.
    void countMalformed() { ++m_counters.malformed; }

    bool isEmpty() const { return m_entries.isEmpty(); }
    bool hasApplication(const QString& busName) const { return m_byApplication.contains(busName); }
    QSet<QString> typesInUse() const;
    QSet<MatchRule> rulesInUse() const;
    QSet<Registration> registrationsInUse() const;
    EventCounters& counters() { return m_counters; }
    const EventCounters& counters() const { return m_counters; }
    const EventLimits& limits() const { return m_limits; }

private:
    struct Entry
    {
        EventFilter filter;
        MatchRule rule;
        EventCallback onEvent;
        VanishedCallback onVanished;
    };
    void release(const Entry& entry);

    const EventLimits m_limits;
    EventSubscriptionId m_lastId = 0;
    QHash<EventSubscriptionId, Entry> m_entries;
    QHash<QString, QList<EventSubscriptionId>> m_byApplication;
    QHash<QString, int> m_typeUses;
    QHash<MatchRule, int> m_ruleUses;
    EventCounters m_counters;
};

} // namespace Platform::Accessibility::Atspi
