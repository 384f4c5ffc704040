// A dictation's 100 characters from the writer's call until the result processor returns: the
// program's writer over the desktop's clipboard and synthetic keyboard into a focused GTK3 entry,
// the insertion adapter's verified report, then the processor's delivery, its statistics row
// committed in the user's SQLite file, the receiving application's record and the result reports
// over the real event tracker, analytics facade and telemetry. The user's clipboard is put back
// after the restore delay, outside the timed span.
// Needs a desktop with an accessibility bus (scripts/headless-desktop); skipped without one.
#include "Dictation/Manager/processed_stt_session_manager.h"
#include "Dictation/Insertion/dictation_text_insertion_adapter.h"
#include "Dictation/Results/Processor/dictation_result_processor.h"
#include "Dictation/Results/Statistics/dictation_stats_tracker.h"

#include "AccessibilityKit/ax_writer.h"
#include "AccessibilityKit/tests/ax_granted_composition.h"
#include "Activation/activation_tracker.h"
#include "Analytics/analytics_service.h"
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Database/app_database_schema.h"
#include "Dictation/Contracts/Results/running_application_name_resolving.h"
#include "Dictation/Contracts/Manager/session_manager_values.h"
#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "Dictation/Session/Orchestrator/dictation_event_tracker.h"
#include "Platform/Clipboard/x11_clipboard.h"
#include "Platform/Input/keyboard_input.h"
#include "PerceivedLatency/latency_tracker.h"

#include "bench_support.h"
#include "desktop_targets.h"
#include "discarding_telemetry.h"
#include "latencies.h"
#include "result_processor_neighbours.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using namespace AccessibilityKit;
namespace Bus = Platform::Accessibility;

constexpr int warmUpDictations = 5;

// The desktop's bus, one focused GTK3 entry and the program's writers over it.
class Desktop : public bench::DesktopTargets
{
public:
    static std::unique_ptr<Desktop> open(std::string& why)
    {
        const std::optional<QString> address = bench::desktopBusAddress(why);
        if (!address)
            return nullptr;
        auto desktop = std::unique_ptr<Desktop>(new Desktop(*address));
        if (!bench::enableDesktopAccessibility(*desktop->bus, why))
            return nullptr;
        const std::optional<Bus::testing::AccessibleRef> field = desktop->startTarget(bench::Toolkit::gtk, {}, why);
        if (!field)
            return nullptr;
        const qint32 pid = qint32(desktop->lastTarget().processId());
        // The name the target resolves to without a desktop entry: another would read as focus
        // moved to a different application and cost a focus confirmation in each write.
        desktop->frontmost->setFrontmostApplication(
            AXFrontmostApplication{pid, QStringLiteral("vorela_gtk_text_target")});
        desktop->composition = AccessibilityKit::testing::grantedComposition(
            desktop->access, desktop->frontmost,
            desktopTextWriterFactory(
                *desktop->bus, desktop->access.immediate(),
                [tracker = desktop->frontmost] { return tracker->frontmostApplication(); },
                std::make_shared<Platform::Clipboard::X11Clipboard>(), Platform::Input::makeX11KeyboardInput()),
            [](AppTreeSessionParts session) -> std::shared_ptr<AppTreeSession> {
                return std::make_shared<PendingAppTreeSession>(std::move(session));
            });
        desktop->composition->start();
        const bool following = bench::runUntil(
            [&] {
            const AXFocusSnapshot focus = desktop->composition->observation().currentFocus();
            return focus.pid == pid && focus.element;
            },
            10s);
        if (!following) {
            why = "the center did not find the field";
            return nullptr;
        }
        return desktop;
    }

    // Lets the restores and reads still under way end before the bus goes away.
    ~Desktop()
    {
        if (composition)
            composition->stop();
        bench::runUntil([] { return false; }, 1500ms);
    }

    std::shared_ptr<Bus::AtspiAccessibilityBus> bus = std::make_shared<Bus::AtspiAccessibilityBus>();
    AXProcessAccess access{bus, std::shared_ptr<Bus::AccessibilityEventSource>(bus, &bus->events()),
                           fdn::mainExecutor(), fdn::SystemClock::instance(),
                           std::make_shared<AccessibilityKit::AccessibilityTrustState>(true)};
    std::shared_ptr<AXFrontmostApplicationTracker> frontmost = std::make_shared<AXFrontmostApplicationTracker>(nullptr);
    std::unique_ptr<AccessibilityKitComposition> composition;

private:
    explicit Desktop(QString address) : DesktopTargets(std::move(address)) {}
};

