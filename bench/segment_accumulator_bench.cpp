// A recording session's two accumulators on 100 ms chunks at 16 kHz mono, as the session feeds
// them: the speech segments (cut at a confirmed silence every 3 s) and 0.5 s transport chunks.
// One iteration is one chunk appended to both, with whatever segments that closes.
#include "Dictation/Input/Recording/segment_accumulator.h"

#include "latencies.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <cmath>
#include <vector>

namespace {

using vorela::RecordChunkResult;
using vorela::SegmentAccumulator;
using vorela::SegmentAccumulatorConfiguration;
using vorela::SegmentCompletionPolicy;

constexpr int kSamplesPerChunk = 1600;

// Thirty chunks: two seconds of speech, then silence confirmed at the end.
std::vector<RecordChunkResult> utteranceChunks()
{
    std::vector<RecordChunkResult> chunks;
    for (int c = 0; c < 30; ++c) {
        RecordChunkResult chunk;
        chunk.pcmData.resize(kSamplesPerChunk * 2);
        chunk.floatSamples.resize(kSamplesPerChunk);
        for (int i = 0; i < kSamplesPerChunk; ++i) {
            const float value = 0.3f * std::sin(float(c * kSamplesPerChunk + i) * 0.07f);
            const auto sample = static_cast<qint16>(value * 32767.0f);
            chunk.floatSamples[size_t(i)] = value;
            chunk.pcmData[2 * i] = char(sample & 0xff);
            chunk.pcmData[2 * i + 1] = char((sample >> 8) & 0xff);
        }
        chunk.vadState = c < 20 ? VADKit::VADState::speech : VADKit::VADState::silence;
        chunk.isSilenceConfirmed = c == 29;
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

void BM_TwoAccumulatorsPerChunk(benchmark::State& state)
{
    auto chunks = utteranceChunks();
    SegmentAccumulator speech(
        SegmentAccumulatorConfiguration{.completionPolicy = SegmentCompletionPolicy::vadBoundary()});
    SegmentAccumulator transport(
        SegmentAccumulatorConfiguration{.completionPolicy = SegmentCompletionPolicy::fixedInterval(0.5)});
    bench::Latencies latencies;
    std::int64_t segments = 0;
    std::int64_t at = 0;
    for (auto _ : state) {
        RecordChunkResult& chunk = chunks[size_t(at % std::int64_t(chunks.size()))];
        chunk.startTime = double(at) / 10.0;
        chunk.endTime = double(at + 1) / 10.0;
        ++at;
        QElapsedTimer timer;
        timer.start();
        auto speechSegment = speech.append(chunk);
        auto transportChunk = transport.append(chunk);
        segments += std::int64_t(speechSegment.has_value()) + std::int64_t(transportChunk.has_value());
        benchmark::DoNotOptimize(speechSegment);
        benchmark::DoNotOptimize(transportChunk);
        latencies.add(bench::millisecondsOf(timer));
    }
    latencies.report(state, "");
    state.counters["segments"] = double(segments);
}
BENCHMARK(BM_TwoAccumulatorsPerChunk)->Iterations(30000);

} // namespace
