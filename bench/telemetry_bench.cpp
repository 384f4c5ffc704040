// Telemetry: the cost of recording one event on the caller's thread (record, environment,
// routing policy, log mirror, pending queue), and the throughput of the local diagnostics store
// at its row cap, where every 50 inserted records run the retention.
#include "Foundation/executor.h"
#include "Foundation/log.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"
#include "ProblemReports/local_diagnostics_store.h"
#include "Telemetry/Service/app_telemetry.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace vorela {
namespace {

// Accepts every line at info and above and throws it away, so the mirror's formatting is
// measured without a file behind it.
class DiscardingHandler final : public fdn::LogHandler
{
public:
    DiscardingHandler() : fdn::LogHandler(fdn::LogLevel::info) {}
    void log(fdn::LogLevel, const QString& message, const fdn::LogMetadata&, const QString&, const char*, const char*,
             int) override
    {
        benchmark::DoNotOptimize(message.size());
    }
};

class DiscardingSink final : public TelemetrySink
{
public:
    explicit DiscardingSink(TelemetryRoute route) : m_route(route) {}
    TelemetryRoute route() const override { return m_route; }
    QCoro::Task<void> writeBatch(QList<TelemetryRecord>) override { co_return; }
    QCoro::Task<void> flush(TelemetryFlushReason) override { co_return; }

private:
    TelemetryRoute m_route;
};

void bootstrapLoggingOnce()
{
    static const bool done = fdn::LoggingSystem::bootstrap([](const QString&) { return std::make_unique<DiscardingHandler>(); });
    (void)done;
}

// Runs `task()` on `thread` and waits for it here.
template<typename F>
void runOn(fdn::EventLoopThread& thread, F task)
{
    fdn::OneShot<bool> done;
    fdn::spawn(thread.executor(), [task = std::move(task), done]() mutable -> QCoro::Task<void> {
        co_await task();
        done.resolve(true);
    });
    done.waitBlocking(std::chrono::minutes(5));
}

// Arg 0: a cloud-signal event (policy makes a reduced cloud copy and a local copy); arg 1: a
// local-diagnostic event (one pair).
void BM_TelemetryTrackOnCallerThread(benchmark::State& state)
{
    bootstrapLoggingOnce();
    // One service for every benchmark thread, as in the program; it lives until the process ends.
    static const auto telemetry = [] {
        AppEnvironmentContext environment{"1.0.0", "100", "12.0.0", "ThinkPad", "com.vorela.ai-assistant", "INSTALL"};
        return DefaultAppTelemetry::create(std::make_shared<DefaultTelemetryPolicyEngine>(), environment,
                                           {std::make_shared<DiscardingSink>(TelemetryRoute::cloudSignal),
                                            std::make_shared<DiscardingSink>(TelemetryRoute::localDiagnostic),
                                            std::make_shared<DiscardingSink>(TelemetryRoute::supportBundleOnly)},
                                           nullptr);
    }();
    const TelemetryAttributes attributes{{TelemetryAttributeKey("dictation.mode"), TelemetryValue("hold")},
                                         {TelemetryAttributeKey("duration_ms"), TelemetryValue(412.5)},
                                         {TelemetryAttributeKey("stt.provider"), TelemetryValue("cloud")}};
    const TelemetryRoute route = state.range(0) == 0 ? TelemetryRoute::cloudSignal : TelemetryRoute::localDiagnostic;
    for (auto _ : state) {
        telemetry->track(TelemetryEvent(TelemetryEventName("dictation.insert.completed"), TelemetrySeverity::info,
                                        route, TelemetryPrivacyClass::operational,
                                        TelemetryCardinality::low, TelemetryFeatureArea::dictation, std::nullopt, attributes));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TelemetryTrackOnCallerThread)->Arg(0)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();

QList<TelemetryRecord> batch(int count)
{
    QList<TelemetryRecord> records;
    for (int i = 0; i < count; ++i) {
        TelemetryRecord record;
        record.id = QUuid::createUuid();
        record.name = QStringLiteral("dictation.insert.completed");
        record.timestamp = QDateTime::currentDateTimeUtc();
        record.attributes = {{TelemetryAttributeKey("dictation.mode"), TelemetryValue("hold")},
                             {TelemetryAttributeKey("duration_ms"), TelemetryValue(412.5)}};
        records.append(record);
    }
    return records;
}

void BM_DiagnosticsStoreInsertAtCap(benchmark::State& state)
{
    bootstrapLoggingOnce();
    QTemporaryDir dir;
    fdn::EventLoopThread thread(QStringLiteral("bench.DiagnosticsStore"));
    auto store = std::make_shared<LocalDiagnosticsStore>(thread.executor(), dir.filePath(QStringLiteral("Diagnostics")));
    // Fill to the cap first, so every retention run in the loop has rows to prune.
    for (int i = 0; i < int(LocalDiagnosticsStore::maxRecordCount) / 500; ++i)
        runOn(thread, [&] { return store->appendBatch(TelemetryRoute::localDiagnostic, batch(500)); });

    const int batchSize = int(state.range(0));
    const QList<TelemetryRecord> records = batch(batchSize);
    for (auto _ : state)
        runOn(thread, [&] { return store->appendBatch(TelemetryRoute::localDiagnostic, records); });
    state.SetItemsProcessed(state.iterations() * batchSize);
    runOn(thread, [&]() -> QCoro::Task<void> { co_return; });
    store.reset();
    thread.stop();
}
BENCHMARK(BM_DiagnosticsStoreInsertAtCap)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vorela
