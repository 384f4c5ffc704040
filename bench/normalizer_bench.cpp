// Text normalizer: prose with numbers, dates, times and amounts rewritten as spoken words.
#include "NormalizerKit/normalizer.h"
#include "spoken_prose.h"

#include <benchmark/benchmark.h>

#include <thread>

using NormalizerKit::Normalizer;

namespace {

void BM_NormalizeProse1000(benchmark::State& state)
{
    const QString text = bench::spokenProse();
    const Normalizer normalizer;
    for (auto _ : state) {
        auto result = normalizer.normalize(text, Normalizer::Language::english);
        benchmark::DoNotOptimize(result);
    }
    state.counters["chars"] = double(text.size());
    state.counters["chars/s"] = benchmark::Counter(double(text.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NormalizeProse1000)->Unit(benchmark::kMicrosecond);

// A first call on a new thread: it makes that thread's spell-out formatter.
void BM_NormalizeProse1000NewThread(benchmark::State& state)
{
    const QString text = bench::spokenProse();
    for (auto _ : state) {
        std::thread worker([&text] {
            auto result = Normalizer().normalize(text, Normalizer::Language::english);
            benchmark::DoNotOptimize(result);
        });
        worker.join();
    }
}
BENCHMARK(BM_NormalizeProse1000NewThread)->Unit(benchmark::kMicrosecond);

// The same text a hundred times over: no full stop is needed, every pass searches it all.
void BM_NormalizeProse100K(benchmark::State& state)
{
    const QString text = bench::spokenProseOfAtLeast(100'000);
    const Normalizer normalizer;
    for (auto _ : state) {
        auto result = normalizer.normalize(text, Normalizer::Language::english);
        benchmark::DoNotOptimize(result);
    }
    state.counters["chars/s"] = benchmark::Counter(double(text.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NormalizeProse100K)->Unit(benchmark::kMillisecond);

} // namespace
