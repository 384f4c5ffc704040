// The seam between the accessibility bus's events and the per-application observers. A system
// observer here is an application resolved to its bus name; adding a notification kind on an
// element subscribes to every bus event type that produces the kind (about the element, or about
// the whole application for application kinds) and removing it unsubscribes. Every event of a
// subscription goes through the trampoline, which hops to the main thread and finds its observer
// through the refcon registry's weak entries, dropping the event when the observer is gone.
#pragma once

#include "AccessibilityKit/ax_lane_registry.h"
#include "AccessibilityKit/ax_notification.h"
#include "Platform/Accessibility/accessibility_events.h"

#include <QHash>

#include <atomic>
#include <memory>
#include <mutex>

namespace AccessibilityKit {

// Status codes of the observer calls, beside the bus's own.
namespace AXObserverStatus {
constexpr std::int32_t invalidObserver = -25203;
constexpr std::int32_t notificationUnsupported = -25207;
constexpr std::int32_t notificationAlreadyRegistered = -25209;
constexpr std::int32_t notificationNotRegistered = -25210;
} // namespace AXObserverStatus

// The event subscriptions of one application's observer. Its table is reached from the bus
// thread (adds, removes) and from any thread (tear-down), under its own lock.
class AXSystemObserver
{
public:
    explicit AXSystemObserver(qint32 pid) : m_pid(pid) {}
    AXSystemObserver(const AXSystemObserver&) = delete;
    AXSystemObserver& operator=(const AXSystemObserver&) = delete;

    qint32 pid() const { return m_pid; }
    // Events are handed on only between scheduling and tear-down.
    bool isDelivering() const { return m_delivering.load(std::memory_order_acquire); }
    bool isTornDown() const;
    // Subscriptions alive, for diagnostics and tests.
    qsizetype subscriptionCount() const;

private:
    friend class SystemAXObserverBackend;
    struct Key
    {
        Platform::Accessibility::ElementHandle element;
        AXNotificationKind kind;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.element, key.kind); }

    const qint32 m_pid;
    std::atomic<bool> m_delivering{false};
    mutable std::mutex m_mutex;
    bool m_isTornDown = false;
    QHash<Key, QList<Platform::Accessibility::EventSubscriptionId>> m_subscriptions;
};

// One made observer: a process-wide unique id, the application element it was made for, and the
// system observer (retained while the token lives). Equal by id.
struct AXObserverToken
{
    quint64 id = 0;
    Platform::Accessibility::ElementHandle application;
    std::shared_ptr<AXSystemObserver> observer;

    bool operator==(const AXObserverToken& other) const { return id == other.id; }
    // The next id of the process-wide counter: 1 first, never reused.
    static quint64 nextId();
};

size_t qHash(const AXObserverToken& token, size_t seed = 0);

// The address under which the refcon registry finds an observer.
struct AXRefconPointer
{
    const void* raw = nullptr;
    bool operator==(const AXRefconPointer&) const = default;
};

inline size_t qHash(AXRefconPointer pointer, size_t seed = 0)
{
    return ::qHash(quintptr(pointer.raw), seed);
}

// What the refcon registry may hold.
class AXRefconObject
{
public:
    virtual ~AXRefconObject() = default;
};

// Weak entries keyed by the objects' own addresses. Main thread only.
class AXRefconRegistry
{
public:
    // Prunes entries of gone objects first; replaces an entry stored under the same address.
    AXRefconPointer registerObject(const std::shared_ptr<AXRefconObject>& object);
    void unregisterPointer(AXRefconPointer pointer);
    // Nothing when the pointer is not registered or its object is gone.
    std::shared_ptr<AXRefconObject> object(AXRefconPointer pointer) const;
    qsizetype entryCount() const { return m_entries.size(); }

private:
    QHash<const void*, std::weak_ptr<AXRefconObject>> m_entries;
};

class AXObserverBackend
{
public:
    virtual ~AXObserverBackend() = default;

