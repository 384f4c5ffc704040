#pragma once
// Edit capture as the dictation road drives it: the front service that picks, per session, the
// pipeline (legacy or v2) that watches the target field for the user's corrections, and the
// operations of the two pipelines that the stop path and the effects call directly. Main
// thread only; nothing here fails.

#include "AccessibilityKit/ax_text_writer.h"
#include "Dictation/Contracts/EditCapture/edit_capture_values.h"
#include "DictationSession/session_values.h"
#include "Foundation/stream.h"
#include "Foundation/raw_value.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vorela {

enum class EditCaptureRoute { legacy, v2 };

constexpr std::array<std::string_view, 2> fdnRawValues(const EditCaptureRoute*)
{
    return {"legacy", "v2"};
}

// A session's route, frozen the first time the session asks for it.
struct EditCaptureRouteSnapshot
{
    EditCaptureRoute route = EditCaptureRoute::legacy;
    // The enabling flag when the snapshot was taken.
    bool remoteV2Enabled = false;
    // Already limited to 30..120.
    std::int64_t captureWindowSeconds = 60;

    friend bool operator==(const EditCaptureRouteSnapshot&, const EditCaptureRouteSnapshot&) = default;
};

// Why an insertion's ownership was given up.
enum class EditCaptureInvalidationReason { stopPreemptedAfterInsertion, unresolvedInsertionOwnership };

constexpr std::array<std::string_view, 2> fdnRawValues(const EditCaptureInvalidationReason*)
{
    return {"stop_preempted_after_insertion", "unresolved_insertion_ownership"};
}

// What the v2 pipeline arms with, as its validation made it.
struct EditCaptureArmContext
{
    QString baseline;
    std::optional<QString> serverSessionId{};
    SessionID clientSessionId;
    std::int64_t captureWindowSeconds = 60;
    std::optional<QString> capturedTargetBundleId{};
    std::optional<QString> ownershipTargetBundleId{};
    std::optional<std::uint64_t> insertionBoundaryHash{};
    std::optional<EditCaptureInsertionAnchor> insertionAnchor{};
    AccessibilityKit::AXCaptureTargetRef insertionTarget{};
    std::uint64_t armOrder = 0;
    // The field (the target's element, else the focused one), the target's process, and where
    // this dictation stands among earlier ones into the same field (1..4, none when unknown).
    AccessibilityKit::AXElementRef element{};
    std::optional<std::int32_t> targetProcessIdentifier{};
    std::optional<std::int64_t> sequenceOrdinal{};
};

class DictationEditCaptureV2Servicing
{
public:
    virtual ~DictationEditCaptureV2Servicing() = default;

    // The arm order of a new arm; the counter then counts one further.
    virtual std::uint64_t takeNextArmOrder() = 0;
    // None when the arm is skipped (our own process in front or focused, no focused element).
    virtual std::optional<EditCaptureArmContext> validatedArmContext(
        QString baseline, std::optional<QString> serverSessionId, SessionID clientSessionId,
        std::int64_t captureWindowSeconds, std::optional<QString> targetBundleId,
        std::optional<EditCaptureInsertionAnchor> insertionAnchor,
        AccessibilityKit::AXCaptureTargetRef expectedInsertionTarget,
        std::optional<std::int32_t> targetProcessIdentifier, std::uint64_t armOrder) = 0;
    // Queues the arm, superseding earlier pending arms as the pipeline decides.
    virtual void enqueuePendingArm(EditCaptureArmContext context) = 0;
    // Records an insertion whose ownership was not resolved; supersedes pending arms.
    virtual void noteUnresolvedInsertion(std::optional<QString> serverSessionId, std::optional<QString> targetBundleId,
                                         SessionID clientSessionId, EditCaptureInvalidationReason reason) = 0;
    // Shuts the pipeline down without reporting outcomes, when the active route leaves v2.
    virtual void supersedeUnresolvedArms() = 0;
    // Forgets the observation prepared before the session's paste.
    virtual void discardPreparedSequenceObservation(SessionID sessionId) = 0;
    // Notes, just before the session's paste, where this dictation stands among earlier ones in
    // the same field; a missing target counts as a missing boundary.
    virtual void prepareSequenceObservation(SessionID sessionId, AccessibilityKit::AXCaptureTargetRef target) = 0;
    // Ends every session and pending arm, reporting what they reached.
    virtual void disarm() = 0;

    // A new stream each; the previous one finishes and only the newest receives.
    virtual fdn::AsyncStream<EditCapture> captures() = 0;
    virtual fdn::AsyncStream<LiveEdit> liveEdits() = 0;
};

class LegacyEditCaptureServicing
{
public:
    virtual ~LegacyEditCaptureServicing() = default;

    // Arms on the insertion target or skips (our own process in front, no target, no exact
    // target identity).
    virtual void arm(QString baseline, std::optional<QString> serverSessionId,
                     std::optional<std::int32_t> targetProcessIdentifier,
                     std::optional<std::uint64_t> targetElementIdentifier, bool requiresExactArmElement) = 0;
    // Disarms every session without reporting outcomes, when the active route leaves legacy.
    virtual void disarmAllSilently() = 0;
};

// Called by the insertion step just before the final text is pasted, with the capture target it
// resolved and the text (which edit capture ignores).
using CaptureBoundaryPreparer =
    std::function<void(AccessibilityKit::AXCaptureTargetRef target, std::optional<QString> text)>;

class DictationEditCaptureServicing
{
public:
    virtual ~DictationEditCaptureServicing() = default;

    virtual LegacyEditCaptureServicing& legacyService() = 0;
    virtual DictationEditCaptureV2Servicing& v2Service() = 0;

    // A fresh snapshot from the remote flags; stores nothing.
    virtual EditCaptureRouteSnapshot currentRoute() = 0;
    // The session's stored snapshot; stores currentRoute for it when there is none.
    virtual EditCaptureRouteSnapshot routeSnapshot(SessionID sessionId) = 0;
    // Removes and gives the session's stored snapshot.
    virtual std::optional<EditCaptureRouteSnapshot> takeRouteSnapshot(SessionID sessionId) = 0;
    // The pipeline that served the latest routed operation.
    virtual std::optional<EditCaptureRoute> activeRoute() const = 0;
    virtual void setActiveRoute(std::optional<EditCaptureRoute> route) = 0;

    // The hook to run just before the session's final text is pasted; none on the legacy route.
    // The hook holds the service weakly.
    virtual std::optional<CaptureBoundaryPreparer> captureBoundaryPreparer(SessionID sessionId) = 0;
    // Forgets every snapshot and disarms both pipelines.
    virtual void resetAllRoutes() = 0;
};

// The session's route for arming or giving up ownership: its stored snapshot, taken out, or
// the current flags; the active route moves to it, first shutting the other pipeline down
// without reporting outcomes.
EditCaptureRouteSnapshot settleRouteForArming(DictationEditCaptureServicing& service, SessionID sessionId);

} // namespace vorela
