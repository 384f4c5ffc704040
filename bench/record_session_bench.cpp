// One 100 ms chunk through a recording session end to end, as a dictation records: handed out by
// the recorder, normalised, run through the real detector on its own thread (about three model
// frames), appended to the speech and transport accumulators and published to three subscribers
// (chunks, segments, transport chunks). One iteration ends when the chunk's subscriber has it: the
// session finishes the accumulators and their publication before that subscriber is resumed.
#include "Dictation/Input/Recording/record_session.h"
#include "vorela_ai_assistant/Dictation/Input/Recording/tests/record_session_test_support.h"

#include "VADKit/vad_factory.h"

#include "latencies.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <cmath>
#include <cstdio>

namespace {

using namespace vorela;
using namespace vorela::record_testing;

template<typename T>
fdn::TaskHandle<void> count(std::shared_ptr<std::int64_t> seen, fdn::AsyncStream<T> stream)
{
    return fdn::spawn(fdn::mainExecutor(), [seen, stream = std::move(stream)]() mutable -> QCoro::Task<void> {
        while (auto value = co_await stream.next())
            ++*seen;
    });
}

// A voiced tone that starts and stops every 1.5 s, so segments are cut as the detector decides.
std::vector<AudioSampleChunk> utterance()
{
    std::vector<AudioSampleChunk> chunks;
    for (int c = 0; c < 60; ++c) {
        std::vector<float> samples(1600);
        const bool voiced = (c / 15) % 2 == 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const float t = float(c * 1600 + int(i)) / 16000.0f;
            const float tone = 0.2f * std::sin(2.0f * 3.14159f * 180.0f * t)
                + 0.1f * std::sin(2.0f * 3.14159f * 720.0f * t);
            samples[i] = voiced ? tone : 0.0005f * std::sin(float(i) * 1.3f);
        }
        chunks.push_back(makeChunk(0, samples));
    }
    return chunks;
}

void BM_RecordSessionChunkEndToEnd(benchmark::State& state)
{
    auto detector = VADKit::VADFactory::createSilero(QStringLiteral(VADKIT_MODEL_FILE));
    if (!detector) {
        state.SkipWithError("no detector");
        return;
    }
    auto recorder = std::make_shared<FeedingAudioRecorder>();
    RecordSessionConfiguration configuration;
    configuration.transportChunkInterval = 0.5;
    auto session = RecordSession::create(recorder, detector, configuration);
    auto chunks = std::make_shared<std::int64_t>(0);
    auto segments = std::make_shared<std::int64_t>(0);
    auto transport = std::make_shared<std::int64_t>(0);
    auto chunkReader = count(chunks, session->processedChunks());
    auto segmentReader = count(segments, session->segments());
    auto transportReader = count(transport, session->transportChunks());
    bool started = false;
    auto start = fdn::spawn(fdn::mainExecutor(), [session, &started]() -> QCoro::Task<void> {
        co_await session->start(false);
        started = true;
    });
    bench::runUntil([&] { return started; }, std::chrono::seconds(5));

    const auto source = utterance();
    bench::Latencies latencies;
    std::int64_t at = 0;
    for (auto _ : state) {
        AudioSampleChunk chunk = source[std::size_t(at % std::int64_t(source.size()))];
        chunk.startTime = double(at) / 10.0;
        chunk.endTime = double(at + 1) / 10.0;
        ++at;
        const std::int64_t before = *chunks;
        QElapsedTimer timer;
        timer.start();
        recorder->deliver(chunk);
        if (!bench::runUntil([&] { return *chunks > before; }, std::chrono::seconds(5))) {
            state.SkipWithError("the chunk never arrived");
            break;
        }
        latencies.add(bench::millisecondsOf(timer));
        // Let the accumulators and their subscribers finish before the next chunk.
        bench::runUntil([] { return false; }, std::chrono::milliseconds(0));
    }
    latencies.report(state, "");
    state.counters["segments"] = double(*segments);
    state.counters["transport_chunks"] = double(*transport);
    state.counters["chunk_audio_ms"] = 100;
    bool stopped = false;
    auto stop = fdn::spawn(fdn::mainExecutor(), [session, &stopped]() -> QCoro::Task<void> {
        co_await session->stop();
        stopped = true;
    });
    bench::runUntil([&] { return stopped; }, std::chrono::seconds(5));
}
BENCHMARK(BM_RecordSessionChunkEndToEnd)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// The detector's share of the above: the same prepared chunk through the detector's own thread
// and back, awaited from the main thread.
void BM_DetectorHopPerChunk(benchmark::State& state)
{
    auto detector = VADKit::VADFactory::createSilero(QStringLiteral(VADKIT_MODEL_FILE));
    if (!detector) {
        state.SkipWithError("no detector");
        return;
    }
    const auto source = utterance();
    bench::Latencies latencies;
    std::int64_t at = 0;
    for (auto _ : state) {
        std::vector<float> samples = source[std::size_t(at++ % std::int64_t(source.size()))].floatSamples;
        RecordSession::normalizeForDetector(samples);
        bool done = false;
        QElapsedTimer timer;
        timer.start();
        auto run = fdn::spawn(fdn::mainExecutor(), [detector, samples, &done]() mutable -> QCoro::Task<void> {
            auto verdict = co_await detector->process(std::move(samples));
            benchmark::DoNotOptimize(verdict);
            done = true;
        });
        bench::runUntil([&] { return done; }, std::chrono::seconds(5));
        latencies.add(bench::millisecondsOf(timer));
    }
    latencies.report(state, "");
}
BENCHMARK(BM_DetectorHopPerChunk)->Unit(benchmark::kMicrosecond)->Iterations(3000);

} // namespace
