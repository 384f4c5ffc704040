#pragma once
// An edit-capture double: the front service and both pipelines in one object that keeps every
// call, in order in `operations` and with its arguments in the lists below. The route of a
// session without a snapshot is `flagsRoute`; the v2 pipeline validates every arm into a
// context of the given values unless told to skip. Main thread.

#include "Dictation/Contracts/EditCapture/dictation_edit_capture_servicing.h"

#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace vorela {

class FakeEditCaptureService final : public DictationEditCaptureServicing,
                                     public DictationEditCaptureV2Servicing,
                                     public LegacyEditCaptureServicing
{
public:
    struct LegacyArm
    {
        QString baseline;
        std::optional<QString> serverSessionId;
        std::optional<std::int32_t> targetProcessIdentifier;
        std::optional<std::uint64_t> targetElementIdentifier;
        bool requiresExactArmElement = false;
    };
    struct UnresolvedInsertion
    {
        std::optional<QString> serverSessionId;
        std::optional<QString> targetBundleId;
        SessionID clientSessionId;
        EditCaptureInvalidationReason reason;
    };

    // What the remote flags say.
    EditCaptureRouteSnapshot flagsRoute;
    // The v2 pipeline declines every arm.
    bool v2SkipsArms = false;
    std::uint64_t nextArmOrder = 0;
    std::optional<EditCaptureRoute> active;
    std::map<QUuid, EditCaptureRouteSnapshot> routesBySession;

    // Operation names in call order: "legacy.arm", "v2.supersedeUnresolvedArms", ...
    std::vector<QString> operations;
    std::vector<LegacyArm> legacyArms;
    // The contexts validatedArmContext made, and those queued.
    std::vector<EditCaptureArmContext> validatedContexts;
    std::vector<EditCaptureArmContext> enqueuedArms;
    std::vector<UnresolvedInsertion> unresolvedInsertions;
    std::vector<SessionID> discardedObservations;
    std::vector<SessionID> preparedObservations;
    // The producer ends of the latest streams handed out, for a test to feed.
    std::optional<fdn::StreamContinuation<EditCapture>> captureContinuation;
    std::optional<fdn::StreamContinuation<LiveEdit>> liveEditContinuation;
    // Capture targets the boundary hooks were called with.
    std::vector<AccessibilityKit::AXCaptureTargetRef> preparedBoundaries;

    LegacyEditCaptureServicing& legacyService() override { return *this; }
    DictationEditCaptureV2Servicing& v2Service() override { return *this; }
    EditCaptureRouteSnapshot currentRoute() override;
    EditCaptureRouteSnapshot routeSnapshot(SessionID sessionId) override;
    std::optional<EditCaptureRouteSnapshot> takeRouteSnapshot(SessionID sessionId) override;
    std::optional<EditCaptureRoute> activeRoute() const override { return active; }
    void setActiveRoute(std::optional<EditCaptureRoute> route) override;
    std::optional<CaptureBoundaryPreparer> captureBoundaryPreparer(SessionID sessionId) override;
    void resetAllRoutes() override;

    std::uint64_t takeNextArmOrder() override;
    std::optional<EditCaptureArmContext> validatedArmContext(
        QString baseline, std::optional<QString> serverSessionId, SessionID clientSessionId,
        std::int64_t captureWindowSeconds, std::optional<QString> targetBundleId,
        std::optional<EditCaptureInsertionAnchor> insertionAnchor,
        AccessibilityKit::AXCaptureTargetRef expectedInsertionTarget,
        std::optional<std::int32_t> targetProcessIdentifier, std::uint64_t armOrder) override;
    void enqueuePendingArm(EditCaptureArmContext context) override;
    void noteUnresolvedInsertion(std::optional<QString> serverSessionId, std::optional<QString> targetBundleId,
                                 SessionID clientSessionId, EditCaptureInvalidationReason reason) override;
    void supersedeUnresolvedArms() override;
    void discardPreparedSequenceObservation(SessionID sessionId) override;
    void prepareSequenceObservation(SessionID sessionId, AccessibilityKit::AXCaptureTargetRef target) override;
    void disarm() override;
    fdn::AsyncStream<EditCapture> captures() override;
    fdn::AsyncStream<LiveEdit> liveEdits() override;

    void arm(QString baseline, std::optional<QString> serverSessionId,
             std::optional<std::int32_t> targetProcessIdentifier, std::optional<std::uint64_t> targetElementIdentifier,
             bool requiresExactArmElement) override;
    void disarmAllSilently() override;
};

} // namespace vorela
