// The one place through which the program follows other applications: one observer per
// watched application, the focus of the frontmost application, waits and event streams fed by
// every accepted notification (marked as our own write or an external change), and the
// reactions to applications coming to the front, quitting and the machine waking.
#pragma once

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_app_lifecycle_source.h"
#include "AccessibilityKit/ax_attribution_chains.h"
#include "AccessibilityKit/ax_embedded_part_router.h"
#include "AccessibilityKit/ax_focus_reader.h"
#include "AccessibilityKit/ax_interest_ledgers.h"
#include "AccessibilityKit/ax_observed_application.h"
#include "AccessibilityKit/ax_observed_event_dispatcher.h"
#include "AccessibilityKit/ax_own_write_ledger.h"
#include "AccessibilityKit/ax_process_backoff.h"
#include "AccessibilityKit/ax_wait_store.h"
#include "AccessibilityKit/ax_wake_coordinator.h"
#include "Foundation/attempt.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace AccessibilityKit {

using AXFocusReader = std::function<QCoro::Task<AXFocusReadOutcome>(AXFocusReadRequest)>;
using AXFrontmostApplicationQuery = std::function<std::optional<AXFrontmostApplication>()>;

// What the application tree sessions follow.
class AXSessionObservationSource
{
public:
    virtual ~AXSessionObservationSource() = default;
    virtual AXFocusSnapshot currentFocus() const = 0;
    virtual bool hasPendingOwnWrites() const = 0;
    virtual fdn::AsyncStream<AXObservedEvent> events(qint32 pid) = 0;
    virtual QCoro::Task<AXFocusSnapshot> refreshFocus(qint32 pid) = 0;
    virtual QCoro::Task<void> observeElement(Platform::Accessibility::ElementHandle element, qint32 pid) = 0;
};

// What the text writer and its verifier use. Main thread only.
class AXWriteObserving
{
public:
    virtual ~AXWriteObserving() = default;
    virtual std::shared_ptr<AXWaitTicket> expectNotification(const AXElementRef& element,
                                                             const QSet<AXNotificationKind>& kinds,
                                                             fdn::Duration timeout) = 0;
    virtual AXOwnWriteToken beginOwnWrite(const AXElementRef& element, std::optional<fdn::Duration> grace) = 0;
    virtual void endOwnWrite(const AXOwnWriteToken& token) = 0;
};

// Main thread only; only the table of teardowns is reached from other threads (destruction).
class AXObservationCenter final : public AXSessionObservationSource, public AXWriteObserving
{
public:
    // Everything the center works with; the system's own pieces unless a caller gives others.
    struct Dependencies
    {
        AXObservedApplicationFactory makeObserver;
        AXFocusReader focusReader;
        AXFrontmostApplicationQuery frontmostApplication;
        AXObservedValueReader observedValueReader;
        AXProcessLivenessProbe livenessProbe;
        // Nothing routed from embedded elements when null.
        AXEmbeddedPartsReader embeddedParts;
        // Told of every element an application reports newly focused, so that focus reads can
        // start from it instead of searching.
        std::function<void(qint32 pid, const Platform::Accessibility::ElementHandle& element)> focusReported;
        fdn::Duration ownWriteWindow = std::chrono::milliseconds(750);
        fdn::Duration livenessBudget = std::chrono::seconds(1);
        // Each event stream keeps at most this many undelivered events; beyond it the oldest goes.
        std::size_t streamBufferLimit = 1024;
        // Held by the caller, who keeps it alive as long as the center.
        AXWakeRequesting* wake = nullptr;
        fdn::Clock* clock = nullptr; // the default clock when null
        fdn::Executor* executor = nullptr; // the main executor when null
    };

    AXObservationCenter(Dependencies dependencies, AXApplicationLifecycleSource* lifecycleSource);
    ~AXObservationCenter() override;
    AXObservationCenter(const AXObservationCenter&) = delete;
    AXObservationCenter& operator=(const AXObservationCenter&) = delete;

    void start();
    void stop();
    bool isStopped() const { return m_isStopped; }

    // Queries and streams.
    AXFocusSnapshot currentFocus() const override { return m_focus; }
    bool hasPendingOwnWrites() const override;
    // Every later event of that process, until its observer goes without keeping subscriptions
    // or the center stops.
    fdn::AsyncStream<AXObservedEvent> events(qint32 pid) override;
    // Every later event of every process.
    fdn::AsyncStream<AXObservedEvent> events();
    QSet<qint32> observedPids() const;
    bool isObserving(qint32 pid) const { return m_observers.contains(pid); }
    std::optional<AXFailure> lastFocusReadFailure() const { return m_lastFocusReadFailure; }
    std::optional<qint32> lastFocusReadFailurePid() const { return m_lastFocusReadFailurePid; }

