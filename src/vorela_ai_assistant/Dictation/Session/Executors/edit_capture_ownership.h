#pragma once
// Whether edit capture may watch the field a stop's text went into: only when the insertion
// provably belongs to this session. Pure rules over the stop's result and its insertion report,
// and their resolution through the stop's callbacks.

#include "AccessibilityKit/ax_text_writer.h"
#include "Dictation/Contracts/EditCapture/dictation_edit_capture_servicing.h"
#include "Dictation/Contracts/Manager/session_manager_values.h"
#include "DictationSession/session_values.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace vorela {

// Equal when the case and every payload of that case are.
class EditCaptureOwnershipDisposition
{
public:
    enum class Kind { arm, invalidate, none };

    static EditCaptureOwnershipDisposition arm(QString baseline, std::optional<QString> targetBundleId)
    {
        return {Kind::arm, std::move(baseline), std::move(targetBundleId), {}};
    }
    static EditCaptureOwnershipDisposition invalidate(std::optional<QString> targetBundleId,
                                                      EditCaptureInvalidationReason reason)
    {
        return {Kind::invalidate, {}, std::move(targetBundleId), reason};
    }
    static EditCaptureOwnershipDisposition none() { return {Kind::none, {}, std::nullopt, {}}; }

    Kind kind() const { return m_kind; }
    // Of `arm`: the text as the manager returned it.
    const QString& baseline() const { return m_baseline; }
    const std::optional<QString>& targetBundleId() const { return m_targetBundleId; }
    // Of `invalidate`.
    EditCaptureInvalidationReason reason() const { return m_reason; }

    friend bool operator==(const EditCaptureOwnershipDisposition& a, const EditCaptureOwnershipDisposition& b)
    {
        if (a.m_kind != b.m_kind)
            return false;
        switch (a.m_kind) {
        case Kind::arm:
            return a.m_baseline == b.m_baseline && a.m_targetBundleId == b.m_targetBundleId;
        case Kind::invalidate:
            return a.m_targetBundleId == b.m_targetBundleId && a.m_reason == b.m_reason;
        case Kind::none:
            return true;
        }
        return false;
    }

private:
    EditCaptureOwnershipDisposition(Kind kind, QString baseline, std::optional<QString> targetBundleId,
                                    EditCaptureInvalidationReason reason)
        : m_kind(kind)
        , m_baseline(std::move(baseline))
        , m_targetBundleId(std::move(targetBundleId))
        , m_reason(reason)
    {
    }
    Kind m_kind;
    QString m_baseline;
    std::optional<QString> m_targetBundleId;
    EditCaptureInvalidationReason m_reason = EditCaptureInvalidationReason::unresolvedInsertionOwnership;
};

// "none", "invalidate(<raw reason>)" or "arm".
QString description(const EditCaptureOwnershipDisposition& disposition);

// What the stop decides about edit capture for the insertion of `result`.
EditCaptureOwnershipDisposition editCaptureOwnershipDisposition(const StopRecordingResult& result, bool transcribeOnly,
                                                                bool preempted,
                                                                const std::optional<QString>& ownBundleId);

// Where the text went into the field, as edit capture needs it; absent without a report or
// without the field's text from before the insertion.
std::optional<EditCaptureInsertionAnchor> editCaptureInsertionAnchor(const InsertionReport& report);
std::optional<EditCaptureInsertionAnchor> editCaptureInsertionAnchor(const std::optional<InsertionReport>& report);

// The server session id edit capture may be told: none once the cloud engine was left.
std::optional<QString> editCaptureServerSessionId(const StopRecordingResult& result);

// How a stop acts on edit capture; any of them may be empty.
using ArmEditCapture = std::function<void(
    const QString& baseline, const std::optional<QString>& serverSessionId,
    const std::optional<QString>& targetBundleId, const std::optional<EditCaptureInsertionAnchor>& insertionAnchor,
    AccessibilityKit::AXCaptureTargetRef captureTarget, std::optional<std::int32_t> targetProcessIdentifier)>;
using InvalidateEditCaptureOwnership =
    std::function<void(const std::optional<QString>& serverSessionId, const std::optional<QString>& targetBundleId,
                       EditCaptureInvalidationReason reason)>;
using CancelPreparedEditCaptureBoundary = std::function<void(AccessibilityKit::AXCaptureTargetRef captureTarget,
                                                             const std::optional<QString>& targetBundleId)>;

struct EditCaptureOwnershipActions
{
    ArmEditCapture armEditCapture;
    InvalidateEditCaptureOwnership invalidateEditCaptureOwnership;
    CancelPreparedEditCaptureBoundary cancelPreparedEditCaptureBoundary;
};

// Settles ownership now; true when the insertion was handled (armed, given up or its prepared
// boundary cancelled), false when there was nothing to do.
bool resolveEditCaptureOwnership(const StopRecordingResult& result, bool transcribeOnly, bool preempted,
                                 const std::optional<QString>& ownBundleId, const EditCaptureOwnershipActions& actions);

} // namespace vorela
