// The result processor after the writer's receipt: a verified insertion of 100 characters
// through delivery, latency, the statistics row (kept in memory), the receiving application's
// record and the five result reports, over the real event tracker, analytics facade and
// telemetry service. The session manager's double answers at once.
#include "Dictation/Results/Processor/dictation_result_processor.h"

#include "Activation/activation_tracker.h"
#include "Analytics/analytics_service.h"
#include "Dictation/Contracts/Results/dictation_stats_tracking.h"
#include "Dictation/Contracts/Results/running_application_name_resolving.h"
#include "Dictation/Contracts/Manager/session_manager_values.h"
#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "Dictation/Session/Orchestrator/dictation_event_tracker.h"
#include "PerceivedLatency/latency_tracker.h"

#include "bench_support.h"
#include "discarding_telemetry.h"
#include "latencies.h"
#include "result_processor_neighbours.h"

#include <QElapsedTimer>

namespace vorela {
namespace {

// Keeps the rows in memory: the store's own cost is the statistics benchmark's.
class InMemoryStats final : public DictationStatsTracking
{
public:
    QCoro::Task<void> loadStats() override { co_return; }
    QCoro::Task<void> recordSession(std::optional<QUuid>, std::int64_t wordCount, double durationSeconds) override
    {
        m_words += wordCount;
        m_seconds += durationSeconds;
        co_return;
    }
    std::int64_t totalWords() const override { return m_words; }
    double totalDurationSeconds() const override { return m_seconds; }
    std::int64_t wordsThisWeek() const override { return m_words; }
    double weeklyDurationSeconds() const override { return m_seconds; }

private:
    std::int64_t m_words = 0;
    double m_seconds = 0;
};

void BM_ResultProcessingAfterTheReceipt(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    readaloud::LatencyTrackerCore latency(std::chrono::seconds(10));
    DictationResultProcessor processor(
        bench::processorServices(std::make_shared<InMemoryStats>(), QStringLiteral("Text Editor"), latency));

    auto result = std::make_shared<StopRecordingResult>();
    result->didInsertText = true;
    result->firstTranscriptLatencyMs = 310;
    result->usedSTTEngine = QStringLiteral("Vorela Cloud");
    result->cloudSessionId = QStringLiteral("srv-1");
    InsertionReport report;
    report.outcome = InsertionOutcome::verified;
    report.success = report.analyticsSuccess = report.verified = true;
    report.targetBundleId = QStringLiteral("org.gnome.TextEditor");
    report.pasteAttempt = InsertionReport::PasteAttempt{
        QStringLiteral("KeyboardPaste"), InsertionReport::PasteAttempt::Outcome::success(), {}};
    report.verificationTier = QStringLiteral("locationAnchoredValue");
    result->insertionReport = report;
    const QString text = QStringLiteral("The quarterly figures are in and the team will meet on Thursday to go "
                                        "through them in detail.")
                             .left(100);
    const auto manager = FakeSessionManager::create(nullptr);

    bench::Latencies latencies;
    for (auto _ : state) {
        latency.start();
        SuccessfulTranscription input;
        input.finalText = text;
        input.result = result;
        input.manager = manager;
        input.sessionStartTime = QDateTime::currentDateTimeUtc().addSecs(-4);
        input.sessionId = QStringLiteral("bench-session");
        input.cachedEngine = DictationFlow::DictationEngine::vorelaCloud;
        input.contentLanguage = QStringLiteral("en");
        input.observabilitySessionId = QUuid::createUuid();

        QElapsedTimer timer;
        timer.start();
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            const DictationOutcome outcome = co_await processor.processSuccessfulTranscription(std::move(input));
            benchmark::DoNotOptimize(outcome.isSuccess());
            done = true;
        };
        run();
        if (!done && !bench::runUntil([&] { return done; }, std::chrono::seconds(5))) {
            state.SkipWithError("the result processor did not finish");
            return;
        }
        latencies.add(bench::millisecondsOf(timer));
    }
    latencies.report(state, "");
    state.counters["recorded_apps"] = double(manager->insertionApps().size());
}
BENCHMARK(BM_ResultProcessingAfterTheReceipt)->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace
} // namespace vorela
