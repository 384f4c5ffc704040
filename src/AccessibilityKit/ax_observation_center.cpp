#include "AccessibilityKit/ax_observation_center.h"

namespace AccessibilityKit {

namespace {

fdn::Clock& clockOf(const AXObservationCenter::Dependencies& deps)
{
    return deps.clock ? *deps.clock : fdn::defaultClock();
}

fdn::Executor& executorOf(const AXObservationCenter::Dependencies& deps)
{
    return deps.executor ? *deps.executor : fdn::mainExecutor();
}

QCoro::Task<void> handleLifecycleEventIfAlive(AXObservationCenter* center, std::weak_ptr<const bool> life,
                                              AXApplicationLifecycleEvent event)
{
    if (life.expired())
        co_return;
    co_await center->handleLifecycleEvent(std::move(event));
}

// The event is made here, not captured: g++ 12 misreads a captured variant as uninitialised.
QCoro::Task<void> activateIfAlive(AXObservationCenter* center, std::weak_ptr<const bool> life, qint32 pid,
                                  std::optional<QString> bundleId)
{
    AXApplicationLifecycleEvent event = AXApplicationActivated{pid, std::move(bundleId)};
    return handleLifecycleEventIfAlive(center, std::move(life), std::move(event));
}

} // namespace

AXObservationCenter::AXObservationCenter(Dependencies dependencies, AXApplicationLifecycleSource* lifecycleSource)
    : m_deps(std::move(dependencies))
    , m_lifecycleSource(lifecycleSource)
    , m_clock(clockOf(m_deps))
    , m_executor(executorOf(m_deps))
    , m_ownWrites(m_clock, m_executor)
    , m_backoff(AXProcessBackoffPolicy::standard(), [&clock = m_clock] { return clock.continuousNow(); })
    , m_attribution(m_deps.observedValueReader, m_executor,
                    [this](AXNotificationKind kind, qint32 pid, const Platform::Accessibility::ElementHandle& element,
                           AXWriteAttribution attribution) { deliver(kind, pid, element, attribution); })
    , m_embedded(
          m_deps.embeddedParts, [this](qint32 pid) { return observer(pid); }, m_executor)
{
}

AXObservationCenter::~AXObservationCenter()
{
    QHash<qint32, std::function<void()>> teardowns;
    {
        std::lock_guard lock(m_teardownsMutex);
        teardowns.swap(m_teardowns);
    }
    for (const auto& teardown : std::as_const(teardowns)) {
        if (teardown)
            teardown();
    }
}

void AXObservationCenter::start()
{
    if (m_isStopped || !m_lifecycleSource)
        return;
    Life alive = life();
    m_lifecycleSource->start([this, alive](AXApplicationLifecycleEvent event) {
        return handleLifecycleEventIfAlive(this, alive, std::move(event));
    });
    const std::optional<AXFrontmostApplication> frontmost = m_deps.frontmostApplication ? m_deps.frontmostApplication()
                                                                                        : std::nullopt;
    if (!frontmost)
        return;
    auto body = [this, alive, pid = frontmost->pid, bundleId = frontmost->bundleId]() {
        return activateIfAlive(this, alive, pid, bundleId);
    };
    fdn::spawn(m_executor, std::move(body));
}

void AXObservationCenter::stop()
{
    m_isStopped = true;
    m_attribution.stop();
    m_embedded.stop();
    if (m_lifecycleSource)
        m_lifecycleSource->stop();
    clearBackoff();
    const QList<qint32> pids = m_observers.keys();
    for (qint32 pid : pids)
        removeObserver(pid, false);
    clearFocusReadFailure();
    m_interests.removeAll();
    m_ownWrites.removeAll();
    m_waits.cancelAll();
    m_dispatcher.finishAll();
    m_focus = AXFocusSnapshot::empty();
}

void AXObservationCenter::clearBackoff()
{
    const QList<qint32> pids = m_backoff.entries().keys();
    for (qint32 pid : pids)
        m_backoff.reset(pid);
}

bool AXObservationCenter::hasPendingOwnWrites() const
{
    return m_ownWrites.openWriteCount() > 0 || m_ownWrites.settledWriteCount() > 0;
}

fdn::AsyncStream<AXObservedEvent> AXObservationCenter::makeEventStream(std::optional<qint32> pid)
{
    // Bounded so that a flood of notifications nobody reads cannot grow without limit.
    auto [stream, continuation] = fdn::makeStream<AXObservedEvent>(fdn::Buffering::newest(m_deps.streamBufferLimit));
    m_dispatcher.addSubscription(std::move(continuation), pid);
    return std::move(stream);
}

fdn::AsyncStream<AXObservedEvent> AXObservationCenter::events(qint32 pid)
{
    return makeEventStream(pid);
}

fdn::AsyncStream<AXObservedEvent> AXObservationCenter::events()
{
    return makeEventStream(std::nullopt);
}

QSet<qint32> AXObservationCenter::observedPids() const
{
    QSet<qint32> pids;
    for (auto it = m_observers.cbegin(); it != m_observers.cend(); ++it)
        pids.insert(it.key());
    return pids;
}

QSet<qint32> AXObservationCenter::teardownPids() const
{
    std::lock_guard lock(m_teardownsMutex);
    QSet<qint32> pids;
    for (auto it = m_teardowns.cbegin(); it != m_teardowns.cend(); ++it)
        pids.insert(it.key());
    return pids;
}

bool AXObservationCenter::isFrontmost(qint32 pid) const
{
    if (!m_deps.frontmostApplication)
        return false;
    const std::optional<AXFrontmostApplication> frontmost = m_deps.frontmostApplication();
    return frontmost && frontmost->pid == pid;
}

void AXObservationCenter::clearFocusReadFailure()
{
    m_lastFocusReadFailure.reset();
    m_lastFocusReadFailurePid.reset();
}

void AXObservationCenter::clearFocusReadFailureOf(qint32 pid)
{
    if (m_lastFocusReadFailurePid == pid)
        clearFocusReadFailure();
}

// Write observation.

std::shared_ptr<AXWaitTicket> AXObservationCenter::expectNotification(const AXElementRef& element,
                                                                      const QSet<AXNotificationKind>& kinds,
                                                                      fdn::Duration timeout)
{
    const AXObservedElementKey key{element.element};
    std::shared_ptr<AXWaitTicket> ticket = m_waits.addWait(key, kinds);
    auto body = [this, alive = life(), timeout, id = ticket->id(), key](std::stop_token stop) {
        return expireWait(this, alive, timeout, id, key, std::move(stop));
    };
    fdn::TaskHandle<void> expiry = fdn::spawn(m_executor, std::move(body));
    // The ticket keeps the first expiry of an unresolved wait and cancels any other at once.
    ticket->setExpiry(expiry);
    return ticket;
}

QCoro::Task<void> AXObservationCenter::expireWait(AXObservationCenter* center, Life life, fdn::Duration timeout,
                                                  QUuid id, AXObservedElementKey key, std::stop_token stop)
{
    fdn::Clock* clock = nullptr;
    if (auto alive = life.lock())
        clock = &center->m_clock;
    else
        co_return;
    try {
        co_await clock->sleepContinuous(timeout, stop);
    } catch (...) {
        co_return;
    }
    if (stop.stop_requested() || life.expired())
        co_return;
    center->m_waits.cancelWait(id, key);
}

QCoro::Task<std::optional<AXObservedEvent>> AXObservationCenter::waitForNotification(AXElementRef element,
                                                                                     QSet<AXNotificationKind> kinds,
                                                                                     fdn::Duration timeout)
{
    std::shared_ptr<AXWaitTicket> ticket = expectNotification(element, kinds, timeout);
    std::optional<AXObservedEvent> event = co_await ticket->value();
    co_return event;
}

AXOwnWriteToken AXObservationCenter::beginOwnWrite(const AXElementRef& element, std::optional<fdn::Duration> grace)
{
    return beginOwnWrite(element, std::nullopt, grace);
}

AXOwnWriteToken AXObservationCenter::beginOwnWrite(const AXElementRef& element, std::optional<QString> expecting,
                                                   std::optional<fdn::Duration> grace)
{
    return m_ownWrites.begin(AXObservedElementKey{element.element}, std::move(expecting),
                             grace.value_or(m_deps.ownWriteWindow));
}

void AXObservationCenter::recordExpectation(const QString& value, const AXOwnWriteToken& token)
{
    m_ownWrites.updateExpectation(value, token);
}

void AXObservationCenter::endOwnWrite(const AXOwnWriteToken& token)
{
    m_ownWrites.settle(token);
}

} // namespace AccessibilityKit
