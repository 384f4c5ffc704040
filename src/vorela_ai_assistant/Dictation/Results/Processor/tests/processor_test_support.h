#pragma once
// A result processor over doubles of every neighbour, a fake clock and a latency measurement of
// its own, with the log lines of its logger kept.

#include "Dictation/Results/Processor/dictation_result_processor.h"

#include "Activation/activation_tracker.h"
#include "Dictation/Contracts/Results/testing/fake_empty_transcription_classifier.h"
#include "Dictation/Contracts/Results/testing/fake_running_application_name_resolver.h"
#include "Dictation/Contracts/Results/testing/results_neighbour_doubles.h"
#include "Dictation/Contracts/Manager/session_manager_values.h"
#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "Dictation/Contracts/Session/testing/orchestrator_doubles.h"
#include "PerceivedLatency/latency_tracker.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace vorela::testing {

class RecordingActivationTracker final : public ActivationTracking
{
public:
    void record(const ActivationSignal& signal) override { signals.push_back(signal); }
    std::vector<ActivationSignal> signals;
};

struct ProcessorFixture : ::testing::Test
{
    fdn::FakeClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)};
    std::shared_ptr<FakeDictationStatsTracker> stats = std::make_shared<FakeDictationStatsTracker>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<RecordingEventTracker> tracker = std::make_shared<RecordingEventTracker>();
    std::shared_ptr<RecordingFailureReporter> failures = std::make_shared<RecordingFailureReporter>();
    std::shared_ptr<RecordingActivationTracker> activation = std::make_shared<RecordingActivationTracker>();
    std::shared_ptr<FakeEmptyTranscriptionClassifier> classifier = std::make_shared<FakeEmptyTranscriptionClassifier>();
    std::shared_ptr<FakeRunningApplicationNameResolver> names = std::make_shared<FakeRunningApplicationNameResolver>();
    readaloud::LatencyTrackerCore latency{std::chrono::seconds(10), [this] { return clock.continuousNow(); }};
    std::shared_ptr<fdn::testing::CapturedLogLines> logLines = std::make_shared<fdn::testing::CapturedLogLines>();
    std::vector<screenshot::SecureInputCause> causes;
    bool overlapped = false;
    bool handsFreeUndeliverable = false;
    std::optional<QString> wake;
    std::shared_ptr<FakeSessionManager> manager = FakeSessionManager::create(nullptr);

    DictationResultProcessor makeProcessor()
    {
        DictationResultProcessorServices services;
        services.statsTracker = stats;
        services.clipboard = clipboard;
        services.eventTracker = tracker;
        services.failureReporter = failures;
        services.activationTracker = activation;
        services.emptyTranscriptionClassifier = classifier;
        services.applicationNames = names;
        services.latencyTracker = &latency;
        services.onSecureInputCause = [this](screenshot::SecureInputCause cause) { causes.push_back(cause); };
        services.secureInputOverlappedSession = [this] { return overlapped; };
        services.handsFreeUndeliverableDuringSecureInput = [this] { return handsFreeUndeliverable; };
        services.wakeSummary = [this](const std::optional<QString>&) { return wake; };
        services.logger = fdn::Logger(QStringLiteral("com.vorela.ai-assistant.DictationResultProcessor"),
                                      std::make_shared<fdn::testing::CapturingLogHandler>(logLines));
        services.clock = &clock;
        return DictationResultProcessor(std::move(services));
    }

    // `text` stopped with `result`, under the fixture's manager.
    SuccessfulTranscription transcriptionOf(std::shared_ptr<StopRecordingResult> result,
                                            QString text = QStringLiteral("send the draft tonight")) const
    {
        SuccessfulTranscription input;
        input.finalText = std::move(text);
        input.result = std::move(result);
        input.manager = manager;
        return input;
    }

    int purges() const { return manager->calls(FakeSessionManager::Operation::purgePersistedSession); }
};

inline InsertionReport reportWith(InsertionOutcome outcome, std::optional<QString> bundleId = std::nullopt)
{
    InsertionReport report;
    report.outcome = outcome;
    report.success = outcome == InsertionOutcome::verified || outcome == InsertionOutcome::unverifiedButLikely;
    report.analyticsSuccess = report.success;
    report.verified = outcome == InsertionOutcome::verified;
    report.targetBundleId = std::move(bundleId);
    return report;
}

} // namespace vorela::testing

namespace vorela {
// What the processor's tests name without qualification.
using screenshot::SecureInputCause;
using testing::ProcessorFixture;
using testing::RecordingClipboard;
using testing::RecordingEventTracker;
using testing::RecordingFailureReporter;
using testing::reportWith;
} // namespace vorela
