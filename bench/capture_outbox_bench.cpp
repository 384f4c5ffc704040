// How long the engine's row sink waits for a capture row to be committed to the outbox.
#include "bench_support.h"
#include "latencies.h"

#include "Dictation/EditCapture/Journal/tests/outbox_test_support.h"

#include <QTemporaryDir>

namespace vorela {
namespace {

using testing::NoObservability;

oracle_core::CaptureRow row(int n)
{
    return testing::captureRow(QStringLiteral("bench-%1").arg(n));
}

// The sink's wait: one blocking append on the outbox's queue, durable when it returns.
void BM_CaptureRowCommitted(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    QTemporaryDir dir;
    auto observability = std::make_shared<NoObservability>();
    CaptureRowOutbox outbox(dir.filePath(QStringLiteral("CaptureV2/outbox.sqlite")), nullptr, 500, observability);
    bench::Latencies latencies;
    int n = 0;
    for (auto _ : state) {
        const auto r = row(n++);
        QElapsedTimer timer;
        timer.start();
        const bool ok = outbox.append(r, QStringLiteral("uid-a"));
        latencies.add(bench::millisecondsOf(timer));
        if (!ok)
            state.SkipWithError("append failed");
    }
    latencies.report(state, "");
}
BENCHMARK(BM_CaptureRowCommitted)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vorela