// The signed-in user's statistics over the real schema in a private folder.
struct UserStatistics
{
    UserStatistics()
    {
        accessor = std::make_shared<DatabaseAccessor>(
            users, [this](QString userId) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
                auto manager = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
                DatabaseKit::DatabaseConfiguration config{appDatabaseName(), folder.filePath(userId), appRecordTypes(),
                                                          appMigrations(), false};
                co_await manager->openDatabase(std::move(config));
                co_return manager;
            });
        users->signIn(std::make_shared<AuthenticationModule::User>(QStringLiteral("bench-user"), std::nullopt,
                                                                   std::nullopt, std::nullopt, false, false, nullptr));
        tracker = std::make_shared<DictationStatsTracker>(accessor, users);
    }

    QTemporaryDir folder;
    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> users =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>();
    std::shared_ptr<DatabaseAccessor> accessor;
    std::shared_ptr<DictationStatsTracker> tracker;
};

void BM_InsertToResultRecorded(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    std::string why;
    const std::unique_ptr<Desktop> desktop = Desktop::open(why);
    if (!desktop) {
        state.SkipWithError(why.c_str());
        return;
    }
    UserStatistics statistics;
    readaloud::LatencyTrackerCore latency(std::chrono::seconds(10));
    DictationResultProcessor processor(
        bench::processorServices(statistics.tracker, QStringLiteral("GTK Text Target"), latency));

    const FinalTextInsertion insert = accessibilityInsertion(std::make_shared<DictationTextInsertionAdapter>(),
                                                             desktop->composition->dictationServices());
    const QString text = QStringLiteral("The quarterly figures are in and the team will meet on Thursday to go "
                                        "through them in detail, then we")
                             .left(100);
    const auto manager = FakeSessionManager::create(nullptr);

    // One dictation's span; false, with the reason in `why`, when the write was not verified or
    // the processor did not finish.
    auto dictate = [&](double& ms, double& writeMs) -> bool {
        latency.start();
        bool done = false;
        bool verified = false;
        QElapsedTimer timer;
        timer.start();
        auto run = [&]() -> QCoro::Task<void> {
            const InsertionReport report = co_await insert(text, true, InsertionPlace::caretOrSelection, std::nullopt);
            writeMs = bench::millisecondsOf(timer);
            verified = report.outcome == InsertionOutcome::verified;
            auto result = std::make_shared<StopRecordingResult>();
            result->didInsertText = report.success;
            result->firstTranscriptLatencyMs = 310;
            result->usedSTTEngine = QStringLiteral("Vorela Cloud");
            result->insertionReport = report;
            SuccessfulTranscription input;
            input.finalText = text;
            input.result = result;
            input.manager = manager;
            input.sessionStartTime = QDateTime::currentDateTimeUtc().addSecs(-4);
            input.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            input.cachedEngine = DictationFlow::DictationEngine::vorelaCloud;
            input.contentLanguage = QStringLiteral("en");
            input.observabilitySessionId = QUuid::createUuid();
            const DictationOutcome outcome = co_await processor.processSuccessfulTranscription(std::move(input));
            benchmark::DoNotOptimize(outcome.isSuccess());
            done = true;
        };
        run();
        if (!done && !bench::runUntil([&] { return done; }, 10s)) {
            why = "the result processor did not finish";
            return false;
        }
        ms = bench::millisecondsOf(timer);
        if (!verified)
            why = "a write was not verified";
        return verified;
    };

    double ms = 0;
    double writeMs = 0;
    for (int i = 0; i < warmUpDictations; ++i) {
        if (!dictate(ms, writeMs)) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
    const std::int64_t wordsBefore = statistics.tracker->totalWords();
    bench::Latencies latencies;
    bench::Latencies writes;
    for (auto _ : state) {
        if (!dictate(ms, writeMs)) {
            state.SkipWithError(why.c_str());
            break;
        }
        state.SetIterationTime(ms / 1000);
        latencies.add(ms);
        writes.add(writeMs);
    }
    latencies.report(state, "");
    // The writer and the adapter's report; the rest is the result processor's.
    state.counters["write_p50_ms"] = writes.percentile(0.50);
    state.counters["write_p95_ms"] = writes.percentile(0.95);
    state.counters["recorded_apps"] = double(manager->insertionApps().size());
    state.counters["words_recorded"] = double(statistics.tracker->totalWords() - wordsBefore);
    if (manager->insertionApps().size() < latencies.size())
        state.SkipWithError("a dictation did not record its receiving application");
}
BENCHMARK(BM_InsertToResultRecorded)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vorela
