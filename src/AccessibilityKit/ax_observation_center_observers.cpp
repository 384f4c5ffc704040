// One observer per watched process: made on request unless the process is backed off, attached
// without a suspension (so two requests never both attach), and removed together with
// everything kept for the process. Every step that resumes after a suspension re-checks that
// its observer is still the current one; a newer state wins silently.
#include "AccessibilityKit/ax_observation_center.h"

namespace AccessibilityKit {

namespace {

QSet<AXNotificationKind> withTarget(const QSet<AXNotificationKind>& kinds, AXNotificationKind::ObservationTarget target)
{
    QSet<AXNotificationKind> result;
    for (AXNotificationKind kind : kinds) {
        if (kind.observationTarget() == target)
            result.insert(kind);
    }
    return result;
}

} // namespace

bool AXObservationCenter::isCurrentObserver(const ObserverPtr& candidate, qint32 pid) const
{
    const ObserverPtr current = observer(pid);
    return current && current == candidate && !current->isInvalidated();
}

QSet<AXNotificationKind> AXObservationCenter::elementInterestKinds(qint32 pid) const
{
    return withTarget(m_interests.kinds(pid), AXNotificationKind::ObservationTarget::focusedElement);
}

void AXObservationCenter::attach(const ObserverPtr& made)
{
    const qint32 pid = made->pid();
    std::weak_ptr<AXObservedApplication> weakObserver = made;
    made->setNotificationHandler(
        [this, alive = life(), weakObserver](AXNotificationKind kind, Platform::Accessibility::ElementHandle element) {
        const ObserverPtr from = weakObserver.lock();
        if (alive.expired() || !from)
            return;
        receiveNotification(kind, element, from);
    });
    m_observers.insert(pid, made);
    std::lock_guard lock(m_teardownsMutex);
    m_teardowns.insert(pid, made->teardown());
}

QCoro::Task<void> AXObservationCenter::ensureObserver(qint32 pid, std::optional<QString> bundleId)
{
    if (m_isStopped || m_observers.contains(pid))
        co_return;
    const auto entry = m_backoff.entries().constFind(pid);
    if (entry != m_backoff.entries().cend() && entry->isAbandoned)
        m_backoff.reset(pid);
    if (!m_backoff.canAttempt(pid))
        co_return;
    const Life alive = life();
    ObserverPtr made;
    if (m_deps.makeObserver)
        made = co_await m_deps.makeObserver(pid, bundleId);
    if (alive.expired()) {
        if (made)
            discard(made);
        co_return;
    }
    if (!made) {
        m_backoff.recordFailure(pid);
        co_return;
    }
    // Making the observer finds the application on the bus, which suspends: whoever attached
    // meanwhile wins, and a stopped center attaches nothing.
    if (m_isStopped || m_observers.contains(pid)) {
        discard(made);
        co_return;
    }
    attach(made);

    const AXObservedApplication::Registration registered = co_await made->registerKinds(
        AXNotificationKind::applicationKinds(), made->appElementKey());
    if (alive.expired() || !isCurrentObserver(made, pid))
        co_return;
    if (!registered || registered->isEmpty()) {
        co_await handleRegistrationFailure(made, pid);
        co_return;
    }
    m_backoff.reset(pid);

    const QSet<AXNotificationKind> applicationInterests = withTarget(
        m_interests.kinds(pid), AXNotificationKind::ObservationTarget::application);
    if (!applicationInterests.isEmpty()) {
        co_await made->registerKinds(applicationInterests, made->appElementKey());
        if (alive.expired() || !isCurrentObserver(made, pid))
            co_return;
    }
    co_await runFocusRefresh(pid);
    if (alive.expired() || !isCurrentObserver(made, pid))
        co_return;
    co_await restoreHeldSubscriptions(pid);
}

void AXObservationCenter::discard(const ObserverPtr& unused)
{
    unused->invalidate();
    if (const std::function<void()> teardown = unused->teardown())
        teardown();
}

QCoro::Task<void> AXObservationCenter::handleRegistrationFailure(ObserverPtr failed, qint32 pid)
{
    const Life alive = life();
    const AXProcessLiveness liveness = co_await failed->probeLiveness(m_deps.livenessBudget);
    if (alive.expired() || observer(pid) != failed)
        co_return;
    removeObserver(pid, false);
    if (liveness == AXProcessLiveness::dead)
        m_backoff.abandon(pid);
    else
        m_backoff.recordFailure(pid);
}

QCoro::Task<void> AXObservationCenter::restoreHeldSubscriptions(qint32 pid)
{
    const ObserverPtr current = observer(pid);
    if (!current)
        co_return;
    QList<AXElementSubscriptionToken> tokens;
    for (const AXElementSubscriptionToken& token : std::as_const(m_heldSubscriptions)) {
        if (token.pid == pid)
            tokens.append(token);
    }
    const Life alive = life();
    for (const AXElementSubscriptionToken& token : std::as_const(tokens)) {
        if (alive.expired() || observer(pid) != current || current->isInvalidated())
            co_return;
        const bool isAppElement = token.key == current->appElementKey();
        if (!isAppElement) {
            m_ledger.track(token.key, pid);
            m_ledger.hold(token.key);
            m_ledger.beginInFlight(token.key);
        }
        co_await current->registerKinds(registrationSet(pid), token.key);
        if (alive.expired())
            co_return;
        if (!isAppElement) {
            m_ledger.endInFlight(token.key);
            m_embedded.route(pid, token.key);
        }
    }
}

void AXObservationCenter::removeObserver(qint32 pid, bool keepingSubscriptions)
{
    const ObserverPtr removed = m_observers.take(pid);
    if (!removed)
        return;
    removed->invalidate();
    {
        std::lock_guard lock(m_teardownsMutex);
        m_teardowns.remove(pid);
    }
    if (const auto tail = m_focusRefreshTails.constFind(pid); tail != m_focusRefreshTails.cend()) {
        tail->task.cancel();
        m_focusRefreshTails.erase(tail);
    }
    m_focusRefreshRepeats.remove(pid);
    cancelAttributionTails(pid);
    m_embedded.drop(pid);
    clearFocusReadFailureOf(pid);
    if (!keepingSubscriptions)
        dropHeldSubscriptions(pid);
    m_ledger.forget(pid);
    if (m_focus.pid == pid)
        m_focus = AXFocusSnapshot::empty();
    if (!keepingSubscriptions)
        m_dispatcher.finishSubscriptions(pid);
}

void AXObservationCenter::dropHeldSubscriptions(qint32 pid)
{
    for (auto it = m_heldSubscriptions.begin(); it != m_heldSubscriptions.end();) {
        if (it->pid == pid)
            it = m_heldSubscriptions.erase(it);
        else
            ++it;
    }
}

// Element subscriptions and notification interests.

QCoro::Task<AXElementSubscriptionToken> AXObservationCenter::subscribe(Platform::Accessibility::ElementHandle element,
                                                                       qint32 pid)
{
    AXElementSubscriptionToken token{QUuid::createUuid(), pid, AXObservedElementKey{element}};
    const ObserverPtr current = observer(pid);
    if (m_isStopped || !current)
        co_return token;
    m_heldSubscriptions.insert(token.id, token);
    const bool isAppElement = token.key == current->appElementKey();
    if (!isAppElement) {
        m_ledger.track(token.key, pid);
        m_ledger.hold(token.key);
        m_ledger.beginInFlight(token.key);
    }
    const Life alive = life();
    co_await current->registerKinds(registrationSet(pid), token.key);
    if (!alive.expired() && !isAppElement) {
        m_ledger.endInFlight(token.key);
        m_embedded.route(pid, token.key);
    }
    co_return token;
}

void AXObservationCenter::unsubscribe(const AXElementSubscriptionToken& token)
{
    if (!m_heldSubscriptions.remove(token.id))
        return;
    m_ledger.unhold(token.key);
    if (m_ledger.heldCount(token.key) > 0)
        return;
    releaseElementIfUnused(token.pid, token.key);
}

QCoro::Task<AXNotificationInterestToken> AXObservationCenter::declareInterest(QSet<AXNotificationKind> kinds,
                                                                              qint32 pid)
{
    const AXNotificationInterestLedger::Declared declared = m_interests.declare(kinds, pid);
    if (!m_isStopped && m_observers.contains(pid))
        co_await applyNewlyNeededKinds(declared.newlyNeeded, pid);
    co_return declared.token;
}

QCoro::Task<void> AXObservationCenter::applyNewlyNeededKinds(QSet<AXNotificationKind> kinds, qint32 pid)
{
    const ObserverPtr current = observer(pid);
    if (kinds.isEmpty() || !current)
        co_return;
    const Life alive = life();
    const QSet<AXNotificationKind> application = withTarget(kinds, AXNotificationKind::ObservationTarget::application);
    if (!application.isEmpty()) {
        co_await current->registerKinds(application, current->appElementKey());
        if (alive.expired())
            co_return;
    }
    const QSet<AXNotificationKind> focused = withTarget(kinds, AXNotificationKind::ObservationTarget::focusedElement);
    if (focused.isEmpty() || !m_focus.element)
        co_return;
    // The element focused now, whichever application it belongs to.
    const AXObservedElementKey key{m_focus.element->element};
    const bool isAppElement = key == current->appElementKey();
    if (!isAppElement) {
        m_ledger.track(key, pid);
        m_ledger.beginInFlight(key);
    }
    co_await current->registerKinds(focused, key);
    if (!alive.expired() && !isAppElement)
        m_ledger.endInFlight(key);
}

void AXObservationCenter::withdrawInterest(const AXNotificationInterestToken& token)
{
    const std::optional<AXNotificationInterestLedger::Withdrawn> withdrawn = m_interests.withdraw(token);
    if (!withdrawn || withdrawn->noLongerNeeded.isEmpty())
        return;
    const ObserverPtr current = observer(withdrawn->pid);
    if (!current)
        return;
    const QSet<AXNotificationKind> application = withTarget(withdrawn->noLongerNeeded,
                                                            AXNotificationKind::ObservationTarget::application)
        - AXNotificationKind::applicationKinds();
    if (!application.isEmpty())
        current->unregisterKinds(application, current->appElementKey());
    const QSet<AXNotificationKind> focused = withTarget(withdrawn->noLongerNeeded,
                                                        AXNotificationKind::ObservationTarget::focusedElement)
        - AXNotificationKind::focusedElementKinds();
    if (!focused.isEmpty() && m_focus.element)
        current->unregisterKinds(focused, AXObservedElementKey{m_focus.element->element});
}

QCoro::Task<void> AXObservationCenter::observeElement(Platform::Accessibility::ElementHandle element, qint32 pid)
{
    const ObserverPtr current = observer(pid);
    if (!current)
        co_return;
    const AXObservedElementKey key{element};
    const bool isAppElement = key == current->appElementKey();
    if (!isAppElement) {
        m_ledger.track(key, pid);
        m_ledger.beginInFlight(key);
    }
    const Life alive = life();
    co_await current->registerKinds(registrationSet(pid), key);
    if (!alive.expired() && !isAppElement) {
        m_ledger.endInFlight(key);
        m_embedded.route(pid, key);
    }
}

bool AXObservationCenter::isBackedOff(qint32 pid) const
{
    const auto entry = m_backoff.entries().constFind(pid);
    if (entry == m_backoff.entries().cend())
        return false;
    return entry->isAbandoned || m_backoff.now() < entry->nextAttempt;
}

bool AXObservationCenter::isAbandoned(qint32 pid) const
{
    const auto entry = m_backoff.entries().constFind(pid);
    return entry != m_backoff.entries().cend() && entry->isAbandoned;
}

} // namespace AccessibilityKit
