// Bookkeeping the observation center consults before it registers or drops notifications: which
// kinds features want per application (reference-counted), and which elements it observes per
// application with how many subscriptions hold each and how many registrations on it are in
// flight. Pure data on the main thread: nothing here talks to the bus.
#pragma once

#include "AccessibilityKit/ax_notification.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace AccessibilityKit {

struct AXNotificationInterestToken
{
    QUuid id;
    qint32 pid = 0;

    bool operator==(const AXNotificationInterestToken&) const = default;
};

size_t qHash(const AXNotificationInterestToken& token, size_t seed = 0);

class AXNotificationInterestLedger
{
public:
    struct Declaration
    {
        qint32 pid = 0;
        QSet<AXNotificationKind> kinds;
    };
    struct Declared
    {
        AXNotificationInterestToken token;
        // Kinds nobody wanted for this application before.
        QSet<AXNotificationKind> newlyNeeded;
    };
    struct Withdrawn
    {
        qint32 pid = 0;
        // Kinds nobody wants for this application any more.
        QSet<AXNotificationKind> noLongerNeeded;
    };

    // Every call makes a new token, also for an empty set or a repeated one.
    Declared declare(const QSet<AXNotificationKind>& kinds, qint32 pid);
    // Nothing for a token that is not (or no longer) declared.
    std::optional<Withdrawn> withdraw(const AXNotificationInterestToken& token);
    QSet<AXNotificationKind> kinds(qint32 pid) const;
    void removeAll();

    const QHash<AXNotificationInterestToken, Declaration>& declarations() const { return m_declarations; }
    // Stored counts are at least 1.
    const QHash<qint32, QHash<AXNotificationKind, qsizetype>>& counts() const { return m_counts; }

private:
    QHash<AXNotificationInterestToken, Declaration> m_declarations;
    QHash<qint32, QHash<AXNotificationKind, qsizetype>> m_counts;
};

class AXFocusSubscriptionLedger
{
public:
    // Appends unless the application already lists the key.
    void track(const AXObservedElementKey& key, qint32 pid);
    // Drops the element from the application's list (and the application once its list is
    // empty); counts stay.
    void untrack(const Platform::Accessibility::ElementHandle& element, qint32 pid);

    void hold(const AXObservedElementKey& key);
    void unhold(const AXObservedElementKey& key);
    void beginInFlight(const AXObservedElementKey& key);
    void endInFlight(const AXObservedElementKey& key);
    // The element reported its destruction: no subscription holds it any more.
    void removeHeld(const AXObservedElementKey& key) { m_held.remove(key); }

    // Drops the application's list and every count of its keys; the keys in list order.
    QList<AXObservedElementKey> forget(qint32 pid);

    QList<AXObservedElementKey> tracked(qint32 pid) const { return m_tracked.value(pid); }
    bool hasTracked(qint32 pid) const { return m_tracked.contains(pid); }
    qsizetype heldCount(const AXObservedElementKey& key) const { return m_held.value(key); }
    qsizetype inFlightCount(const AXObservedElementKey& key) const { return m_inFlight.value(key); }
    // A key is in use while a subscription holds it or a registration on it is in flight.
    bool isInUse(const AXObservedElementKey& key) const { return heldCount(key) > 0 || inFlightCount(key) > 0; }

private:
    using Counts = QHash<AXObservedElementKey, qsizetype>;
    static void increment(Counts& counts, const AXObservedElementKey& key);
    static void decrement(Counts& counts, const AXObservedElementKey& key);

    QHash<qint32, QList<AXObservedElementKey>> m_tracked;
    Counts m_inFlight;
    Counts m_held;
};

} // namespace AccessibilityKit
