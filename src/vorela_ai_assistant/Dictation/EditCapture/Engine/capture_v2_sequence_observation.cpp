#include "Dictation/EditCapture/Engine/capture_v2_sequence_observation.h"

#include <algorithm>
#include <limits>

namespace vorela {

namespace {

std::optional<std::int64_t> largest(const std::vector<std::int64_t>& values)
{
    if (values.empty())
        return std::nullopt;
    return *std::max_element(values.begin(), values.end());
}

} // namespace

CaptureV2SequenceObservation CaptureV2SequenceObservation::classify(const std::vector<std::int64_t>& pendingOrdinals,
                                                                    const std::vector<std::int64_t>& activeOrdinals)
{
    using Predecessor = CaptureV2SequencePredecessorState;
    const std::optional<std::int64_t> mp = largest(pendingOrdinals);
    const std::optional<std::int64_t> ma = largest(activeOrdinals);

    Predecessor predecessor = Predecessor::none;
    std::int64_t m = 0;
    if (mp && ma) {
        // A tie goes to the pending arm.
        if (*mp >= *ma) {
            predecessor = Predecessor::pendingArm;
            m = *mp;
        } else {
            predecessor = Predecessor::activeWatcher;
            m = *ma;
        }
    } else if (ma) {
        predecessor = Predecessor::activeWatcher;
        m = *ma;
    } else if (mp && *mp >= 0) {
        predecessor = Predecessor::pendingArm;
        m = *mp;
    }

    // The largest ordinal has no successor; it is as far along as any ordinal can be.
    const std::int64_t n = m == std::numeric_limits<std::int64_t>::max() ? m : m + 1;
    CaptureV2SequencePosition position = CaptureV2SequencePosition::unknown;
    if (n == 1)
        position = CaptureV2SequencePosition::first;
    else if (n == 2)
        position = CaptureV2SequencePosition::second;
    else if (n == 3)
        position = CaptureV2SequencePosition::third;
    else if (n >= 4)
        position = CaptureV2SequencePosition::fourOrMore;
    return {position, predecessor};
}

CaptureV2SequenceObservation CaptureV2SequenceObservation::unknownTarget()
{
    return {CaptureV2SequencePosition::unknown, CaptureV2SequencePredecessorState::unknownTarget};
}

std::optional<std::int64_t> CaptureV2SequenceObservation::sequenceOrdinal() const
{
    switch (position) {
    case CaptureV2SequencePosition::first:
        return 1;
    case CaptureV2SequencePosition::second:
        return 2;
    case CaptureV2SequencePosition::third:
        return 3;
    case CaptureV2SequencePosition::fourOrMore:
        return 4;
    case CaptureV2SequencePosition::unknown:
        break;
    }
    return std::nullopt;
}

bool CaptureV2SequenceObservation::isSameFieldContinuation() const
{
    return position == CaptureV2SequencePosition::second || position == CaptureV2SequencePosition::third
        || position == CaptureV2SequencePosition::fourOrMore;
}

AppCaptureV2SequenceObservability::AppCaptureV2SequenceObservability(std::shared_ptr<AppObservability> observability)
    : m_observability(std::move(observability))
{
}

void AppCaptureV2SequenceObservability::record(const CaptureV2SequenceObservation& observation,
                                               const SessionID& sessionId)
{
    static const ObservabilityEventSpec spec{
        TelemetryEventName(QStringLiteral("dictation.capture_v2.sequence_observed")), TelemetrySeverity::info,
        TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational, TelemetryCardinality::low};
    const TelemetryAttributes attributes{
        {TelemetryAttributeKey(QStringLiteral("dictation.capture_v2.sequence_position")),
         TelemetryValue(fdn::rawValue(observation.position))},
        {TelemetryAttributeKey(QStringLiteral("dictation.capture_v2.predecessor_state")),
         TelemetryValue(fdn::rawValue(observation.predecessorState))},
        {TelemetryAttributeKey(QStringLiteral("dictation.capture_v2.is_same_field_continuation")),
         TelemetryValue(observation.isSameFieldContinuation())},
    };
    m_observability->makeScope(TelemetryFeatureArea::dictation, sessionId.rawValue).emit(spec, attributes);
}

} // namespace vorela
