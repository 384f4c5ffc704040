// Product analytics: the cost of one event on the caller's thread (the facade's lock and common
// properties, the backend's value conversion, the hand-over to the client's inbox, and every
// 20th event the wake-up of the client's thread). The client runs with the program's flush policy
// against an address that refuses connections, so its uploads fail at once and measure no network.
#include "bench_support.h"

#include "Analytics/analytics_service_backend.h"
#include "Foundation/executor.h"
#include "Foundation/oneshot.h"

namespace vorela {
namespace {

struct Fixture
{
    fdn::EventLoopThread clientThread{QStringLiteral("bench.ProductAnalytics")};
    std::shared_ptr<AnalyticsService> service;
    std::shared_ptr<SegmentService> backend;
};

const Fixture& fixture()
{
    // Deliberately never destroyed, as in the program (see telemetry_bench.cpp).
    static const Fixture* const made = [] {
        auto* f = new Fixture;
        f->service = std::make_shared<AnalyticsService>([] {
            return AnalyticsDeviceValues{QStringLiteral("12.5.0"), QStringLiteral("en_US"), QStringLiteral("US"),
                                         QStringLiteral("ThinkPad X1 Carbon Gen 11")};
        });
        f->backend = std::make_shared<SegmentService>(QStringLiteral("bench-write-key"),
                                                      [f](Platform::SegmentConfiguration c) {
            c.apiHost = QStringLiteral("http://127.0.0.1:1");
            c.cdnHost = QStringLiteral("http://127.0.0.1:1");
            c.storageDirectory.clear();
            return Platform::SegmentAnalytics::create(std::move(c), f->clientThread.executor(),
                                                      fdn::SystemClock::instance());
        });
        f->service->setBackend(f->backend, QStringLiteral("1.4.0"), QStringLiteral("com.vorela.ai-assistant"),
                               QStringLiteral("6F1C2B9E-4D7A-4C35-9E0B-2F8A1D3C5B7E"));
        return f;
    }();
    return *made;
}

// Waits until the client's thread has done what it was woken for.
void drain(const Fixture& f)
{
    fdn::OneShot<bool> done;
    f.clientThread.executor().post([done] { done.resolve(true); });
    done.waitBlocking(std::chrono::seconds(30));
}

void BM_AnalyticsTrackOnCallerThread(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    const Fixture& f = fixture();
    drain(f);
    const AnalyticsProperties parameters{{QStringLiteral("dictation_mode"), QStringLiteral("hold")},
                                         {QStringLiteral("duration_ms"), 412.5},
                                         {QStringLiteral("word_count"), 37},
                                         {QStringLiteral("grammar_polish"), true}};
    const QString name = QStringLiteral("Dictation Completed");
    std::int64_t sinceDrain = 0;
    for (auto _ : state) {
        f.service->logRawEvent(name, parameters);
        // Keeps the client's thread from falling behind by more than a batch of work.
        if (++sinceDrain == 1000) {
            state.PauseTiming();
            drain(f);
            sinceDrain = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnalyticsTrackOnCallerThread)->Threads(1)->Threads(4)->UseRealTime();

// One event at a time with the client's thread idle in between, as events come in the program:
// only the call itself is timed.
void BM_AnalyticsTrackOneAtATime(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    const Fixture& f = fixture();
    drain(f);
    const AnalyticsProperties parameters{{QStringLiteral("dictation_mode"), QStringLiteral("hold")},
                                         {QStringLiteral("duration_ms"), 412.5},
                                         {QStringLiteral("word_count"), 37},
                                         {QStringLiteral("grammar_polish"), true}};
    const QString name = QStringLiteral("Dictation Completed");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        f.service->logRawEvent(name, parameters);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        drain(f);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnalyticsTrackOneAtATime)->UseManualTime();

} // namespace
} // namespace vorela
