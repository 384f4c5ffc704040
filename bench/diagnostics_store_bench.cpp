// The throughput of the local diagnostics store at its row cap, where every 50 inserted records
// run the retention.
#include "bench_support.h"

#include "ProblemReports/local_diagnostics_store.h"

#include <QTemporaryDir>

namespace vorela {
namespace {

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
    bench::bootstrapDiscardingLogs();
    QTemporaryDir dir;
    fdn::EventLoopThread thread(QStringLiteral("bench.DiagnosticsStore"));
    auto store = std::make_shared<LocalDiagnosticsStore>(thread.executor(),
                                                         dir.filePath(QStringLiteral("Diagnostics")));
    // Fill to the cap first, so every retention run in the loop has rows to prune.
    for (int i = 0; i < int(LocalDiagnosticsStore::maxRecordCount) / 500; ++i)
        bench::runOn(thread, [&] { return store->appendBatch(TelemetryRoute::localDiagnostic, batch(500)); });

    const int batchSize = int(state.range(0));
    const QList<TelemetryRecord> records = batch(batchSize);
    for (auto _ : state)
        bench::runOn(thread, [&] { return store->appendBatch(TelemetryRoute::localDiagnostic, records); });
    state.SetItemsProcessed(state.iterations() * batchSize);
    bench::runOn(thread, [&]() -> QCoro::Task<void> { co_return; });
    store.reset();
    thread.stop();
}
BENCHMARK(BM_DiagnosticsStoreInsertAtCap)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vorela
