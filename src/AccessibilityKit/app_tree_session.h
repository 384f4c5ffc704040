// The live application tree session: roots itself at the application's focused element, reads
// the first mirror, re-reads the fields that change notifications make stale (coalesced over a
// short window), re-checks the whole mirror on an adaptive clock, and ends a generation when
// the focus moves, the element goes away or the session stops. Stale answers are recognised by
// the generation's id and the task generation numbers, never by locks. Main thread only.
#pragma once

#include "AccessibilityKit/ax_tree_session.h"
#include "Foundation/task.h"

#include <memory>
#include <optional>

namespace AccessibilityKit {

class LiveAppTreeSession final : public AppTreeSession, public std::enable_shared_from_this<LiveAppTreeSession>
{
public:
    explicit LiveAppTreeSession(AppTreeSessionParts parts);
    ~LiveAppTreeSession() override;
    LiveAppTreeSession(const LiveAppTreeSession&) = delete;
    LiveAppTreeSession& operator=(const LiveAppTreeSession&) = delete;

    qint32 pid() const override { return m_pid; }
    const AXTreeSessionPolicy& policy() const override { return m_policy; }
    fdn::AsyncStream<AXTreeSessionEvent> events() override;
    QCoro::Task<AXInterestToken> declare(AXInterest interest) override;
    void release(const AXInterestToken& token) override;
    QCoro::Task<void> start() override;
    void stop() override;
    QCoro::Task<AXResult<AXTrackedWriteInputs>> refreshForWrite() override;
    std::optional<AXTreeMirror> mirror() const override { return m_mirror; }
    std::optional<QUuid> sessionId() const override { return m_sessionId; }
    AXInterest interest() const override { return m_registry.unionOfInterests(); }

    bool isStopped() const { return m_isStopped; }
    bool isSuspended() const { return m_isSuspended; }
    quint64 revision() const { return m_revision; }

private:
    using Weak = std::weak_ptr<LiveAppTreeSession>;

    QCoro::Task<void> prime();
    void schedulePrimingRetry();
    QCoro::Task<void> handle(AXObservedEvent event);
    void markDirty(AXInterest fields, AXNotificationKind kind, bool isExternalWrite);
    QCoro::Task<void> flushDirtyFields();
    QCoro::Task<void> reconcile();
    void discard(AXTreeSessionDiscardReason reason);
    void emitChange(AXTreeSessionChange change, bool isExternalWrite);
    void cancelPrimingRetry();
    bool secureInputActive() const;
    // Root and, when asked for, children of `element`, read for `interest`.
    QCoro::Task<AXResult<AXTreeMirror>> readMirror(QUuid sessionId, AXElementRef element, AXInterest interest,
                                                   bool secureInputActive);

    static QCoro::Task<void> eventLoop(Weak weak, fdn::AsyncStream<AXObservedEvent> stream, std::stop_token token);
    static QCoro::Task<void> sweepLoop(Weak weak, std::stop_token token);
    static QCoro::Task<void> coalesceLoop(Weak weak, quint64 generation, std::stop_token token);
    static QCoro::Task<void> primingRetry(Weak weak, quint64 generation, fdn::Duration delay, std::stop_token token);

    const qint32 m_pid;
    AXElementCore* const m_core;
    AXSessionObservationSource* const m_observation;
    const AXTreeWalker m_walker;
    const AXTreeSessionPolicy m_policy;
    const std::shared_ptr<AXSessionTicking> m_ticker;
    const std::function<fdn::ContinuousInstant()> m_monotonicNow;
    const std::function<bool()> m_isSecureInputActive;
    AXInterestRegistry m_registry;
    AXTreeSessionDispatcher m_dispatcher;

    std::optional<AXTreeMirror> m_mirror;
    std::optional<QUuid> m_sessionId;
    std::optional<AXElementRef> m_rootElement;
    quint64 m_revision = 0;
    fdn::TaskHandle<void> m_eventTask;
    fdn::TaskHandle<void> m_sweepTask;
    fdn::TaskHandle<void> m_coalesceTask;
    quint64 m_coalesceGeneration = 0;
    bool m_isTreeReadInFlight = false;
    AXInterest m_dirtyFields;
    std::optional<AXNotificationKind> m_dirtyKind;
    bool m_dirtyIsExternalWrite = false;
    bool m_isSuspended = false;
    fdn::ContinuousInstant m_lastNotification;
    bool m_isStopped = false;
    fdn::TaskHandle<void> m_primingRetryTask;
    quint64 m_primingRetryGeneration = 0;
    qint64 m_primingAttempts = 0;
    // The lane our reads went through, released when the session stops.
    QString m_laneApplication;
};

} // namespace AccessibilityKit
