// The session span's end and the core-loop timings it carries, over recording telemetry and span
// doubles on a fake clock.

#include "Dictation/Session/Orchestrator/dictation_span_tracker.h"

#include "Dictation/Contracts/Session/testing/orchestrator_doubles.h"

#include "Foundation/fake_clock.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSpanHandle;
using testing::SpanRecordingTelemetry;

TelemetryValue attribute(const TelemetryAttributes& attributes, const char* key)
{
    const auto found = attributes.find(TelemetryAttributeKey(key));
    return found == attributes.end() ? TelemetryValue(QStringLiteral("<absent>")) : found->second;
}

struct SpanFixture : ::testing::Test
{
    fdn::FakeClock clock;
    std::shared_ptr<SpanRecordingTelemetry> telemetry = std::make_shared<SpanRecordingTelemetry>();
    DictationSpanTracker tracker{telemetry, clock};
    SessionID id = SessionID::make();
    std::shared_ptr<RecordingSpanHandle> span = std::make_shared<RecordingSpanHandle>();
    std::shared_ptr<ActiveDictationSession> session = [this] {
        auto made = ActiveDictationSession::make(id.rawValue, false, std::nullopt, std::nullopt, std::nullopt);
        made->startedAt = clock.wallNow();
        made->span = span;
        return made;
    }();

    SessionPhase starting() const
    {
        return SessionPhase::StartupPhase{id, DictationActivationMode::hold, DictationTrigger::hotkey, std::nullopt};
    }
    SessionPhase recording() const
    {
        return SessionPhase::ActivePhase{id, DictationActivationMode::hold, DictationTrigger::hotkey, true, false};
    }
    static SessionPhase idle() { return SessionPhase::idle(DictationIdleContext::clean()); }

    void finish(DictationIdleContext terminal = DictationIdleContext::clean())
    {
        tracker.finishSpan(session, terminal, DictationActivationMode::handsFree, QStringLiteral("Vorela Cloud"),
                           std::nullopt);
    }
    TelemetryAttributes endAttributes() const
    {
        EXPECT_EQ(span->outcomes().size(), 1u);
        return span->endAttributes();
    }
};

TEST_F(SpanFixture, TimingsOfTheSessionBecomeAttributesOfItsSpan)
{
    clock.advance(3s);
    tracker.recordPhaseTransition(idle(), starting(), 0ms);
    tracker.recordPhaseTransition(starting(), recording(), 120ms);
    tracker.recordPhaseTransition(recording(), idle(), 900ms);
    tracker.recordEffect(SessionEffect::Launch{id}, 40ms);
    tracker.recordEffect(SessionEffect::ObserveStreams{id}, 60ms);
    tracker.recordEffect(SessionEffect::ReleaseRecorder{id}, 60ms); // a tie keeps the first
    // Another session's timings stay its own.
    tracker.recordEffect(SessionEffect::Launch{SessionID::make()}, 500ms);

    finish();

    const TelemetryAttributes attributes = endAttributes();
    EXPECT_EQ(span->outcomes().front(), TelemetrySpanOutcome::success);
    EXPECT_EQ(attribute(attributes, "dictation.mode"), TelemetryValue("handsFree"));
    EXPECT_EQ(attribute(attributes, "dictation.engine"), TelemetryValue("Vorela Cloud"));
    EXPECT_EQ(attribute(attributes, "dictation.outcome"), TelemetryValue("success"));
    EXPECT_EQ(attribute(attributes, "dictation.duration_ms"), TelemetryValue(qint64(3000)));
    EXPECT_EQ(attribute(attributes, "dictation.effects.total_count"), TelemetryValue(qint64(3)));
    EXPECT_EQ(attribute(attributes, "dictation.effects.total_ms"), TelemetryValue(qint64(160)));
    EXPECT_EQ(attribute(attributes, "dictation.effects.slowest.name"), TelemetryValue("observeStreams"));
    EXPECT_EQ(attribute(attributes, "dictation.effects.slowest.ms"), TelemetryValue(qint64(60)));
    EXPECT_EQ(attribute(attributes, "dictation.phases.transitions_count"), TelemetryValue(qint64(3)));
    EXPECT_EQ(attribute(attributes, "dictation.phases.slowest.transition"), TelemetryValue("recording_to_idle"));
    EXPECT_EQ(attribute(attributes, "dictation.phases.slowest.ms"), TelemetryValue(qint64(900)));
    EXPECT_EQ(attribute(attributes, "error.type"), TelemetryValue("<absent>"));
    EXPECT_FALSE(session->span);
}

