#include "AccessibilityKit/ax_observer_backend.h"

#include "AccessibilityKit/ax_app_observer.h"
#include "AccessibilityKit/ax_backend.h"
#include "AccessibilityKit/ax_in_process_bus.h"

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;

std::mutex tokenIdMutex;
quint64 lastObserverTokenId = 0;

std::atomic<int> pendingHops{0};

const QString focusEventType = QStringLiteral("focus:");
const QLatin1String stateChangedPrefix("object:state-changed:");

// Qt posts "object:state-changed:focused" and "focus:" for one focus move: the second of such a
// pair (same element, other type) is the same change. Bus thread only.
class FocusPairFilter
{
public:
    bool isSecondOfPair(const Bus::AccessibilityEvent& event)
    {
        const bool second = !m_paired && event.path == m_lastPath && event.type != m_lastType;
        if (second) {
            m_paired = true;
            return true;
        }
        m_lastPath = event.path;
        m_lastType = event.type;
        m_paired = false;
        return false;
    }

private:
    QString m_lastPath;
    QString m_lastType;
    bool m_paired = true;
};

void unsubscribeAll(Bus::AccessibilityEventSource& events, const QList<Bus::EventSubscriptionId>& ids)
{
    for (const Bus::EventSubscriptionId id : ids)
        events.unsubscribe(id);
}

AXObserverToken tokenFor(const Bus::ElementHandle& application, qint32 pid)
{
    return AXObserverToken{AXObserverToken::nextId(), application, std::make_shared<AXSystemObserver>(pid)};
}

QCoro::Task<Bus::Reply<Bus::ElementHandle>> applicationOf(Bus::AccessibilityBus* bus, qint32 pid,
                                                          Bus::AccessibilityBus::Timeout timeout)
{
    co_return co_await bus->applicationElement(pid, timeout);
}

} // namespace

bool AXSystemObserver::isTornDown() const
{
    std::lock_guard lock(m_mutex);
    return m_isTornDown;
}

qsizetype AXSystemObserver::subscriptionCount() const
{
    std::lock_guard lock(m_mutex);
    qsizetype count = 0;
    for (const auto& ids : m_subscriptions)
        count += ids.size();
    return count;
}

quint64 AXObserverToken::nextId()
{
    std::lock_guard lock(tokenIdMutex);
    return ++lastObserverTokenId;
}

size_t qHash(const AXObserverToken& token, size_t seed)
{
    return ::qHash(token.id, seed);
}

AXRefconPointer AXRefconRegistry::registerObject(const std::shared_ptr<AXRefconObject>& object)
{
    m_entries.removeIf([](const auto& entry) { return entry.value().expired(); });
    const void* address = object.get();
    m_entries.insert(address, object);
    return AXRefconPointer{address};
}

void AXRefconRegistry::unregisterPointer(AXRefconPointer pointer)
{
    m_entries.remove(pointer.raw);
}

std::shared_ptr<AXRefconObject> AXRefconRegistry::object(AXRefconPointer pointer) const
{
    const auto found = m_entries.constFind(pointer.raw);
    if (found == m_entries.constEnd())
        return nullptr;
    return found->lock();
}

SystemAXObserverBackend::SystemAXObserverBackend(Bus::AccessibilityBus& bus, Bus::AccessibilityEventSource& events,
                                                 AXLaneRegistry& lanes, std::shared_ptr<AXRefconRegistry> refcons,
                                                 SystemAXObserverSettings settings)
    : m_bus(&bus)
    , m_events(&events)
    , m_lanes(&lanes)
    , m_refcons(std::move(refcons))
    , m_settings(settings)
{
}

QCoro::Task<std::optional<Bus::ElementHandle>> SystemAXObserverBackend::locate(qint32 pid)
{
    // Only the registry knows which bus name belongs to the process: asked on its lane.
    const AXCallTarget::Lane registry{m_bus->systemWideElement().busName};
    Bus::AccessibilityBus* bus = m_bus;
    const Bus::AccessibilityBus::Timeout timeout = busTimeout(m_settings.messagingTimeout);
    AXLaneRegistry::Work<Bus::Reply<Bus::ElementHandle>> work = [bus, pid, timeout]() {
        return applicationOf(bus, pid, timeout);
    };
    const std::optional<Bus::Reply<Bus::ElementHandle>> found = co_await m_lanes->run<Bus::Reply<Bus::ElementHandle>>(
        registry, m_settings.creationBudget, std::move(work));
    if (!found || !found->ok() || found->value.isNull())
        co_return std::nullopt;
    const Bus::ElementHandle application = found->value;
    co_return application;
}

QCoro::Task<std::optional<AXObserverToken>> SystemAXObserverBackend::makeObserver(qint32 pid)
{
    if (pid <= 0)
        co_return std::nullopt;
    std::optional<Bus::ElementHandle> application;
    if (pid == ownProcessIdentifier())
        application = AXInProcessBus::applicationReply(pid).value;
    else
        application = co_await locate(pid);
    if (!application)
        co_return std::nullopt;
    co_return tokenFor(*application, pid);
}

void SystemAXObserverBackend::schedule(const AXObserverToken& token)
{
    AXSystemObserver* observer = token.observer.get();
    if (!observer)
        return;
    std::lock_guard lock(observer->m_mutex);
    if (!observer->m_isTornDown)
        observer->m_delivering.store(true, std::memory_order_release);
}

void SystemAXObserverBackend::unschedule(const AXObserverToken& token)
{
    AXSystemObserver* observer = token.observer.get();
    if (!observer)
        return;
    QList<Bus::EventSubscriptionId> ids;
    {
        std::lock_guard lock(observer->m_mutex);
        if (observer->m_isTornDown)
            return;
        observer->m_isTornDown = true;
        observer->m_delivering.store(false, std::memory_order_release);
        for (const auto& subscribed : std::as_const(observer->m_subscriptions))
            ids += subscribed;
        observer->m_subscriptions.clear();
    }
    if (ids.isEmpty())
        return;
    // Subscriptions belong to the bus thread.
    Bus::AccessibilityEventSource* events = m_events;
    if (events->executor().isCurrent())
        unsubscribeAll(*events, ids);
    else
        events->executor().post([events, ids] { unsubscribeAll(*events, ids); });
}

std::int32_t SystemAXObserverBackend::addNotification(AXNotificationKind kind, const Bus::ElementHandle& element,
                                                      const AXObserverToken& token, AXRefconPointer refcon)
{
    const std::shared_ptr<AXSystemObserver> observer = token.observer;
    if (!observer || observer->isTornDown())
        return AXObserverStatus::invalidObserver;
    const QStringList types = AXObserverEvents::eventTypes(kind);
    // Our own process's events never come back to us over the bus; nothing reports some kinds.
    if (types.isEmpty() || !element.busName.startsWith(QLatin1Char(':')))
        return AXObserverStatus::notificationUnsupported;
    if (!m_events->executor().isCurrent())
        return Bus::Status::cannotComplete;
    const AXSystemObserver::Key key{element, kind};
    {
        std::lock_guard lock(observer->m_mutex);
        if (observer->m_subscriptions.contains(key))
            return AXObserverStatus::notificationAlreadyRegistered;
    }

    const std::weak_ptr<AXSystemObserver> weakObserver = observer;
    auto focusPairs = kind == AXNotificationKind::focusedUIElementChanged ? std::make_shared<FocusPairFilter>()
                                                                          : nullptr;
    Bus::AccessibilityEventSource::EventCallback onEvent = [weakObserver, refcons = std::weak_ptr(m_refcons), refcon,
                                                            kind, element,
                                                            focusPairs](const Bus::AccessibilityEvent& event) {
        const std::shared_ptr<AXSystemObserver> receiver = weakObserver.lock();
        if (!receiver || !receiver->isDelivering())
            return;
        const std::optional<QString> name = AXObserverEvents::notificationName(kind, event);
        if (!name)
            return;
        if (focusPairs && focusPairs->isSecondOfPair(event))
            return;
        axObservationTrampoline(refcons, refcon, *name, AXObserverEvents::notifiedElement(kind, event, element));
    };

    QList<Bus::EventSubscriptionId> ids;
    const QString path = AXObserverEvents::subscribedPath(kind, element);
    for (const QString& type : types) {
        const Bus::EventSubscriptionId id = m_events->subscribe(Bus::EventFilter{element.busName, path, type}, onEvent,
                                                                {});
        if (id == 0) {
            unsubscribeAll(*m_events, ids);
            return Bus::Status::cannotComplete;
        }
        ids.append(id);
    }
    {
        std::lock_guard lock(observer->m_mutex);
        if (!observer->m_isTornDown) {
            observer->m_subscriptions.insert(key, ids);
            return Bus::Status::success;
        }
    }
    // Torn down from another thread meanwhile.
    unsubscribeAll(*m_events, ids);
    return AXObserverStatus::invalidObserver;
}

std::int32_t SystemAXObserverBackend::removeNotification(AXNotificationKind kind, const Bus::ElementHandle& element,
                                                         const AXObserverToken& token)
{
    AXSystemObserver* observer = token.observer.get();
    if (!observer)
        return AXObserverStatus::invalidObserver;
    QList<Bus::EventSubscriptionId> ids;
    {
        std::lock_guard lock(observer->m_mutex);
        ids = observer->m_subscriptions.take(AXSystemObserver::Key{element, kind});
    }
    if (ids.isEmpty())
        return AXObserverStatus::notificationNotRegistered;
    if (m_events->executor().isCurrent()) {
        unsubscribeAll(*m_events, ids);
    } else {
        Bus::AccessibilityEventSource* events = m_events;
        m_events->executor().post([events, ids] { unsubscribeAll(*events, ids); });
    }
    return Bus::Status::success;
}

AXObserverTeardown::AXObserverTeardown(AXObserverToken token, std::shared_ptr<AXObserverBackend> backend)
    : m_token(std::move(token))
    , m_backend(std::move(backend))
{
}

void AXObserverTeardown::tearDown()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_hasTornDown)
            return;
        m_hasTornDown = true;
    }
    if (m_token.observer && m_backend)
        m_backend->unschedule(m_token);
}

bool AXObserverTeardown::hasTornDown() const
{
    std::lock_guard lock(m_mutex);
    return m_hasTornDown;
}

namespace AXObserverEvents {

QStringList eventTypes(AXNotificationKind kind)
{
    static const QLatin1String anyDetail(":*");
    QStringList types;
    for (const QLatin1String source : kind.atspiEventSources())
        types.append(source.endsWith(anyDetail) ? QString(source.chopped(anyDetail.size())) : QString(source));
    if (kind == AXNotificationKind::focusedUIElementChanged)
        types.append(focusEventType);
    return types;
}

QString subscribedPath(AXNotificationKind kind, const Bus::ElementHandle& element)
{
    if (kind.observationTarget() == AXNotificationKind::ObservationTarget::application)
        return {};
    return element.path;
}

std::optional<QString> notificationName(AXNotificationKind kind, const Bus::AccessibilityEvent& event)
{
    const bool produced = kind.isProducedBy(event.type)
        || (kind == AXNotificationKind::focusedUIElementChanged && event.type == focusEventType);
    if (!produced)
        return std::nullopt;
    if (event.type.startsWith(stateChangedPrefix) && event.detail1 == 0)
        return std::nullopt;
    return kind.notificationName();
}

Bus::ElementHandle notifiedElement(AXNotificationKind kind, const Bus::AccessibilityEvent& event,
                                   const Bus::ElementHandle& registered)
{
    if (kind == AXNotificationKind::applicationActivated || kind == AXNotificationKind::applicationDeactivated)
        return registered;
    return Bus::ElementHandle{event.sender, event.path};
}

} // namespace AXObserverEvents

void axObservationTrampoline(std::weak_ptr<AXRefconRegistry> refcons, AXRefconPointer refcon, QString notificationName,
                             Bus::ElementHandle element)
{
    if (!refcon.raw)
        return;
    if (pendingHops.fetch_add(1, std::memory_order_acq_rel) >= AXObserverEvents::maxPendingHops) {
        pendingHops.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    fdn::mainExecutor().post([refcons = std::move(refcons), refcon, notificationName = std::move(notificationName),
                              element = std::move(element)] {
        pendingHops.fetch_sub(1, std::memory_order_acq_rel);
        const std::shared_ptr<AXRefconRegistry> registry = refcons.lock();
        if (!registry)
            return;
        const auto observer = std::dynamic_pointer_cast<AXAppObserver>(registry->object(refcon));
        if (!observer)
            return;
        const std::optional<AXNotificationKind> kind = AXNotificationKind::fromNotificationName(notificationName);
        if (!kind)
            return;
        observer->handle(*kind, element);
    });
}

} // namespace AccessibilityKit
