// Runtime layer: executor hop latency and stream throughput.
#include "Foundation/executor.h"
#include "Foundation/stream.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace fdn;

namespace {

// Processes this thread's events until `done`.
template<typename Done>
void pumpUntil(Done&& done)
{
    auto* dispatcher = QThread::currentThread()->eventDispatcher();
    while (!done())
        dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
}

QCoro::Task<void> hopThereAndBack(Executor& there, Executor& back, bool& done)
{
    co_await resumeOn(there);
    co_await resumeOn(back);
    done = true;
}

void reportPercentiles(benchmark::State& state, std::vector<double>& samples)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
}

// Main thread -> worker thread -> main thread, measured on the main thread.
void BM_ExecutorHopThereAndBack(benchmark::State& state)
{
    EventLoopThread worker(QStringLiteral("bench.worker"));
    Executor& main = mainExecutor();
    std::vector<double> samples;
    samples.reserve(1 << 16);
    for (auto _ : state) {
        bool done = false;
        const auto start = std::chrono::steady_clock::now();
        hopThereAndBack(worker.executor(), main, done);
        pumpUntil([&] { return done; });
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    reportPercentiles(state, samples);
}
BENCHMARK(BM_ExecutorHopThereAndBack)->UseRealTime();

// The floor under a hop: the main thread wakes a sleeping thread, which wakes it back, with a
// bare mutex and condition variable and no event loop on either side.
void BM_ThreadWakeRoundTrip(benchmark::State& state)
{
    std::mutex m;
    std::condition_variable cv;
    long sent = 0;
    long answered = 0;
    bool quit = false;
    std::thread partner([&] {
        std::unique_lock lock(m);
        for (;;) {
            cv.wait(lock, [&] { return quit || sent > answered; });
            if (quit)
                return;
            answered = sent;
            cv.notify_all();
        }
    });
    std::vector<double> samples;
    samples.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock lock(m);
        const long want = ++sent;
        cv.notify_all();
        cv.wait(lock, [&] { return answered == want; });
        lock.unlock();
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    {
        std::lock_guard lock(m);
        quit = true;
    }
    cv.notify_all();
    partner.join();
    reportPercentiles(state, samples);
}
BENCHMARK(BM_ThreadWakeRoundTrip)->UseRealTime();

// Posting to the own executor and running the job: the event loop's share of every hop.
void BM_ExecutorPostSameThread(benchmark::State& state)
{
    Executor& main = mainExecutor();
    for (auto _ : state) {
        bool done = false;
        main.post([&done] { done = true; });
        pumpUntil([&] { return done; });
    }
}
BENCHMARK(BM_ExecutorPostSameThread)->UseRealTime();

QCoro::Task<void> consume(AsyncStream<int>& stream, long& count, bool& done)
{
    // Bound to a variable: g++ 12 miscompiles a co_await used directly in a condition.
    while (auto value = co_await stream.next())
        ++count;
    done = true;
}

// One producer thread yields a batch, the main thread consumes it with next().
void BM_StreamYieldNextProducerThread(benchmark::State& state)
{
    const int batch = static_cast<int>(state.range(0));
    EventLoopThread producer(QStringLiteral("bench.producer"));
    long total = 0;
    for (auto _ : state) {
        auto [stream, cont] = makeStream<int>();
        long count = 0;
        bool done = false;
        consume(stream, count, done);
        producer.executor().post([cont = std::move(cont), batch] {
            for (int i = 0; i < batch; ++i)
                cont.yield(i);
            cont.finish();
        });
        pumpUntil([&] { return done; });
        total += count;
    }
    state.SetItemsProcessed(total);
}
BENCHMARK(BM_StreamYieldNextProducerThread)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Yield and next on one thread: the cost of the stream itself.
void BM_StreamYieldNextSameThread(benchmark::State& state)
{
    const int batch = static_cast<int>(state.range(0));
    long total = 0;
    for (auto _ : state) {
        auto [stream, cont] = makeStream<int>();
        for (int i = 0; i < batch; ++i)
            cont.yield(i);
        cont.finish();
        long count = 0;
        bool done = false;
        consume(stream, count, done);
        pumpUntil([&] { return done; });
        total += count;
    }
    state.SetItemsProcessed(total);
}
BENCHMARK(BM_StreamYieldNextSameThread)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