TEST_F(SpanFixture, ASessionWithoutTimingsEndsWithZeroMetricsAndOnlyOnce)
{
    tracker.recordPhaseTransition(idle(), idle(), 5s); // between two idle phases: nobody's
    finish();
    finish();

    const TelemetryAttributes attributes = endAttributes();
    for (const char* key :
         {"dictation.effects.total_count", "dictation.effects.total_ms", "dictation.effects.slowest.ms",
          "dictation.phases.transitions_count", "dictation.phases.slowest.ms"})
        EXPECT_EQ(attribute(attributes, key), TelemetryValue(qint64(0))) << key;
    EXPECT_EQ(attribute(attributes, "dictation.effects.slowest.name"), TelemetryValue(QString()));
    EXPECT_EQ(attribute(attributes, "dictation.phases.slowest.transition"), TelemetryValue(QString()));
}

TEST_F(SpanFixture, TimingsAfterTheEndStartOverForTheNextSpanOfTheSameSession)
{
    tracker.recordEffect(SessionEffect::Launch{id}, 10ms);
    finish();
    tracker.recordEffect(SessionEffect::Launch{id}, 30ms);
    auto second = std::make_shared<RecordingSpanHandle>();
    session->span = second;
    finish();

    EXPECT_EQ(attribute(second->endAttributes(), "dictation.effects.total_count"), TelemetryValue(qint64(1)));
    EXPECT_EQ(attribute(second->endAttributes(), "dictation.effects.total_ms"), TelemetryValue(qint64(30)));
}

TEST_F(SpanFixture, ASessionWithoutSpanDropsItsTimings)
{
    session->span = nullptr;
    tracker.recordEffect(SessionEffect::Launch{id}, 10ms);
    finish();
    session->span = span;
    finish();

    EXPECT_EQ(attribute(endAttributes(), "dictation.effects.total_count"), TelemetryValue(qint64(0)));
}

struct OutcomeCase
{
    DictationIdleContext terminal;
    std::optional<TelemetrySpanOutcome> override;
    TelemetrySpanOutcome outcome;
    const char* outcomeText;
    const char* errorType;
};

TEST_F(SpanFixture, TheOutcomeFollowsTheTerminalContextUnlessTheExecutorsKnowBetter)
{
    const std::vector<OutcomeCase> cases{
        {DictationIdleContext::clean(), std::nullopt, TelemetrySpanOutcome::success, "success", "<absent>"},
        {DictationIdleContext::noSpeech(), std::nullopt, TelemetrySpanOutcome::success, "success", "<absent>"},
        {DictationIdleContext::clipboardFallback(), std::nullopt, TelemetrySpanOutcome::success, "success", "<absent>"},
        {DictationIdleContext::copyOffer(), std::nullopt, TelemetrySpanOutcome::success, "success", "<absent>"},
        {DictationIdleContext::micDisconnected(), std::nullopt, TelemetrySpanOutcome::cancelled, "cancelled",
         "<absent>"},
        {DictationIdleContext::secureInputBlocked(), std::nullopt, TelemetrySpanOutcome::cancelled, "cancelled",
         "<absent>"},
        {DictationIdleContext::error(DictationError::transcriptionFailed), std::nullopt, TelemetrySpanOutcome::failure,
         "failure", "transcriptionFailed"},
        {DictationIdleContext::clean(), TelemetrySpanOutcome::timeout, TelemetrySpanOutcome::timeout, "timeout",
         "<absent>"},
        // The override decides the outcome; the error still names itself.
        {DictationIdleContext::error(DictationError::startFailed), TelemetrySpanOutcome::timeout,
         TelemetrySpanOutcome::timeout, "timeout", "startFailed"},
    };
    for (const OutcomeCase& c : cases) {
        auto handle = std::make_shared<RecordingSpanHandle>();
        session->span = handle;
        session->spanOutcomeOverride = c.override;
        finish(c.terminal);
        ASSERT_EQ(handle->outcomes().size(), 1u) << c.outcomeText;
        EXPECT_EQ(handle->outcomes().front(), c.outcome) << c.outcomeText;
        EXPECT_EQ(attribute(handle->endAttributes(), "dictation.outcome"), TelemetryValue(c.outcomeText));
        EXPECT_EQ(attribute(handle->endAttributes(), "error.type"), TelemetryValue(c.errorType)) << c.outcomeText;
        EXPECT_FALSE(session->spanOutcomeOverride);
    }
}