    // Main thread. Nothing when the process has no application on the bus within the budget.
    virtual QCoro::Task<std::optional<AXObserverToken>> makeObserver(qint32 pid) = 0;
    // Main thread: events of the observer start to be handed on.
    virtual void schedule(const AXObserverToken& token) = 0;
    // Any thread: no event of the observer is handed on any more and all its subscriptions end.
    virtual void unschedule(const AXObserverToken& token) = 0;
    // On the application's lane. The status code; the caller classifies it.
    virtual std::int32_t addNotification(AXNotificationKind kind, const Platform::Accessibility::ElementHandle& element,
                                         const AXObserverToken& token, AXRefconPointer refcon) = 0;
    virtual std::int32_t removeNotification(AXNotificationKind kind,
                                            const Platform::Accessibility::ElementHandle& element,
                                            const AXObserverToken& token) = 0;
};

struct SystemAXObserverSettings
{
    // Budget of resolving a process to its application on the registry's lane.
    fdn::Duration creationBudget = AXTimeouts::observation;
    float messagingTimeout = AXTimeouts::observationMessaging;
};

// Over the bus (application look-up) and its event source. The lanes must run on the event
// source's executor; both must outlive the observers made here. Events reach the observers
// registered in `refcons`.
class SystemAXObserverBackend final : public AXObserverBackend
{
public:
    SystemAXObserverBackend(Platform::Accessibility::AccessibilityBus& bus,
                            Platform::Accessibility::AccessibilityEventSource& events, AXLaneRegistry& lanes,
                            std::shared_ptr<AXRefconRegistry> refcons, SystemAXObserverSettings settings = {});

    QCoro::Task<std::optional<AXObserverToken>> makeObserver(qint32 pid) override;
    void schedule(const AXObserverToken& token) override;
    void unschedule(const AXObserverToken& token) override;
    std::int32_t addNotification(AXNotificationKind kind, const Platform::Accessibility::ElementHandle& element,
                                 const AXObserverToken& token, AXRefconPointer refcon) override;
    std::int32_t removeNotification(AXNotificationKind kind, const Platform::Accessibility::ElementHandle& element,
                                    const AXObserverToken& token) override;

private:
    QCoro::Task<std::optional<Platform::Accessibility::ElementHandle>> locate(qint32 pid);

    Platform::Accessibility::AccessibilityBus* m_bus;
    Platform::Accessibility::AccessibilityEventSource* m_events;
    AXLaneRegistry* m_lanes;
    std::shared_ptr<AXRefconRegistry> m_refcons;
    SystemAXObserverSettings m_settings;
};

// Detaches an observer exactly once, from whichever side gets there first; usable from any
// thread. Destroying it does not tear down.
class AXObserverTeardown
{
public:
    AXObserverTeardown(AXObserverToken token, std::shared_ptr<AXObserverBackend> backend);

    void tearDown();
    bool hasTornDown() const;
    const AXObserverToken& token() const { return m_token; }

private:
    const AXObserverToken m_token;
    const std::shared_ptr<AXObserverBackend> m_backend;
    mutable std::mutex m_mutex;
    bool m_hasTornDown = false;
};

// How bus events stand for notification kinds.
namespace AXObserverEvents {
// The event types subscribed for a kind (whole parts: "object:text-changed" takes insert and
// delete). Qt announces a focus move with "focus:" as well.
QStringList eventTypes(AXNotificationKind kind);
// Application kinds follow the whole application (empty path); the others one element.
QString subscribedPath(AXNotificationKind kind, const Platform::Accessibility::ElementHandle& element);
// The notification name an event of a subscription for `kind` posts; nothing when it posts none
// (a state that was cleared gains no focus and destroys nothing).
std::optional<QString> notificationName(AXNotificationKind kind,
                                        const Platform::Accessibility::AccessibilityEvent& event);
// The element a notification names: the application for activation changes, else the event's.
Platform::Accessibility::ElementHandle notifiedElement(AXNotificationKind kind,
                                                       const Platform::Accessibility::AccessibilityEvent& event,
                                                       const Platform::Accessibility::ElementHandle& registered);
// Events waiting for the main thread at most; later ones are dropped until it catches up.
constexpr int maxPendingHops = 4096;
} // namespace AXObserverEvents

// Every subscription's event ends here, on the bus thread: a null refcon is dropped; otherwise
// the notification continues on the main thread, where `refcons` (while it lasts) must name a
// live AXAppObserver and the name a known kind, or it is dropped.
void axObservationTrampoline(std::weak_ptr<AXRefconRegistry> refcons, AXRefconPointer refcon, QString notificationName,
                             Platform::Accessibility::ElementHandle element);

} // namespace AccessibilityKit
