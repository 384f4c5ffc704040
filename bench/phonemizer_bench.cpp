// Phonemization: normalizer, espeak-ng and word alignment over prose with numbers and dates.
#include "PhonemizerKit/phonemizer_kit.h"
#include "spoken_prose.h"

#include <benchmark/benchmark.h>

using PhonemizerKit::Language;

namespace {

void run(benchmark::State& state, const QString& text, bool coldCache)
{
    auto warm = std::make_unique<PhonemizerKit::PhonemizerKit>(); // keeps the engine started
    for (auto _ : state) {
        if (coldCache) {
            PhonemizerKit::PhonemizerKit phonemizer; // a new instance has an empty word cache
            auto result = phonemizer.phonemizeWithWordBoundaries(text, Language::englishUS, true);
            benchmark::DoNotOptimize(result);
        } else {
            auto result = warm->phonemizeWithWordBoundaries(text, Language::englishUS, true);
            benchmark::DoNotOptimize(result);
        }
    }
    state.counters["chars/s"] = benchmark::Counter(double(text.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PhonemizeProse1000ColdCache(benchmark::State& state)
{
    run(state, bench::spokenProse(), true);
}
BENCHMARK(BM_PhonemizeProse1000ColdCache)->Unit(benchmark::kMillisecond);

void BM_PhonemizeProse1000WarmCache(benchmark::State& state)
{
    run(state, bench::spokenProse(), false);
}
BENCHMARK(BM_PhonemizeProse1000WarmCache)->Unit(benchmark::kMillisecond);

// Without a paragraph break: espeak-ng's clauses and the alignment run over the whole text.
void BM_PhonemizeProse100KColdCache(benchmark::State& state)
{
    const QString text = bench::spokenProseOfAtLeast(100'000);
    run(state, text, true);
}
BENCHMARK(BM_PhonemizeProse100KColdCache)->Unit(benchmark::kMillisecond);

} // namespace
