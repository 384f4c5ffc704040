// Keeping the frontmost application's focus current. Refreshes may overlap across their reads
// and registrations: every decision to change the focus is taken after the last suspension and
// compares generations, so the refresh started last wins.
#include "AccessibilityKit/ax_observation_center.h"

namespace AccessibilityKit {

QSet<AXNotificationKind> AXObservationCenter::registrationSet(qint32 pid) const
{
    return AXNotificationKind::focusedElementKinds() | elementInterestKinds(pid);
}

QCoro::Task<AXObservationCenter::FocusRefreshResult> AXObservationCenter::runFocusRefresh(qint32 pid)
{
    const ObserverPtr current = observer(pid);
    if (!current) {
        clearFocusReadFailureOf(pid);
        co_return FocusRefreshResult{AXFocusRefreshAssessment::unobserved(), m_focus};
    }
    if (!isFrontmost(pid)) {
        clearFocusReadFailureOf(pid);
        co_return FocusRefreshResult{AXFocusRefreshAssessment::frontmostMismatch(), m_focus};
    }
    const quint64 generation = ++m_focusGeneration;
    const Life alive = life();
    // The observer's application id, not the frontmost one's: the observer is what we watch.
    AXFocusReadRequest request{pid, current->bundleId()};
    const AXFocusReadOutcome outcome = co_await m_deps.focusReader(std::move(request));
    if (alive.expired())
        co_return FocusRefreshResult{AXFocusRefreshAssessment::unobserved(), AXFocusSnapshot::empty()};

    if (const std::optional<AXFailure> failure = outcome.failure()) {
        if (m_lastAppliedFocusGeneration < generation && isFrontmost(pid)) {
            m_lastFocusReadFailure = *failure;
            m_lastFocusReadFailurePid = pid;
        }
        co_return FocusRefreshResult{AXFocusRefreshAssessment::unreadable(*failure), m_focus};
    }
    if (m_lastAppliedFocusGeneration < generation && isFrontmost(pid))
        clearFocusReadFailure();
    AXFocusSnapshot applied = co_await applyFocus(*outcome.snapshot(), pid, generation);
    co_return FocusRefreshResult{AXFocusRefreshAssessment::refreshed(applied), applied};
}

// Answers copies of the focus: g++ 12 moves out of a member named in `co_return`.
QCoro::Task<AXFocusSnapshot> AXObservationCenter::applyFocus(AXFocusSnapshot snapshot, qint32 pid, quint64 generation)
{
    const ObserverPtr current = observer(pid);
    if (m_lastAppliedFocusGeneration >= generation || !isFrontmost(pid) || !current)
        co_return currentFocus();
    if (!snapshot.element) {
        m_lastAppliedFocusGeneration = generation;
        m_focus = snapshot;
        co_return currentFocus();
    }
    const AXObservedElementKey key{snapshot.element->element};
    const bool isAppElement = key == current->appElementKey();
    if (!isAppElement) {
        m_ledger.track(key, pid);
        m_ledger.beginInFlight(key);
    }
    const Life alive = life();
    co_await current->registerKinds(registrationSet(pid), key);
    if (alive.expired())
        co_return snapshot;
    if (!isAppElement)
        m_ledger.endInFlight(key);

    const ObserverPtr now = observer(pid);
    if (m_lastAppliedFocusGeneration < generation && isFrontmost(pid) && now) {
        m_lastAppliedFocusGeneration = generation;
        m_focus = snapshot;
        retireTrackedElements(pid, key, now);
        if (!isAppElement)
            m_embedded.route(pid, key);
        co_return currentFocus();
    }
    m_lastAppliedFocusGeneration = std::max(m_lastAppliedFocusGeneration, generation);
    releaseElementIfUnused(pid, key);
    co_return currentFocus();
}

void AXObservationCenter::retireTrackedElements(qint32 pid, const AXObservedElementKey& keep,
                                                const ObserverPtr& current)
{
    const AXObservedElementKey appElement = current->appElementKey();
    QList<AXObservedElementKey> kept;
    for (const AXObservedElementKey& tracked : m_ledger.tracked(pid)) {
        if (tracked == keep || tracked == appElement)
            continue;
        if (m_waits.hasWaits(tracked) || m_ledger.inFlightCount(tracked) > 0 || m_ledger.heldCount(tracked) > 0) {
            kept.append(tracked);
            continue;
        }
        current->forget(tracked);
        // The element focused now may be one of its parts (a page's textarea clicked into), which
        // keeps the registration it was just given.
        m_embedded.forget(tracked, current, keep);
    }
    if (!(keep == appElement))
        kept.append(keep);
    // The ledger keeps lists by appending; rebuild the process's list in the kept order.
    for (const AXObservedElementKey& tracked : m_ledger.tracked(pid))
        m_ledger.untrack(tracked.element, pid);
    for (const AXObservedElementKey& key : std::as_const(kept))
        m_ledger.track(key, pid);
}

void AXObservationCenter::releaseElementIfUnused(qint32 pid, const AXObservedElementKey& key)
{
    const ObserverPtr current = observer(pid);
    if (!current)
        return;
    if (key == current->appElementKey())
        return;
    if (m_focus.element && m_focus.element->element == key.element)
        return;
    if (m_waits.hasWaits(key) || m_ledger.inFlightCount(key) > 0 || m_ledger.heldCount(key) > 0)
        return;
    current->forget(key);
    std::optional<AXObservedElementKey> focused;
    if (m_focus.element)
        focused = AXObservedElementKey{m_focus.element->element};
    m_embedded.forget(key, current, focused);
    m_ledger.untrack(key.element, pid);
}

QCoro::Task<AXFocusSnapshot> AXObservationCenter::refreshFocus(qint32 pid)
{
    FocusRefreshResult result = co_await runFocusRefresh(pid);
    co_return result.snapshot;
}

QCoro::Task<AXFocusRefreshAssessment> AXObservationCenter::assessFocus(qint32 pid)
{
    const Life alive = life();
    FocusRefreshResult result = co_await runFocusRefresh(pid);
    if (alive.expired() || !isFrontmost(pid))
        co_return AXFocusRefreshAssessment::frontmostMismatch();
    co_return result.assessment;
}

void AXObservationCenter::scheduleFocusRefresh(qint32 pid)
{
    if (m_isStopped)
        return;
    if (m_focusRefreshTails.contains(pid)) {
        m_focusRefreshRepeats.insert(pid);
        return;
    }
    const QUuid id = QUuid::createUuid();
    auto body = [this, alive = life(), pid, id](std::stop_token stop) {
        return focusRefreshTail(this, alive, pid, id, std::move(stop));
    };
    // Stored before the task first runs: spawn only queues it.
    m_focusRefreshTails.insert(pid, FocusRefreshTail{id, fdn::spawn(m_executor, std::move(body))});
}

QCoro::Task<void> AXObservationCenter::focusRefreshTail(AXObservationCenter* center, Life life, qint32 pid, QUuid id,
                                                        std::stop_token stop)
{
    if (life.expired())
        co_return;
    if (stop.stop_requested()) {
        center->finishFocusRefresh(pid, id);
        co_return;
    }
    for (;;) {
        co_await center->runFocusRefresh(pid);
        if (life.expired())
            co_return;
        const bool repeat = center->m_focusRefreshRepeats.remove(pid);
        if (!repeat || stop.stop_requested()) {
            center->finishFocusRefresh(pid, id);
            co_return;
        }
    }
}

void AXObservationCenter::finishFocusRefresh(qint32 pid, const QUuid& id)
{
    const auto it = m_focusRefreshTails.constFind(pid);
    if (it == m_focusRefreshTails.cend() || it->id != id)
        return;
    m_focusRefreshTails.erase(it);
    m_focusRefreshRepeats.remove(pid);
}

} // namespace AccessibilityKit
