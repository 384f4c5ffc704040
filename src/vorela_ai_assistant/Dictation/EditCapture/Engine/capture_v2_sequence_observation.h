#pragma once
// Where a new dictation stands among earlier ones into the same field, and what it found attached
// to that field, reported once per arm. It changes nothing in capture itself.
#include "DictationSession/session_values.h"
#include "Foundation/raw_value.h"
#include "Telemetry/Service/observability.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vorela {

enum class CaptureV2SequencePosition { first, second, third, fourOrMore, unknown };

constexpr std::array<std::string_view, 5> fdnRawValues(const CaptureV2SequencePosition*)
{
    return {"first", "second", "third", "four_or_more", "unknown"};
}

enum class CaptureV2SequencePredecessorState { none, activeWatcher, pendingArm, unknownTarget };

constexpr std::array<std::string_view, 4> fdnRawValues(const CaptureV2SequencePredecessorState*)
{
    return {"none", "active_watcher", "pending_arm", "unknown_target"};
}

struct CaptureV2SequenceObservation
{
    CaptureV2SequencePosition position = CaptureV2SequencePosition::unknown;
    CaptureV2SequencePredecessorState predecessorState = CaptureV2SequencePredecessorState::unknownTarget;

    friend bool operator==(const CaptureV2SequenceObservation&, const CaptureV2SequenceObservation&) = default;

    // From the sequence ordinals of the pending arms and the unfinished sessions on the same field.
    static CaptureV2SequenceObservation classify(const std::vector<std::int64_t>& pendingOrdinals,
                                                 const std::vector<std::int64_t>& activeOrdinals);
    // No element or no boundary hash to compare with.
    static CaptureV2SequenceObservation unknownTarget();

    // The position's rank, 1 to 4; none for an unknown position.
    std::optional<std::int64_t> sequenceOrdinal() const;
    bool isSameFieldContinuation() const;
};

class CaptureV2SequenceObservability
{
public:
    virtual ~CaptureV2SequenceObservability() = default;
    // Main thread; cannot fail.
    virtual void record(const CaptureV2SequenceObservation& observation, const SessionID& sessionId) = 0;
};

// One "dictation.capture_v2.sequence_observed" event of the dictation area per observation.
class AppCaptureV2SequenceObservability final : public CaptureV2SequenceObservability
{
public:
    explicit AppCaptureV2SequenceObservability(std::shared_ptr<AppObservability> observability);

    void record(const CaptureV2SequenceObservation& observation, const SessionID& sessionId) override;

private:
    std::shared_ptr<AppObservability> m_observability;
};

} // namespace vorela