    // Focus refresh.
    struct FocusRefreshResult
    {
        AXFocusRefreshAssessment assessment;
        AXFocusSnapshot snapshot;
    };
    QCoro::Task<FocusRefreshResult> runFocusRefresh(qint32 pid);
    QCoro::Task<AXFocusSnapshot> refreshFocus(qint32 pid) override;
    QCoro::Task<AXFocusRefreshAssessment> assessFocus(qint32 pid);
    void scheduleFocusRefresh(qint32 pid);

    // Notification intake: the observer's delegate call.
    void receiveNotification(AXNotificationKind kind, const Platform::Accessibility::ElementHandle& element,
                             const std::shared_ptr<AXObservedApplication>& observer);
    void cancelAttributionTails(qint32 pid) { m_attribution.cancel(pid); }

    // Per-application observers.
    QCoro::Task<void> ensureObserver(qint32 pid, std::optional<QString> bundleId);
    void removeObserver(qint32 pid, bool keepingSubscriptions = false);
    void dropObserversLosingPrimaryExcept(qint32 frontmost);
    bool isCurrentObserver(const std::shared_ptr<AXObservedApplication>& observer, qint32 pid) const;
    QSet<AXNotificationKind> elementInterestKinds(qint32 pid) const;
    QCoro::Task<void> restoreHeldSubscriptions(qint32 pid);

    // Element subscriptions and notification interests.
    QCoro::Task<AXElementSubscriptionToken> subscribe(Platform::Accessibility::ElementHandle element, qint32 pid);
    void unsubscribe(const AXElementSubscriptionToken& token);
    QCoro::Task<AXNotificationInterestToken> declareInterest(QSet<AXNotificationKind> kinds, qint32 pid);
    void withdrawInterest(const AXNotificationInterestToken& token);
    QCoro::Task<void> observeElement(Platform::Accessibility::ElementHandle element, qint32 pid) override;
    bool isBackedOff(qint32 pid) const;
    bool isAbandoned(qint32 pid) const;

    // Write observation.
    std::shared_ptr<AXWaitTicket> expectNotification(const AXElementRef& element, const QSet<AXNotificationKind>& kinds,
                                                     fdn::Duration timeout) override;
    AXOwnWriteToken beginOwnWrite(const AXElementRef& element, std::optional<fdn::Duration> grace) override;
    AXOwnWriteToken beginOwnWrite(const AXElementRef& element, std::optional<QString> expecting,
                                  std::optional<fdn::Duration> grace);
    void recordExpectation(const QString& value, const AXOwnWriteToken& token);
    void endOwnWrite(const AXOwnWriteToken& token) override;
    // Our write is announced around `body`, and settled however the body ends.
    template<typename R>
    QCoro::Task<R> performOwnWrite(AXElementRef element, std::optional<QString> expecting,
                                   std::optional<fdn::Duration> grace, std::function<QCoro::Task<R>()> body);
    QCoro::Task<std::optional<AXObservedEvent>> waitForNotification(AXElementRef element,
                                                                    QSet<AXNotificationKind> kinds,
                                                                    fdn::Duration timeout);

    // Application lifecycle.
    QCoro::Task<void> handleLifecycleEvent(AXApplicationLifecycleEvent event);
    void requestActivationWake(qint32 pid, std::optional<QString> bundleId);
    QCoro::Task<void> rebuildObserversAfterWake();

    // Read-only views for diagnostics and tests.
    const AXFocusSubscriptionLedger& subscriptionLedger() const { return m_ledger; }
    const AXNotificationInterestLedger& interestLedger() const { return m_interests; }
    const AXProcessBackoffLedger& backoff() const { return m_backoff; }
    const QHash<QUuid, AXElementSubscriptionToken>& heldSubscriptions() const { return m_heldSubscriptions; }
    QSet<qint32> teardownPids() const;
    quint64 focusGeneration() const { return m_focusGeneration; }
    quint64 lastAppliedFocusGeneration() const { return m_lastAppliedFocusGeneration; }
    bool hasAttributionTail(const AXObservedElementKey& key) const { return m_attribution.hasChain(key); }
    bool hasFocusRefreshTail(qint32 pid) const { return m_focusRefreshTails.contains(pid); }
    qsizetype eventStreamCount() const { return m_dispatcher.subscriptionCount(); }
    // Events the bounded streams dropped (the oldest waiting first) because nobody read them.
    quint64 droppedEventCount() const { return m_dispatcher.droppedEventCount(); }

private:
    struct FocusRefreshTail
    {
        QUuid id;
        fdn::TaskHandle<void> task;
    };
    using ObserverPtr = std::shared_ptr<AXObservedApplication>;
    using Life = std::weak_ptr<const bool>;

