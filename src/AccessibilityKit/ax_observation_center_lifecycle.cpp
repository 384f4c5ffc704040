// Applications coming to the front, quitting, and the machine waking. Observers made before
// sleep often stop delivering, so a wake rebuilds every one of them, keeping what clients hold.
#include "AccessibilityKit/ax_observation_center.h"

#include "Foundation/attempt.h"

namespace AccessibilityKit {

namespace {

QCoro::Task<void> requestWakeDiscardingReport(AXWakeRequesting* wake, std::weak_ptr<const bool> life, qint32 pid,
                                              std::optional<QString> bundleId)
{
    if (life.expired())
        co_return;
    co_await wake->requestWake(pid, std::move(bundleId), AXWakeContext::appActivation);
}

} // namespace

QCoro::Task<void> AXObservationCenter::handleLifecycleEvent(AXApplicationLifecycleEvent event)
{
    if (m_isStopped)
        co_return;
    if (const auto* activated = std::get_if<AXApplicationActivated>(&event)) {
        requestActivationWake(activated->pid, activated->bundleId);
        // Registering for an application's events tells it someone listens: an editor that then
        // loses its keyboard selections' PRIMARY is observed only on demand (a dictation into it),
        // and only until another application comes to the front.
        dropObserversLosingPrimaryExcept(activated->pid);
        if (m_observers.contains(activated->pid))
            co_await runFocusRefresh(activated->pid);
        else if (!activated->bundleId || !losesPrimaryWhileObserved(*activated->bundleId))
            co_await ensureObserver(activated->pid, activated->bundleId);
    } else if (const auto* terminated = std::get_if<AXApplicationTerminated>(&event)) {
        const qint32 pid = terminated->pid;
        removeObserver(pid, false);
        m_backoff.reset(pid);
        if (m_deps.wake)
            co_await m_deps.wake->forget(pid);
    } else {
        co_await rebuildObserversAfterWake();
    }
}

void AXObservationCenter::dropObserversLosingPrimaryExcept(qint32 frontmost)
{
    QList<qint32> dropped;
    for (auto it = m_observers.cbegin(); it != m_observers.cend(); ++it) {
        const std::optional<QString> bundleId = it.value()->bundleId();
        if (it.key() != frontmost && bundleId && losesPrimaryWhileObserved(*bundleId))
            dropped.append(it.key());
    }
    for (const qint32 pid : std::as_const(dropped))
        removeObserver(pid, false);
}

void AXObservationCenter::requestActivationWake(qint32 pid, std::optional<QString> bundleId)
{
    if (!m_deps.wake || !AXAppProfileRegistry::shouldWake(bundleId, AXWakeContext::appActivation))
        return;
    auto body = [wake = m_deps.wake, alive = life(), pid, bundleId]() {
        return requestWakeDiscardingReport(wake, alive, pid, bundleId);
    };
    fdn::spawn(m_executor, std::move(body));
}

QCoro::Task<void> AXObservationCenter::rebuildObserversAfterWake()
{
    if (m_isStopped)
        co_return;
    struct Entry
    {
        qint32 pid;
        std::optional<QString> bundleId;
    };
    QList<Entry> snapshot;
    for (auto it = m_observers.cbegin(); it != m_observers.cend(); ++it)
        snapshot.append(Entry{it.key(), it.value()->bundleId()});
    for (const Entry& entry : std::as_const(snapshot))
        removeObserver(entry.pid, true);
    clearBackoff();

    const Life alive = life();
    for (const Entry& entry : std::as_const(snapshot)) {
        if (alive.expired() || m_isStopped)
            co_return;
        co_await ensureObserver(entry.pid, entry.bundleId);
        if (alive.expired())
            co_return;
        if (m_observers.contains(entry.pid))
            continue;
        if (m_isStopped)
            co_return;
        m_backoff.reset(entry.pid);
        co_await ensureObserver(entry.pid, entry.bundleId);
        if (alive.expired())
            co_return;
        if (m_observers.contains(entry.pid))
            continue;
        AXProcessLiveness liveness = AXProcessLiveness::unresponsive;
        if (m_deps.livenessProbe)
            liveness = co_await m_deps.livenessProbe(entry.pid, m_deps.livenessBudget);
        if (alive.expired())
            co_return;
        if (m_isStopped || m_observers.contains(entry.pid))
            continue;
        if (liveness == AXProcessLiveness::dead) {
            dropHeldSubscriptions(entry.pid);
            m_dispatcher.finishSubscriptions(entry.pid);
            continue;
        }
        m_backoff.recordFailure(entry.pid);
        const fdn::Duration delay = m_backoff.delay(entry.pid);
        auto body = [this, alive, pid = entry.pid, bundleId = entry.bundleId, delay](std::stop_token stop) {
            return retryAfterWake(this, alive, pid, bundleId, delay, std::move(stop));
        };
        fdn::spawn(m_executor, std::move(body));
    }
}

QCoro::Task<void> AXObservationCenter::retryAfterWake(AXObservationCenter* center, Life life, qint32 pid,
                                                      std::optional<QString> bundleId, fdn::Duration delay,
                                                      std::stop_token stop)
{
    fdn::Clock* clock = nullptr;
    if (life.expired())
        co_return;
    clock = &center->m_clock;
    // Interrupted or not, the checks below decide.
    auto sleepContinuousCall = [&] { return clock->sleepContinuous(delay, stop); };
    co_await fdn::attempt(sleepContinuousCall);
    if (stop.stop_requested() || life.expired() || center->m_isStopped || center->m_observers.contains(pid))
        co_return;
    co_await center->ensureObserver(pid, std::move(bundleId));
}

} // namespace AccessibilityKit
