// 500 capture rows queued while the report endpoint was down, drained once it is back (against
// the loopback stand-in, which comes with the test tree only).
#include "bench_support.h"
#include "latencies.h"

#include "Dictation/EditCapture/Journal/tests/outbox_test_support.h"

#include "Dictation/EditCapture/Journal/capture_report_poster.h"
#include "OnlineServiceStandIns/capture_report_fake.h"

#include <QSet>
#include <QTemporaryDir>

namespace vorela {
namespace {

using testing::NoObservability;

oracle_core::CaptureRow row(int n)
{
    return testing::captureRow(QStringLiteral("bench-%1").arg(n));
}

// 500 rows queued while the endpoint answered 503; the drain after it is back, timed from its
// start to its end. Every row must arrive once.
void BM_CaptureBacklogDrained(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    Platform::ServiceFakes::CaptureReportFake service;
    fdn::HttpClient http;
    auto send = [&http](fdn::HttpRequest request) { return http.send(std::move(request)); };
    const QString token = testing::idTokenFor(QStringLiteral("uid-a"));
    auto provider = [token]() -> QCoro::Task<QString> {
        QString current = token;
        co_return current;
    };
    auto observability = std::make_shared<NoObservability>();
    auto poster = std::make_shared<CaptureReportPoster>(send, service.baseUrl(), observability, provider);
    bench::Latencies latencies;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        CaptureRowOutbox outbox(dir.filePath(QStringLiteral("CaptureV2/outbox.sqlite")), poster, 500, observability);
        for (int i = 0; i < 500; ++i)
            outbox.append(row(round * 1000 + i), QStringLiteral("uid-a"));
        service.setAnswer({.status = 503});
        auto down = fdn::spawn([&]() -> QCoro::Task<void> { co_await outbox.drainBacklog(std::nullopt, true); });
        bench::runUntil([&] { return down.isFinished(); }, std::chrono::seconds(10));
        service.setAnswer({});
        const auto before = service.captureIds().size();
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        auto back = fdn::spawn([&]() -> QCoro::Task<void> { co_await outbox.drainBacklog(std::nullopt, false); });
        bench::runUntil([&] { return back.isFinished(); }, std::chrono::seconds(30));
        latencies.add(bench::millisecondsOf(timer));

        state.PauseTiming();
        const QStringList got = service.captureIds().mid(before);
        const QSet<QString> distinct(got.begin(), got.end());
        state.counters["lost"] = 500 - double(distinct.size());
        state.counters["twice"] = double(got.size()) - double(distinct.size());
        ++round;
        state.ResumeTiming();
    }
    latencies.report(state, "drain_");
}
BENCHMARK(BM_CaptureBacklogDrained)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vorela