    Life life() const { return m_life; }
    ObserverPtr observer(qint32 pid) const { return m_observers.value(pid); }
    bool isFrontmost(qint32 pid) const;
    void clearFocusReadFailure();
    void clearBackoff();
    void clearFocusReadFailureOf(qint32 pid);
    QSet<AXNotificationKind> registrationSet(qint32 pid) const;
    fdn::AsyncStream<AXObservedEvent> makeEventStream(std::optional<qint32> pid);

    // Focus refresh.
    QCoro::Task<AXFocusSnapshot> applyFocus(AXFocusSnapshot snapshot, qint32 pid, quint64 generation);
    void retireTrackedElements(qint32 pid, const AXObservedElementKey& keep, const ObserverPtr& observer);
    void releaseElementIfUnused(qint32 pid, const AXObservedElementKey& key);
    void finishFocusRefresh(qint32 pid, const QUuid& id);
    static QCoro::Task<void> focusRefreshTail(AXObservationCenter* center, Life life, qint32 pid, QUuid id,
                                              std::stop_token stop);

    // Intake: an event whose attribution is decided, to the element's waits and then the streams.
    void deliver(AXNotificationKind kind, qint32 pid, const Platform::Accessibility::ElementHandle& element,
                 AXWriteAttribution attribution);

    // Observers.
    void attach(const ObserverPtr& observer);
    static void discard(const ObserverPtr& unused);
    QCoro::Task<void> handleRegistrationFailure(ObserverPtr observer, qint32 pid);
    QCoro::Task<void> applyNewlyNeededKinds(QSet<AXNotificationKind> kinds, qint32 pid);
    void dropHeldSubscriptions(qint32 pid);

    // Lifecycle.
    static QCoro::Task<void> retryAfterWake(AXObservationCenter* center, Life life, qint32 pid,
                                            std::optional<QString> bundleId, fdn::Duration delay, std::stop_token stop);
    static QCoro::Task<void> expireWait(AXObservationCenter* center, Life life, fdn::Duration timeout, QUuid id,
                                        AXObservedElementKey key, std::stop_token stop);

    Dependencies m_deps;
    AXApplicationLifecycleSource* const m_lifecycleSource;
    fdn::Clock& m_clock;
    fdn::Executor& m_executor;

    AXWaitStore m_waits;
    AXFocusSubscriptionLedger m_ledger;
    AXNotificationInterestLedger m_interests;
    AXOwnWriteLedger m_ownWrites;
    AXObservedEventDispatcher m_dispatcher;
    AXProcessBackoffLedger m_backoff;
    mutable std::mutex m_teardownsMutex;
    QHash<qint32, std::function<void()>> m_teardowns;
    QHash<qint32, ObserverPtr> m_observers;
    QHash<QUuid, AXElementSubscriptionToken> m_heldSubscriptions;
    AXAttributionChains m_attribution;
    QHash<qint32, FocusRefreshTail> m_focusRefreshTails;
    QSet<qint32> m_focusRefreshRepeats;
    // Events of a block's paragraphs delivered as the block's.
    AXEmbeddedPartRouter m_embedded;
    quint64 m_focusGeneration = 0;
    quint64 m_lastAppliedFocusGeneration = 0;
    bool m_isStopped = false;
    AXFocusSnapshot m_focus = AXFocusSnapshot::empty();
    std::optional<AXFailure> m_lastFocusReadFailure;
    std::optional<qint32> m_lastFocusReadFailurePid;
    // Tasks hold this weakly: a task that finds it gone leaves the center alone.
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
};

template<typename R>
QCoro::Task<R> AXObservationCenter::performOwnWrite(AXElementRef element, std::optional<QString> expecting,
                                                    std::optional<fdn::Duration> grace,
                                                    std::function<QCoro::Task<R>()> body)
{
    const AXOwnWriteToken token = beginOwnWrite(element, std::move(expecting), grace);
    const Life alive = life();
    auto ended = co_await fdn::attempt(std::move(body));
    if (!alive.expired())
        endOwnWrite(token);
    if constexpr (std::is_void_v<R>) {
        if (ended.failure)
            std::rethrow_exception(ended.failure);
    } else {
        if (ended.failure)
            std::rethrow_exception(ended.failure);
        R result = std::move(*ended.value);
        co_return result;
    }
}

} // namespace AccessibilityKit
