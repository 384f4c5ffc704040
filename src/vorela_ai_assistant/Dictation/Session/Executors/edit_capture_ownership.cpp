#include "Dictation/Session/Executors/edit_capture_ownership.h"

#include "AccessibilityKit/ax_app_family.h"

namespace vorela {

namespace {

bool isBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

// The field was empty or wholly selected and the paste was verified: edit capture may wait for
// the whole field to settle.
bool isWholeFieldInsertion(const InsertionReport& report)
{
    if (!report.verified)
        return false;
    if (report.preSelectionLength)
        return *report.preSelectionLength == 0;
    return report.localPreInsertionFieldWasLogicallyEmpty;
}

bool allowsDeferredWholeField(const std::optional<QString>& bundleId)
{
    return AccessibilityKit::isWebBased(AccessibilityKit::AXAppFamilyRegistry::family(bundleId));
}

} // namespace

QString description(const EditCaptureOwnershipDisposition& disposition)
{
    switch (disposition.kind()) {
    case EditCaptureOwnershipDisposition::Kind::arm:
        return QStringLiteral("arm");
    case EditCaptureOwnershipDisposition::Kind::invalidate:
        return QStringLiteral("invalidate(") + fdn::rawValue(disposition.reason()) + QLatin1Char(')');
    case EditCaptureOwnershipDisposition::Kind::none:
        break;
    }
    return QStringLiteral("none");
}

EditCaptureOwnershipDisposition editCaptureOwnershipDisposition(const StopRecordingResult& result, bool transcribeOnly,
                                                                bool preempted,
                                                                const std::optional<QString>& ownBundleId)
{
    using Disposition = EditCaptureOwnershipDisposition;
    const EditCaptureInvalidationReason reason = preempted
        ? EditCaptureInvalidationReason::stopPreemptedAfterInsertion
        : EditCaptureInvalidationReason::unresolvedInsertionOwnership;
    const std::optional<InsertionReport>& report = result.insertionReport;
    // A suspicious paste that was attempted may still have landed, so it is judged as inserted.
    if (report && report->outcome == InsertionOutcome::unverifiedAndSuspicious) {
        if (!result.didInsertText && !report->pasteAttempt)
            return Disposition::none();
    } else {
        if (!result.didInsertText)
            return Disposition::none();
        if (!report)
            return Disposition::invalidate(std::nullopt, reason);
    }
    const std::optional<QString>& target = report->targetBundleId;
    if (!target)
        return Disposition::invalidate(std::nullopt, reason);
    if (ownBundleId && *ownBundleId == *target)
        return Disposition::none();
    if (transcribeOnly || preempted)
        return Disposition::invalidate(target, reason);

    const auto unresolved = Disposition::invalidate(target,
                                                    EditCaptureInvalidationReason::unresolvedInsertionOwnership);
    if (isBlank(result.transcriptionText))
        return unresolved;
    if (report->focusMovedBeforePaste || !report->localInsertionTarget || !report->localPreInsertionText)
        return unresolved;
    const bool emptySelection = report->preSelectionLength && *report->preSelectionLength == 0;
    const bool emptyVerifiedField = !report->preSelectionLength && report->verified
        && report->localPreInsertionFieldWasLogicallyEmpty;
    const bool knownSelection = report->localPreInsertionSelectionUTF16Location
        && report->localPreInsertionSelectionUTF16Length;
    if (emptySelection || emptyVerifiedField || knownSelection)
        return Disposition::arm(*result.transcriptionText, target);
    return unresolved;
}

std::optional<EditCaptureInsertionAnchor> editCaptureInsertionAnchor(const InsertionReport& report)
{
    if (!report.localPreInsertionText)
        return std::nullopt;
    EditCaptureInsertionAnchor anchor;
    anchor.preInsertionValue = *report.localPreInsertionText;
    if (isWholeFieldInsertion(report)) {
        anchor.allowsDeferredWholeFieldInsertion = allowsDeferredWholeField(report.targetBundleId);
        return anchor;
    }
    if (report.preSelectionLength && *report.preSelectionLength == 0)
        return anchor;
    if (report.localPreInsertionSelectionUTF16Location && report.localPreInsertionSelectionUTF16Length) {
        anchor.selectionUTF16Length = *report.localPreInsertionSelectionUTF16Length;
        anchor.selectionValueUTF16Location = *report.localPreInsertionSelectionUTF16Location;
        return anchor;
    }
    return std::nullopt;
}

std::optional<EditCaptureInsertionAnchor> editCaptureInsertionAnchor(const std::optional<InsertionReport>& report)
{
    return report ? editCaptureInsertionAnchor(*report) : std::nullopt;
}

std::optional<QString> editCaptureServerSessionId(const StopRecordingResult& result)
{
    return result.didSTTFallback ? std::nullopt : result.cloudSessionId;
}

bool resolveEditCaptureOwnership(const StopRecordingResult& result, bool transcribeOnly, bool preempted,
                                 const std::optional<QString>& ownBundleId, const EditCaptureOwnershipActions& actions)
{
    const std::optional<InsertionReport>& report = result.insertionReport;
    if (report && report->outcome == InsertionOutcome::focusStolen && report->localInsertionTarget) {
        if (actions.cancelPreparedEditCaptureBoundary)
            actions.cancelPreparedEditCaptureBoundary(report->localInsertionTarget, report->targetBundleId);
        return true;
    }
    if (report && report->outcome == InsertionOutcome::pasteFailed && report->pasteAttempt) {
        if (actions.cancelPreparedEditCaptureBoundary)
            actions.cancelPreparedEditCaptureBoundary(report->localInsertionTarget, report->targetBundleId);
        return true;
    }

    const EditCaptureOwnershipDisposition disposition = editCaptureOwnershipDisposition(result, transcribeOnly,
                                                                                        preempted, ownBundleId);
    const std::optional<QString> serverSessionId = editCaptureServerSessionId(result);
    switch (disposition.kind()) {
    case EditCaptureOwnershipDisposition::Kind::none:
        return false;
    case EditCaptureOwnershipDisposition::Kind::invalidate:
        if (actions.invalidateEditCaptureOwnership)
            actions.invalidateEditCaptureOwnership(serverSessionId, disposition.targetBundleId(), disposition.reason());
        return true;
    case EditCaptureOwnershipDisposition::Kind::arm:
        break;
    }
    if (!report || !report->localInsertionTarget) {
        if (actions.invalidateEditCaptureOwnership)
            actions.invalidateEditCaptureOwnership(serverSessionId, disposition.targetBundleId(),
                                                   EditCaptureInvalidationReason::unresolvedInsertionOwnership);
        return true;
    }
    if (actions.armEditCapture)
        actions.armEditCapture(disposition.baseline(), serverSessionId, disposition.targetBundleId(),
                               editCaptureInsertionAnchor(*report), report->localInsertionTarget,
                               report->targetProcessIdentifier);
    return true;
}

} // namespace vorela
