// Where a dictation stands among earlier ones into its field, from the ordinals of what is
// already attached to that field, and the one telemetry event that reports it.
#include "Dictation/EditCapture/Engine/capture_v2_sequence_observation.h"

#include "Telemetry/Service/testing/recording_telemetry.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorela {
namespace {

using Position = CaptureV2SequencePosition;
using Predecessor = CaptureV2SequencePredecessorState;

TEST(CaptureV2SequenceObservation, ClassifiesFromTheLargestPendingAndActiveOrdinals)
{
    struct Case
    {
        std::vector<std::int64_t> pending;
        std::vector<std::int64_t> active;
        Position position;
        Predecessor predecessor;
    };
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
        {{}, {}, Position::first, Predecessor::none},
        {{1}, {}, Position::second, Predecessor::pendingArm},
        {{}, {1}, Position::second, Predecessor::activeWatcher},
        {{1, 2}, {}, Position::third, Predecessor::pendingArm},
        // A tie goes to the pending arm.
        {{2}, {2}, Position::third, Predecessor::pendingArm},
        {{1}, {3}, Position::fourOrMore, Predecessor::activeWatcher},
        {{4}, {1, 2}, Position::fourOrMore, Predecessor::pendingArm},
        // A negative pending ordinal alone counts as nothing attached; an active one does not.
        {{-5}, {}, Position::first, Predecessor::none},
        {{}, {-1}, Position::unknown, Predecessor::activeWatcher},
        {{-3}, {-2}, Position::unknown, Predecessor::activeWatcher},
        {{0}, {}, Position::first, Predecessor::pendingArm},
        // The largest ordinal has no successor: still four or more, and no overflow.
        {{largest}, {}, Position::fourOrMore, Predecessor::pendingArm},
    };
    for (const Case& c : cases) {
        const CaptureV2SequenceObservation observation = CaptureV2SequenceObservation::classify(c.pending, c.active);
        EXPECT_EQ(observation.position, c.position)
            << ::testing::PrintToString(c.pending) << " " << ::testing::PrintToString(c.active);
        EXPECT_EQ(observation.predecessorState, c.predecessor)
            << ::testing::PrintToString(c.pending) << " " << ::testing::PrintToString(c.active);
    }
}

TEST(CaptureV2SequenceObservation, RawValuesRanksAndContinuation)
{
    struct Case
    {
        Position position;
        const char* raw;
        std::optional<std::int64_t> rank;
        bool continuation;
    };
    const Case cases[] = {
        {Position::first, "first", 1, false},
        {Position::second, "second", 2, true},
        {Position::third, "third", 3, true},
        {Position::fourOrMore, "four_or_more", 4, true},
        {Position::unknown, "unknown", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const CaptureV2SequenceObservation observation{c.position, Predecessor::none};
        EXPECT_EQ(fdn::rawValue(c.position), QLatin1String(c.raw));
        EXPECT_EQ(fdn::fromRawValue<Position>(QString::fromLatin1(c.raw)), c.position);
        EXPECT_EQ(observation.sequenceOrdinal(), c.rank) << c.raw;
        EXPECT_EQ(observation.isSameFieldContinuation(), c.continuation) << c.raw;
    }
    const std::pair<Predecessor, const char*> predecessors[] = {{Predecessor::none, "none"},
                                                                {Predecessor::activeWatcher, "active_watcher"},
                                                                {Predecessor::pendingArm, "pending_arm"},
                                                                {Predecessor::unknownTarget, "unknown_target"}};
    for (const auto& [state, raw] : predecessors) {
        EXPECT_EQ(fdn::rawValue(state), QLatin1String(raw));
        EXPECT_EQ(fdn::fromRawValue<Predecessor>(QString::fromLatin1(raw)), state);
    }
    EXPECT_EQ(fdn::fromRawValue<Position>(u"fourOrMore"), std::nullopt);
    EXPECT_EQ(CaptureV2SequenceObservation::unknownTarget(),
              (CaptureV2SequenceObservation{Position::unknown, Predecessor::unknownTarget}));
}

TEST(AppCaptureV2SequenceObservability, RecordsOneOperationalCloudEventOfTheDictationSession)
{
    struct Case
    {
        CaptureV2SequenceObservation observation;
        const char* position;
        const char* predecessor;
        bool continuation;
    };
    const Case cases[] = {
        {{Position::first, Predecessor::none}, "first", "none", false},
        {{Position::second, Predecessor::pendingArm}, "second", "pending_arm", true},
        {{Position::fourOrMore, Predecessor::activeWatcher}, "four_or_more", "active_watcher", true},
        {CaptureV2SequenceObservation::unknownTarget(), "unknown", "unknown_target", false},
    };
    for (const Case& c : cases) {
        auto telemetry = std::make_shared<testing::RecordingTelemetry>();
        AppCaptureV2SequenceObservability observability(std::make_shared<DefaultAppObservability>(telemetry));
        const SessionID session = SessionID::make();
        observability.record(c.observation, session);

        ASSERT_EQ(telemetry->events.size(), 1u);
        const TelemetryEvent& event = telemetry->events.front();
        EXPECT_EQ(event.name().rawValue, QStringLiteral("dictation.capture_v2.sequence_observed"));
        EXPECT_EQ(event.severity(), TelemetrySeverity::info);
        EXPECT_EQ(event.routeHint(), TelemetryRoute::cloudSignal);
        EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::operational);
        EXPECT_EQ(event.cardinality(), TelemetryCardinality::low);
        EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::dictation);
        EXPECT_EQ(event.sessionId(), session.rawValue);
        const TelemetryAttributes expected{
            {TelemetryAttributeKey(QStringLiteral("dictation.capture_v2.sequence_position")),
             TelemetryValue(c.position)},
            {TelemetryAttributeKey(QStringLiteral("dictation.capture_v2.predecessor_state")),
             TelemetryValue(c.predecessor)},
            {TelemetryAttributeKey(QStringLiteral("dictation.capture_v2.is_same_field_continuation")),
             TelemetryValue(c.continuation)},
        };
        EXPECT_EQ(event.attributes(), expected) << c.position;
    }
}

} // namespace
} // namespace vorela
