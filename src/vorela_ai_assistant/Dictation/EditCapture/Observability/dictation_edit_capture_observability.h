#pragma once
// The legacy capture pipeline's arm cycles and sessions as diagnostic telemetry: one
// "observability.log" record per step, kept on this machine. Callers pass counts, flags and
// reason names only; field texts never go in.

#include "Telemetry/Service/observability.h"

#include "Foundation/raw_value.h"

#include <QUuid>

#include <array>
#include <memory>
#include <optional>
#include <string_view>

namespace vorela {

enum class DictationEditCaptureEventKind {
    armStarted,
    armAttempt,
    armIdentityUnverified,
    armCompleted,
    editObserved,
    lateObservationDiscarded
};

constexpr std::array<std::string_view, 6> fdnRawValues(const DictationEditCaptureEventKind*)
{
    return {"arm_started",   "arm_attempt",   "arm_identity_unverified",
            "arm_completed", "edit_observed", "late_observation_discarded"};
}

class DictationEditCaptureObservability
{
public:
    virtual ~DictationEditCaptureObservability() = default;
    // Main thread; cannot fail.
    virtual void record(DictationEditCaptureEventKind kind, std::optional<QUuid> sessionId,
                        TelemetryAttributes attributes = {}) = 0;
};

class AppDictationEditCaptureObservabilityService final : public DictationEditCaptureObservability
{
public:
    explicit AppDictationEditCaptureObservabilityService(std::shared_ptr<AppObservability> observability);

    void record(DictationEditCaptureEventKind kind, std::optional<QUuid> sessionId,
                TelemetryAttributes attributes = {}) override;

private:
    std::shared_ptr<AppObservability> m_observability;
};

// "dictation_edit_capture." followed by the step's name.
QString dictationEditCaptureMessage(DictationEditCaptureEventKind kind);

} // namespace vorela
