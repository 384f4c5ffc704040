// The audio behind an empty transcript judged by the shipped voice-activity model: 60 s of low
// noise, so every one of its 1,875 frames is examined (goal: <= 400 ms per classification, the
// detector made and freed included), and the longest time the main thread went without running
// its events meanwhile (goal: no stall over 16 ms). Beside it, making the detector alone.
#include "Dictation/Results/EmptyTranscription/silero_empty_transcription_classifier.h"

#include "VADKit/voice_activity_detector.h"

#include "latencies.h"

#include <QTimer>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

QByteArray lowNoise(double seconds)
{
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 40.0);
    QByteArray wav(44, '\0');
    const auto count = static_cast<std::size_t>(seconds * 16000);
    wav.reserve(qsizetype(44 + 2 * count));
    for (std::size_t i = 0; i < count; ++i) {
        const auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(noise(random))));
        wav.append(static_cast<char>(value & 0xff));
        wav.append(static_cast<char>(value >> 8));
    }
    return wav;
}

QCoro::Task<void> classifyInto(vorela::SileroEmptyTranscriptionClassifier& classifier, QByteArray audio,
                               std::optional<vorela::EmptyTranscriptionVerdict>* verdict)
{
    *verdict = co_await classifier.classify(std::move(audio), 16000.0, 1);
}

void BM_ClassifyLowNoise60s(benchmark::State& state)
{
    const QByteArray audio = lowNoise(60);
    vorela::SileroEmptyTranscriptionClassifier classifier;
    bench::Latencies latencies;
    bench::Latencies stalls;
    for (auto _ : state) {
        std::optional<vorela::EmptyTranscriptionVerdict> verdict;
        // Every 2 ms (a zero interval would keep the main thread spinning beside the detector):
        // the longest gap between firings bounds the longest stall from above.
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(2);
        QElapsedTimer sinceTick;
        double longest = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, bench::millisecondsOf(sinceTick));
            sinceTick.restart();
        });
        QElapsedTimer timer;
        timer.start();
        sinceTick.start();
        tick.start();
        classifyInto(classifier, audio, &verdict);
        if (!bench::runUntil([&] { return verdict.has_value(); }, std::chrono::seconds(30))) {
            state.SkipWithError("the classification did not end");
            return;
        }
        latencies.add(bench::millisecondsOf(timer));
        longest = std::max(longest, bench::millisecondsOf(sinceTick));
        stalls.add(longest);
        if (*verdict != vorela::EmptyTranscriptionVerdict::noSpeech) {
            state.SkipWithError("the noise was not judged as sound without speech: not every frame was examined");
            return;
        }
    }
    latencies.report(state, "");
    stalls.report(state, "stall_");
}
BENCHMARK(BM_ClassifyLowNoise60s)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_MakeShippedDetector(benchmark::State& state)
{
    bench::Latencies latencies;
    for (auto _ : state) {
        std::optional<std::shared_ptr<VADKit::VoiceActivityDetector>> detector;
        QElapsedTimer timer;
        timer.start();
        [](auto* out) -> QCoro::Task<void> {
            *out = co_await vorela::SileroEmptyTranscriptionClassifier::makeShippedDetector();
        }(&detector);
        if (!bench::runUntil([&] { return detector.has_value(); }, std::chrono::seconds(30)) || !*detector) {
            state.SkipWithError("no detector over the shipped model");
            return;
        }
        latencies.add(bench::millisecondsOf(timer));
    }
    latencies.report(state, "");
}
BENCHMARK(BM_MakeShippedDetector)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace
