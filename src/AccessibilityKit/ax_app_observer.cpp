#include "AccessibilityKit/ax_app_observer.h"

#include "AccessibilityKit/ax_backend.h"
#include "AccessibilityKit/ax_in_process_bus.h"

#include <algorithm>

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;
using Kind = AXNotificationKind;

// Codes that leave a kind registered: the application may simply never post it.
bool countsAsAdded(std::int32_t code)
{
    return code == Bus::Status::success || code == AXObserverStatus::notificationAlreadyRegistered
        || code == AXObserverStatus::notificationUnsupported || code == Bus::Status::attributeUnsupported;
}

// Lane work: receives copies only and never touches the observer.
QCoro::Task<QList<Kind>> addOnLane(std::shared_ptr<AXObserverBackend> observerBackend,
                                   std::shared_ptr<AXObserverElementBackend> backend, AXObserverToken token,
                                   Bus::ElementHandle element, QList<Kind> kinds, AXRefconPointer refcon,
                                   bool applyTimeout, float timeout)
{
    if (applyTimeout)
        backend->setMessagingTimeout(element, timeout);
    QList<Kind> added;
    for (const Kind kind : kinds) {
        if (!token.observer)
            continue;
        if (countsAsAdded(observerBackend->addNotification(kind, element, token, refcon)))
            added.append(kind);
    }
    co_return added;
}

QCoro::Task<bool> removeOnLane(std::shared_ptr<AXObserverBackend> observerBackend, AXObserverToken token,
                               QList<QPair<AXObservedElementKey, QList<Kind>>> pairs)
{
    for (const auto& [key, kinds] : pairs) {
        for (const Kind kind : kinds) {
            if (token.observer)
                observerBackend->removeNotification(kind, key.element, token);
        }
    }
    co_return true;
}

QCoro::Task<std::int32_t> readRole(std::shared_ptr<AXObserverElementBackend> backend, qint32 pid,
                                   Bus::ElementHandle application)
{
    const Bus::Reply<Bus::RawValue> reply = co_await backend->copyAttributeValue(pid, application,
                                                                                 QString(AXAttribute::role));
    co_return reply.status;
}

AXRoleReadOutcome outcomeOf(const std::optional<std::int32_t>& status)
{
    if (!status)
        return AXRoleReadMissedBudget{};
    if (const std::optional<AXFailure> failure = AXFailure::fromStatus(*status))
        return *failure;
    return AXRoleReadSucceeded{};
}

QCoro::Task<void> releaseAfter(fdn::AnyTask final, std::shared_ptr<AXRefconRegistry> refcons,
                               std::optional<AXRefconPointer> refcon, AXLaneRegistry* lanes, QString application)
{
    co_await final.finished();
    if (refcon)
        refcons->unregisterPointer(*refcon);
    lanes->release(application);
}

} // namespace

QList<AXNotificationKind> orderedByRawValue(const QSet<AXNotificationKind>& kinds)
{
    QList<AXNotificationKind> ordered(kinds.cbegin(), kinds.cend());
    std::sort(ordered.begin(), ordered.end(),
              [](AXNotificationKind a, AXNotificationKind b) { return a.rawValue() < b.rawValue(); });
    return ordered;
}

AXObserverElementBackend::AXObserverElementBackend(Bus::AccessibilityBus& bus, float defaultMessagingTimeout)
    : m_bus(&bus)
    , m_defaultTimeout(defaultMessagingTimeout)
{
}

void AXObserverElementBackend::setMessagingTimeout(const Bus::ElementHandle& element, float seconds)
{
    std::lock_guard lock(m_mutex);
    if (m_timeouts.size() >= maxApplications && !m_timeouts.contains(element.busName))
        return;
    m_timeouts.insert(element.busName, seconds);
}

float AXObserverElementBackend::messagingTimeout(const Bus::ElementHandle& element) const
{
    std::lock_guard lock(m_mutex);
    return m_timeouts.value(element.busName, m_defaultTimeout);
}

QCoro::Task<Bus::Reply<Bus::RawValue>> AXObserverElementBackend::copyAttributeValue(qint32 pid,
                                                                                    Bus::ElementHandle element,
                                                                                    QString attribute)
{
    // Calling ourselves over the bus while the main thread waits would deadlock.
    if (pid == ownProcessIdentifier())
        co_return AXInProcessBus::read(element, attribute);
    const Bus::AccessibilityBus::Timeout timeout = busTimeout(messagingTimeout(element));
    co_return co_await m_bus->copyAttributeValue(element, attribute, timeout);
}

QCoro::Task<std::shared_ptr<AXAppObserver>> AXAppObserver::make(qint32 pid, std::optional<QString> bundleId,
                                                                Dependencies dependencies,
                                                                AXAppObserverSettings settings)
{
    const std::optional<AXObserverToken> token = co_await dependencies.observerBackend->makeObserver(pid);
    if (!token)
        co_return std::shared_ptr<AXAppObserver>();
    co_return make(*token, pid, std::move(bundleId), std::move(dependencies), settings);
}

std::shared_ptr<AXAppObserver> AXAppObserver::make(AXObserverToken token, qint32 pid, std::optional<QString> bundleId,
                                                   Dependencies dependencies, AXAppObserverSettings settings)
{
    auto observer = std::make_shared<AXAppObserver>(Passkey{}, std::move(token), pid, std::move(bundleId),
                                                    std::move(dependencies), settings);
    observer->m_refcon = observer->m_refcons->registerObject(observer);
    if (observer->m_token.observer)
        observer->m_observerBackend->schedule(observer->m_token);
    return observer;
}

AXAppObserver::AXAppObserver(Passkey, AXObserverToken token, qint32 pid, std::optional<QString> bundleId,
                             Dependencies dependencies, AXAppObserverSettings settings)
    : m_pid(pid)
    , m_bundleId(std::move(bundleId))
    , m_token(std::move(token))
    , m_teardown(std::make_shared<AXObserverTeardown>(m_token, dependencies.observerBackend))
    , m_backend(std::move(dependencies.backend))
    , m_observerBackend(std::move(dependencies.observerBackend))
    , m_lanes(dependencies.lanes)
    , m_refcons(dependencies.refcons)
    , m_settings(settings)
    , m_placement(AXCallTarget::forProcess(pid, m_token.application.busName).placement)
{
}

AXAppObserver::~AXAppObserver()
{
    m_teardown->tearDown();
}

quint64 AXAppObserver::subscriptionEpoch(const Key& key)
{
    const auto found = m_subscriptionEpochs.constFind(key);
    if (found != m_subscriptionEpochs.constEnd())
        return *found;
    ++m_lastSubscriptionEpoch;
    m_subscriptionEpochs.insert(key, m_lastSubscriptionEpoch);
    return m_lastSubscriptionEpoch;
}

QCoro::Task<AXAppObserver::RegistrationResult> AXAppObserver::registerKinds(QSet<AXNotificationKind> kinds, Key key)
{
    // Held for the whole call: the result is applied to this observer.
    const std::shared_ptr<AXAppObserver> self = shared_from_this();
    if (m_isInvalidated || !m_refcon)
        co_return RegistrationResult::unavailable();
    const QSet<Kind> current = m_registered.value(key);
    const QSet<Kind> missing = kinds - current;
    if (missing.isEmpty())
        co_return RegistrationResult::registered(current);
    const bool applyTimeout = !m_timeoutAppliedElements.contains(key);
    if (applyTimeout)
        m_timeoutAppliedElements.insert(key);
    const QList<Kind> ordered = orderedByRawValue(missing);
    const quint64 epoch = subscriptionEpoch(key);

    AXLaneRegistry::Work<QList<Kind>> work = [observerBackend = m_observerBackend, backend = m_backend, token = m_token,
                                              element = key.element, ordered, refcon = *m_refcon, applyTimeout,
                                              timeout = m_settings.messagingTimeout]() {
        return addOnLane(observerBackend, backend, token, element, ordered, refcon, applyTimeout, timeout);
    };
    const std::optional<QList<Kind>> added = co_await m_lanes->run<QList<Kind>>(
        m_placement, m_settings.registrationBudget, std::move(work));

    const auto epochNow = m_subscriptionEpochs.constFind(key);
    const bool isCurrent = epochNow != m_subscriptionEpochs.constEnd() && *epochNow == epoch;
    if (!added) {
        if (applyTimeout && isCurrent)
            m_timeoutAppliedElements.remove(key);
        co_return RegistrationResult::notRegistered();
    }
    const QSet<Kind> addedSet(added->cbegin(), added->cend());
    if (!m_isInvalidated && isCurrent) {
        if (addedSet.isEmpty())
            co_return RegistrationResult::notRegistered();
        if (!m_registered.contains(key))
            m_registrationOrder.append(key);
        QSet<Kind>& set = m_registered[key];
        set.unite(addedSet);
        const QSet<Kind> result = set;
        co_return RegistrationResult::registered(result);
    }
    // Forgotten meanwhile: what the stale run still added is removed again.
    if (!addedSet.isEmpty() && !m_isInvalidated) {
        QList<QPair<Key, QSet<Kind>>> stale;
        stale.append(qMakePair(key, addedSet));
        scheduleRemoval(stale);
    }
    co_return RegistrationResult::unavailable();
}

void AXAppObserver::unregisterKinds(const QSet<AXNotificationKind>& kinds, const Key& key)
{
    const auto found = m_registered.find(key);
    if (found == m_registered.end())
        return;
    const QSet<Kind> gone = kinds & *found;
    if (gone.isEmpty())
        return;
    const QSet<Kind> left = *found - gone;
    if (!left.isEmpty()) {
        *found = left;
    } else {
        m_registered.erase(found);
        m_registrationOrder.removeAll(key);
        m_timeoutAppliedElements.remove(key);
    }
    QList<QPair<Key, QSet<Kind>>> pairs;
    pairs.append(qMakePair(key, gone));
    scheduleRemoval(pairs);
}

void AXAppObserver::forget(const Key& key)
{
    ++m_lastSubscriptionEpoch;
    m_subscriptionEpochs.insert(key, m_lastSubscriptionEpoch);
    const auto found = m_registered.constFind(key);
    if (found == m_registered.constEnd())
        return;
    const QSet<Kind> taken = *found;
    m_registered.erase(found);
    m_registrationOrder.removeAll(key);
    m_timeoutAppliedElements.remove(key);
    QList<QPair<Key, QSet<Kind>>> pairs;
    pairs.append(qMakePair(key, taken));
    scheduleRemoval(pairs);
}

std::optional<fdn::AnyTask> AXAppObserver::scheduleRemoval(const QList<QPair<Key, QSet<AXNotificationKind>>>& pairs)
{
    if (m_isInvalidated)
        return std::nullopt;
    Pairs ordered;
    for (const auto& [key, kinds] : pairs) {
        if (!kinds.isEmpty())
            ordered.append(qMakePair(key, orderedByRawValue(kinds)));
    }
    if (ordered.isEmpty())
        return std::nullopt;
    const QUuid id = QUuid::createUuid();
    RemovalJob job{m_observerBackend, m_token, m_lanes, m_placement, m_settings.teardownBudget, std::move(ordered)};
    std::weak_ptr<AXAppObserver> weak = weak_from_this();
    auto body = [weak, id, job](std::stop_token stop) { return runRemoval(weak, id, job, std::move(stop)); };
    const fdn::AnyTask task = fdn::spawn(fdn::mainExecutor(), std::move(body));
    m_pendingRemovals.insert(id, task);
    return task;
}

QCoro::Task<void> AXAppObserver::runRemoval(std::weak_ptr<AXAppObserver> observer, QUuid id, RemovalJob job,
                                            std::stop_token stop)
{
    if (stop.stop_requested())
        co_return;
    AXLaneRegistry::Work<bool> work = [observerBackend = job.observerBackend, token = job.token, pairs = job.pairs]() {
        return removeOnLane(observerBackend, token, pairs);
    };
    const std::optional<bool> ran = co_await job.lanes->run<bool>(job.placement, job.budget, std::move(work));
    Q_UNUSED(ran);
    if (const std::shared_ptr<AXAppObserver> self = observer.lock())
        self->removalFinished(id);
}

void AXAppObserver::handle(AXNotificationKind kind, const ElementHandle& element)
{
    if (m_isInvalidated)
        return;
    // The delegate may drop this observer: it stays alive until the call is over.
    const std::shared_ptr<AXAppObserver> self = shared_from_this();
    if (kind == AXNotificationKind::uiElementDestroyed)
        forget(Key{element});
    if (const std::shared_ptr<AXAppObserverDelegate> receiver = m_delegate.lock())
        receiver->receiveNotification(kind, element, *this);
}

QCoro::Task<AXProcessLiveness> AXAppObserver::probeLiveness(fdn::Duration budget)
{
    AXLaneRegistry::Work<std::int32_t> work = [backend = m_backend, pid = m_pid, application = m_token.application]() {
        return readRole(backend, pid, application);
    };
    AXLaneRegistry* lanes = m_lanes;
    const AXCallTarget::Placement placement = m_placement;
    const std::optional<std::int32_t> status = co_await lanes->run<std::int32_t>(placement, budget, std::move(work));
    co_return classify(outcomeOf(status));
}

void AXAppObserver::invalidate()
{
    if (m_isInvalidated)
        return;
    m_delegate.reset();
    for (const fdn::AnyTask& task : std::as_const(m_pendingRemovals))
        task.cancel();
    m_pendingRemovals.clear();
    QList<QPair<Key, QSet<Kind>>> pairs;
    for (auto key = m_registrationOrder.crbegin(); key != m_registrationOrder.crend(); ++key) {
        const QSet<Kind> kinds = m_registered.value(*key);
        if (!kinds.isEmpty())
            pairs.append(qMakePair(*key, kinds));
    }
    m_registered.clear();
    m_registrationOrder.clear();
    m_timeoutAppliedElements.clear();
    m_subscriptionEpochs.clear();
    std::optional<fdn::AnyTask> final = scheduleRemoval(pairs);
    m_isInvalidated = true;
    m_teardown->tearDown();
    finishTeardown(std::move(final));
}

void AXAppObserver::finishTeardown(std::optional<fdn::AnyTask> final)
{
    const std::optional<AXRefconPointer> refcon = m_refcon;
    m_refcon.reset();
    if (!final) {
        if (refcon)
            m_refcons->unregisterPointer(*refcon);
        m_lanes->release(m_token.application.busName);
        return;
    }
    auto body =
        [task = *final, refcons = m_refcons, refcon, lanes = m_lanes, application = m_token.application.busName]() {
        return releaseAfter(task, refcons, refcon, lanes, application);
    };
    fdn::spawn(fdn::mainExecutor(), std::move(body));
}

} // namespace AccessibilityKit