TEST_F(SpanFixture, TheDeviceAttributesJoinTheSpan)
{
    AudioRecordingKit::AudioInputDevice device;
    device.name = QStringLiteral("USB Mic");
    device.deviceType = AudioRecordingKit::AudioInputDeviceType::usb;
    tracker.finishSpan(session, DictationIdleContext::clean(), DictationActivationMode::hold,
                       QStringLiteral("Vorela On Device"), device);

    EXPECT_EQ(attribute(endAttributes(), "dictation.audio_input_device_type"), TelemetryValue("usb"));
    EXPECT_EQ(attribute(endAttributes(), "dictation.mode"), TelemetryValue("hold"));
}

TEST_F(SpanFixture, OnlyEffectsOfAtLeast200MsAreReportedOneByOne)
{
    tracker.recordEffect(SessionEffect::Launch{id}, 199ms);
    EXPECT_TRUE(telemetry->events.empty());

    tracker.recordEffect(SessionEffect::Launch{id}, 200ms);
    ASSERT_EQ(telemetry->events.size(), 1u);
    const TelemetryEvent& event = telemetry->events.front();
    EXPECT_EQ(event.name().rawValue, QStringLiteral("dictation.effect.executed"));
    EXPECT_EQ(event.severity(), TelemetrySeverity::info);
    EXPECT_EQ(event.routeHint(), TelemetryRoute::cloudSignal);
    EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::operational);
    EXPECT_EQ(event.cardinality(), TelemetryCardinality::medium);
    EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::dictation);
    EXPECT_EQ(event.sessionId(), std::optional<QUuid>(id.rawValue));
    EXPECT_EQ(attribute(event.attributes(), "effect.name"), TelemetryValue("launch"));
    EXPECT_EQ(attribute(event.attributes(), "effect.preemptive"), TelemetryValue("false"));
    EXPECT_EQ(attribute(event.attributes(), "effect.elapsedMs"), TelemetryValue(qint64(200)));
    EXPECT_EQ(attribute(event.attributes(), "session.id"), TelemetryValue(id.shortForm()));
    EXPECT_EQ(attribute(event.attributes(), "effect.lane"), TelemetryValue("session(" + id.shortForm() + ")"));

    // Both count towards the session.
    finish();
    EXPECT_EQ(attribute(endAttributes(), "dictation.effects.total_ms"), TelemetryValue(qint64(399)));
}

TEST_F(SpanFixture, ASlowEffectWithoutSessionIsReportedWithoutOne)
{
    tracker.recordEffect(SessionEffect::PlaySound{SoundCue::stop}, 250ms);

    ASSERT_EQ(telemetry->events.size(), 1u);
    EXPECT_EQ(telemetry->events.front().sessionId(), std::nullopt);
    EXPECT_EQ(attribute(telemetry->events.front().attributes(), "session.id"), TelemetryValue("<absent>"));
    finish();
    EXPECT_EQ(attribute(endAttributes(), "dictation.effects.total_count"), TelemetryValue(qint64(0)));
}

TEST(DictationSpanTrackerWithoutTelemetry, KeepsTimingsButSendsNoSlowEffects)
{
    fdn::FakeClock clock;
    DictationSpanTracker tracker(nullptr, clock);
    const SessionID id = SessionID::make();
    tracker.recordEffect(SessionEffect::Launch{id}, 5s);
    auto session = ActiveDictationSession::make(id.rawValue, false, std::nullopt, std::nullopt, std::nullopt);
    auto span = std::make_shared<RecordingSpanHandle>();
    session->span = span;
    tracker.finishSpan(session, DictationIdleContext::clean(), DictationActivationMode::hold, QString(), std::nullopt);
    EXPECT_EQ(span->endAttributes().at(TelemetryAttributeKey("dictation.effects.slowest.ms")),
              TelemetryValue(qint64(5000)));
}

} // namespace
} // namespace vorela
