// The orchestrator's own trackers and reporter, made when no maker replaces them, over the whole
// session road: what one dictation reports from its start to its span's end, and a refused start.

#include "DictationOrchestrator/tests/orchestrator_test_support.h"

#include "Dictation/Observability/testing/recording_dictation_observability.h"
#include "Dictation/Results/testing/results_neighbour_doubles.h"
#include "DictationOrchestrator/dictation_event_tracker.h"
#include "DictationOrchestrator/dictation_failure_reporter.h"
#include "DictationOrchestrator/dictation_span_tracker.h"

namespace vorela {
namespace {

using namespace orchestrator_testing;

struct OwnTrackersTest : OrchestratorRoadTest
{
    std::shared_ptr<testing::RecordingAnalyticsBackend> backend =
        std::make_shared<testing::RecordingAnalyticsBackend>();
    std::shared_ptr<RecordingDictationObservability> observability =
        std::make_shared<RecordingDictationObservability>();
    std::shared_ptr<RecordingFailureReportService> failureReports = std::make_shared<RecordingFailureReportService>();

    void SetUp() override
    {
        DictationOrchestratorServices s = services();
        s.makeEventTracker = nullptr;
        s.makeFailureReporter = nullptr;
        s.makeSpanTracker = nullptr;
        s.startBlockTracker = nullptr;
        s.phaseTransitionTracker = nullptr;
        auto analytics = std::make_shared<AnalyticsService>();
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.ai-assistant"),
                              QStringLiteral("vendor-test"));
        s.analyticsService = analytics;
        s.dictationObservability = observability;
        s.failureReportService = failureReports;
        orchestrator = AppDictationOrchestrator::create(std::move(s));
    }

    std::vector<QString> eventNames() const
    {
        std::vector<QString> names;
        for (const auto& [name, properties] : backend->tracked)
            names.push_back(name);
        return names;
    }
};

TEST_F(OwnTrackersTest, TheOrchestratorMakesItsOwnTrackersAndReporterOnce)
{
    EXPECT_TRUE(std::dynamic_pointer_cast<DictationEventTracker>(orchestrator->eventTracker()));
    EXPECT_TRUE(std::dynamic_pointer_cast<DictationFailureReporter>(orchestrator->failureReporter()));
    EXPECT_TRUE(std::dynamic_pointer_cast<DictationSpanTracker>(orchestrator->spanTracker()));
    EXPECT_EQ(orchestrator->eventTracker(), orchestrator->eventTracker());
    EXPECT_EQ(orchestrator->spanTracker(), orchestrator->spanTracker());
}

TEST_F(OwnTrackersTest, ADictationEndsItsSpanOnceWithTheTimingsOfItsCoreLoop)
{
    const SessionID id = startRecording();
    auto stop = launch(orchestrator->stopDictation(DictationStopMethod::shortcut, id.rawValue));
    settle();
    ASSERT_TRUE(stop.done());
    ASSERT_TRUE(phase().as<SessionPhase::Idle>()) << phase().description().toStdString();

    const std::vector<QString> names = eventNames();
    EXPECT_NE(std::find(names.begin(), names.end(), QStringLiteral("Dictation Started")), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), QStringLiteral("Dictation Finished")), names.end());

    ASSERT_EQ(telemetry->spans.size(), 1u);
    const auto& span = telemetry->spans.front().handle;
    ASSERT_EQ(span->outcomes().size(), 1u);
    EXPECT_EQ(span->outcomes().front(), TelemetrySpanOutcome::success);
    const TelemetryAttributes attributes = span->endAttributes();
    const auto count = [&attributes](const char* key) {
        const qint64* value = attributes.at(TelemetryAttributeKey(key)).integer();
        return value ? *value : -1;
    };
    // Idle to starting, starting to recording, recording to stopping, and on to idle at least.
    EXPECT_GE(count("dictation.phases.transitions_count"), 4);
    EXPECT_GE(count("dictation.effects.total_count"), 4);
    EXPECT_EQ(attributes.at(TelemetryAttributeKey("dictation.mode")), TelemetryValue("handsFree"));
    EXPECT_TRUE(failureReports->reports.empty());
}

TEST_F(OwnTrackersTest, ARefusedStartIsReportedByTheEventTracker)
{
    microphone = AudioRecordingKit::MicrophonePermissionStatus::denied;
    orchestrator->startDictation(DictationActivationMode::hold, DictationTrigger::click, false, std::nullopt);
    settle();

    ASSERT_EQ(eventNames(), std::vector<QString>{QStringLiteral("Dictation Start Blocked")});
    const AnalyticsProperties& properties = backend->tracked.front().second;
    EXPECT_EQ(properties.at(QStringLiteral("reason")), AnalyticsValue(QStringLiteral("mic_denied")));
    EXPECT_EQ(properties.at(QStringLiteral("trigger")), AnalyticsValue(QStringLiteral("click")));
    EXPECT_EQ(properties.at(QStringLiteral("capture_mode")), AnalyticsValue(QStringLiteral("hold_to_dictate")));
}

} // namespace
} // namespace vorela
