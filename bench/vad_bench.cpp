// Voice activity: one model run of a 512-sample frame with its 64-sample context (goal: median
// <= 0.15 ms, p99 <= 0.3 ms on one thread), and one 100 ms block as the recorder hands it over;
// beside them the bare model run with copied tensors and with bound buffers.
#include "Platform/ModelRuntime/model_runtime.h"
#include "VADKit/silero_vad.h"

#include "latencies.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

std::unique_ptr<VADKit::SileroVAD> makeDetector()
{
    try {
        return std::make_unique<VADKit::SileroVAD>(fdn::mainExecutor(), QStringLiteral(VADKIT_MODEL_FILE),
                                                   VADKit::VADConfiguration::defaultConfiguration());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "no detector: %s\n", e.what());
        return nullptr;
    }
}

// A voiced tone in noise, so the recurrent state moves as it does on speech.
std::vector<float> signal(size_t count)
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = 0.3f * std::sin(2.0f * 3.14159265f * 180.0f * float(i) / 16000.0f) + noise(random);
    return samples;
}

// Times `step` on consecutive pieces of `size` samples of the signal.
template<typename Step>
void timePieces(benchmark::State& state, size_t size, Step step)
{
    const auto vad = makeDetector();
    if (!vad) {
        state.SkipWithError("the model does not load");
        return;
    }
    const auto samples = signal(16000 * 10);
    bench::Latencies latencies;
    size_t at = 0;
    for (auto _ : state) {
        const std::span<const float> piece(samples.data() + at, size);
        QElapsedTimer timer;
        timer.start();
        step(*vad, piece);
        latencies.add(bench::millisecondsOf(timer));
        at = (at + size) % (samples.size() - size);
    }
    latencies.report(state, "");
}

void BM_VADChunk(benchmark::State& state)
{
    timePieces(state, 512, [](VADKit::SileroVAD& vad, std::span<const float> frame) {
        benchmark::DoNotOptimize(vad.processFrame(frame));
    });
}
BENCHMARK(BM_VADChunk)->Iterations(5000)->Unit(benchmark::kMicrosecond);

void BM_VADBlock100ms(benchmark::State& state)
{
    timePieces(state, 1600, [](VADKit::SileroVAD& vad, std::span<const float> block) {
        benchmark::DoNotOptimize(vad.processNow(block));
    });
}
BENCHMARK(BM_VADBlock100ms)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The model alone, its input and state copied in and its outputs copied out on every run.
void BM_ModelRunCopying(benchmark::State& state)
{
    const auto session = ModelRuntime::Session::open(QStringLiteral(VADKIT_MODEL_FILE));
    const auto samples = signal(576);
    std::vector<float> recurrent(256, 0.0f);
    bench::Latencies latencies;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto outputs = session->run({{QStringLiteral("input"), ModelRuntime::Tensor::floats({1, 576}, samples)},
                                     {QStringLiteral("state"), ModelRuntime::Tensor::floats({2, 1, 128}, recurrent)},
                                     {QStringLiteral("sr"), ModelRuntime::Tensor::int64s({}, {16000})}});
        recurrent = outputs.at(QStringLiteral("stateN")).toFloats();
        latencies.add(bench::millisecondsOf(timer));
    }
    latencies.report(state, "");
}
BENCHMARK(BM_ModelRunCopying)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// The same over buffers bound once.
void BM_ModelRunBound(benchmark::State& state)
{
    using ModelRuntime::ElementType;
    const auto session = ModelRuntime::Session::open(QStringLiteral(VADKIT_MODEL_FILE));
    auto samples = signal(576);
    std::vector<float> recurrent(256, 0.0f);
    std::vector<float> next(256, 0.0f);
    float probability = 0.0f;
    int64_t rate = 16000;
    const auto bound = session->bind({{QStringLiteral("input"), {ElementType::float32, {1, 576}, samples.data()}},
                                      {QStringLiteral("state"), {ElementType::float32, {2, 1, 128}, recurrent.data()}},
                                      {QStringLiteral("sr"), {ElementType::int64, {}, &rate}}},
                                     {{QStringLiteral("output"), {ElementType::float32, {1, 1}, &probability}},
                                      {QStringLiteral("stateN"), {ElementType::float32, {2, 1, 128}, next.data()}}});
    bench::Latencies latencies;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        bound->run();
        std::copy(next.begin(), next.end(), recurrent.begin());
        latencies.add(bench::millisecondsOf(timer));
    }
    benchmark::DoNotOptimize(probability);
    latencies.report(state, "");
}
BENCHMARK(BM_ModelRunBound)->Iterations(5000)->Unit(benchmark::kMicrosecond);

} // namespace
