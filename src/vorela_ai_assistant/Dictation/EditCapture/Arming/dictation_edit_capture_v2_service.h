#pragma once
// The engine-backed capture pipeline ("v2"). For each insertion it decides whether the field may
// be watched at all, notes where the dictation stands among earlier ones into the same field,
// proves that the dictated text is really in the field (retrying a few times, 150 ms apart,
// while it is not readable yet), arms one engine session from a witness of the insertion and
// keeps at most 4 of them. Every arm it gives up before the engine is involved leaves one
// text-free not_armed row in the outbox that says why. Main thread only, no locks: the tasks it
// starts (retries, row writes) hold it weakly.

#include "Dictation/Contracts/EditCapture/dictation_edit_capture_servicing.h"
#include "Dictation/EditCapture/Baseline/arm_baseline_match.h"
#include "Dictation/EditCapture/Engine/capture_v2_sequence_observation.h"
#include "Dictation/EditCapture/Engine/capture_v2_session.h"
#include "Dictation/EditCapture/Engine/capture_v2_witness_factory.h"
#include "Dictation/EditCapture/Engine/oracle_capture_seam.h"
#include "Dictation/EditCapture/Journal/capture_row_outbox.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vorela {

class DictationEditCaptureV2Service final : public DictationEditCaptureV2Servicing,
                                            public std::enable_shared_from_this<DictationEditCaptureV2Service>
{
public:
    using Element = AccessibilityKit::AXElementRef;
    using Target = AccessibilityKit::AXCaptureTarget;
    using TargetRef = AccessibilityKit::AXCaptureTargetRef;

    struct Dependencies
    {
        // The system-wide focused element; none when nothing is focused.
        std::function<std::optional<Element>()> focusedElementProvider;
        std::function<std::optional<QString>(const Element&)> valueReader;
        std::function<std::optional<QString>(const Target&)> insertionTargetValueReader;
        // The caret as a UTF-16 offset into the text just read from the target.
        std::function<std::optional<std::int64_t>(const Target&, const QString&)> insertionTargetCaretLocationReader;
        std::function<std::optional<Target>(const Target&)> insertionTargetRefresher;
        std::function<std::uint64_t(const Target&)> insertionTargetIdentityProvider;
        std::function<bool()> frontmostIsOwnProcessProvider;
        std::function<bool(const Element&)> isOwnProcessElement;
        std::int64_t armRetryIntervalMs = 150;
        std::shared_ptr<OracleCaptureDriving> captureDriver;
        std::shared_ptr<CaptureRowOutbox> captureRowOutbox;
        std::shared_ptr<CaptureV2SequenceObservability> sequenceObservability;
        CaptureV2WitnessFactory witnessFactory;
        // The service's own logger when absent.
        std::shared_ptr<const fdn::Logger> logger;
        // The arm retries run on it; it must outlive the service.
        fdn::Clock* clock = &fdn::defaultClock();
    };

    static constexpr std::size_t sessionCapacity = 4;
    static constexpr std::size_t pendingArmCapacity = 4;
    // Browsers and web views render a paste later than native fields.
    static constexpr int slowSettlingRetries = 6;
    static constexpr int settledRetries = 3;
    // What each attempt may spend on the retained target's reads.
    static constexpr fdn::Duration retainedTargetBudget = std::chrono::milliseconds(250);

    static std::shared_ptr<DictationEditCaptureV2Service> create(Dependencies dependencies);
    ~DictationEditCaptureV2Service() override;
    DictationEditCaptureV2Service(const DictationEditCaptureV2Service&) = delete;
    DictationEditCaptureV2Service& operator=(const DictationEditCaptureV2Service&) = delete;

    static const fdn::Logger& defaultLog();

    std::uint64_t takeNextArmOrder() override;
    // Declined (no context, a not_armed row on its way) only without an expected target, when
    // our own process is in front or focused, or nothing is focused.
    std::optional<EditCaptureArmContext> validatedArmContext(
        QString baseline, std::optional<QString> serverSessionId, SessionID clientSessionId,
        std::int64_t captureWindowSeconds, std::optional<QString> targetBundleId,
        std::optional<EditCaptureInsertionAnchor> insertionAnchor, TargetRef expectedInsertionTarget,
        std::optional<std::int32_t> targetProcessIdentifier, std::uint64_t armOrder) override;
    // Supersedes pending arms on the same field, tries once at once and else keeps retrying.
    void enqueuePendingArm(EditCaptureArmContext context) override;
    void noteUnresolvedInsertion(std::optional<QString> serverSessionId, std::optional<QString> targetBundleId,
                                 SessionID clientSessionId, EditCaptureInvalidationReason reason) override;
    void supersedeUnresolvedArms() override;
    void discardPreparedSequenceObservation(SessionID sessionId) override;
    void prepareSequenceObservation(SessionID sessionId, TargetRef target) override;
    void disarm() override;
    fdn::AsyncStream<EditCapture> captures() override;
    fdn::AsyncStream<LiveEdit> liveEdits() override;

    // Where an arm into `element` (with its boundary hash) would stand now; stores nothing.
    CaptureV2SequenceObservation sequenceObservation(const std::optional<Element>& element, std::uint64_t boundaryHash,
                                                     bool targetMissing) const;

    // The state, as the front service and tests look at it.
    const std::vector<std::shared_ptr<CaptureV2Session>>& sessions() const { return m_sessions; }
    std::size_t pendingArmCount() const { return m_pendingArms.size(); }
    std::vector<SessionID> pendingArmSessions() const;
    std::uint64_t nextArmOrder() const { return m_nextArmOrder; }
    bool hasPreparedSequenceObservation(SessionID sessionId) const;

private:
    // One arm waiting for the dictated text to show in its field. Compared by identity.
    struct PendingArm
    {
        // Its target is replaced by the resolved one when a retry finds the text.
        EditCaptureArmContext context;
        fdn::TaskHandle<void> task;
    };
    struct Resolution
    {
        ArmBaselineMatch match;
        TargetRef insertionTarget;
    };

    explicit DictationEditCaptureV2Service(Dependencies dependencies);

    using Weak = std::weak_ptr<DictationEditCaptureV2Service>;
    static QCoro::Task<void> runRetries(Weak weak, std::weak_ptr<PendingArm> arm, int retries, bool slowSettling,
                                        std::int64_t intervalMs, fdn::Clock& clock, std::stop_token token);

    bool abortActiveSessions(const std::optional<QString>& targetBundleId, const std::optional<Element>& element,
                             std::optional<std::uint64_t> boundaryHash);
    void schedulePendingArm(EditCaptureArmContext context);
    void cancelPendingArms(const std::vector<std::shared_ptr<PendingArm>>& arms, const QString& reason);
    void cancelPendingArmsMatching(const Element& element, std::uint64_t boundaryHash, const QString& reason);
    void cancelPendingArmsForTargetBundleId(const std::optional<QString>& targetBundleId, const QString& reason);
    // Takes the arm out of the list; false when it was no longer there.
    bool removePendingArm(const std::shared_ptr<PendingArm>& arm);
    void giveUp(const std::shared_ptr<PendingArm>& arm, const QString& reason);

    std::optional<ArmBaselineMatch> resolveBaselineMatch(const QString& dictatedText, const QString& current,
                                                         const std::optional<EditCaptureInsertionAnchor>& anchor,
                                                         const Target* insertionTarget) const;
    std::optional<Resolution> resolveRetainedSource(const EditCaptureArmContext& context,
                                                    const Target* retainedTarget) const;
    std::optional<Resolution> resolveRefreshedSource(const EditCaptureArmContext& context,
                                                     const Target* retainedTarget) const;
    void emitPreDriverNotArmedRow(const QString& reason, SessionID clientSessionId,
                                  const std::optional<QString>& serverSessionId,
                                  const std::optional<QString>& targetBundleId);
    void startWitnessedSession(const EditCaptureArmContext& context, const ArmBaselineMatch& match,
                               TargetRef insertionTarget, int attempt);

    const fdn::Logger& log() const { return *m_dependencies.logger; }
    std::optional<QString> frontmostBundleId() const;
    std::optional<QString> currentUserId() const;

    Dependencies m_dependencies;
    std::optional<fdn::StreamContinuation<EditCapture>> m_continuation;
    std::optional<fdn::StreamContinuation<LiveEdit>> m_liveContinuation;
    std::vector<std::shared_ptr<CaptureV2Session>> m_sessions;
    std::map<QUuid, CaptureV2SequenceObservation> m_preparedSequenceObservations;
    std::uint64_t m_nextArmOrder = 0;
    std::vector<std::shared_ptr<PendingArm>> m_pendingArms;
};

} // namespace vorela
