// On-device synthesis: time to the audio of a 12-word sentence with the models loaded, and the
// real-time factor of 1,000 characters on a fixed-size VITS model (12 layers of width 1024, built
// at start by make_bench_vits.py). The counters split each request into model time (the model
// runs) and pipeline time (everything else: phonemizing, word timing, effects, the WAV file).
#include "Tessaline/framework_log.h"
#include "Tessaline/model_source.h"
#include "Tessaline/speech_provider.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

using namespace Tessaline;

namespace {

struct Road
{
    QTemporaryDir home;
    std::shared_ptr<TTS> tts;
    std::unique_ptr<SpeechProvider> speech;
    std::optional<Voice> voice;
    bool ready = false;

    Road()
    {
        setApplicationSupportFolderForTesting(home.path());
        ResourceBundle::setPathForTesting(QStringLiteral(TESSALINE_RESOURCES_DIR));
        const auto synthesizer = MLModelSource::url(QUrl(QStringLiteral("https://example.com/bench/vits.onnx")));
        const auto vocoder = MLModelSource::url(QUrl(QStringLiteral("https://example.com/bench/identity")));
        QDir().mkpath(modelsFolder());
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(BENCH_DIR "/make_bench_vits.py"), synthesizer.localFilePath()});
        if (!python.waitForFinished(300000) || python.exitCode() != 0) {
            std::fprintf(stderr, "model build failed: %s\n", python.readAllStandardError().constData());
            return;
        }
        QFile marker(vocoder.localFilePath());
        if (!marker.open(QIODevice::WriteOnly))
            return;
        marker.write("identity");
        marker.close();
        voice.emplace(QStringLiteral("bench"), synthesizer, SynthesizerEngine::vits, vocoder, VocoderEngine::identity,
                      AudioProcessingMetadata::vitsOptimized(std::nullopt), std::nullopt);
        tts = std::make_shared<TTS>(std::make_shared<LocalPhonemizer>(), std::make_shared<FolderVoiceProvider>(),
                                    std::weak_ptr<TessalineTelemetryReporter>(), std::make_shared<Configuration>());
        speech = std::make_unique<SpeechProvider>(tts);
        ready = true;
    }

    // The request's wall seconds with its answer.
    std::pair<double, std::variant<BenchmarkedSpeechResult, SpeechError>> speak(const QString& text)
    {
        std::mutex lock;
        std::condition_variable answered;
        std::optional<std::variant<BenchmarkedSpeechResult, SpeechError>> answer;
        const auto start = std::chrono::steady_clock::now();
        speech->generateSpeechWithBenchmark(text, *voice, std::nullopt, QueuePriority::normal, [&](auto result) {
            std::lock_guard guard(lock);
            answer = std::move(result);
            answered.notify_all();
        });
        std::unique_lock wait(lock);
        answered.wait(wait, [&] { return answer.has_value(); });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return {seconds, std::move(*answer)};
    }
};

Road& road()
{
    static Road instance;
    return instance;
}

const char* const twelveWords = "The little boat drifted slowly across the quiet lake before the storm.";

QString thousandCharacters()
{
    const QString sentence = QStringLiteral(
        "On a bright morning in early spring, the old lighthouse keeper climbed the winding stairs once "
        "more, counting each of the 112 steps as he had done for nearly thirty years. ");
    QString text;
    while (text.size() < 1000)
        text += sentence;
    return text.left(1000);
}

void measure(benchmark::State& state, const QString& text)
{
    Road& r = road();
    if (!r.ready) {
        state.SkipWithError("the benchmark model could not be built");
        return;
    }
    // Loads the model and warms the phonemizer's caches.
    r.speak(text);
    double wall = 0, model = 0, audio = 0, passes = 0;
    for (auto _ : state) {
        auto [seconds, answer] = r.speak(text);
        auto* result = std::get_if<BenchmarkedSpeechResult>(&answer);
        if (!result || !result->benchmark) {
            state.SkipWithError("synthesis failed");
            return;
        }
        state.SetIterationTime(seconds);
        wall += seconds;
        model += result->benchmark->totalModelInferenceTime() + result->benchmark->totalVocodingTime();
        audio += (result->audio.size() - 58) / 4.0 / 22050.0;
        passes += double(result->benchmark->fragmentCount);
    }
    const double n = double(state.iterations());
    state.counters["wall_ms"] = wall / n * 1000;
    state.counters["model_ms"] = model / n * 1000;
    state.counters["pipeline_ms"] = (wall - model) / n * 1000;
    state.counters["pipeline_share"] = model > 0 ? (wall - model) / model : 0;
    state.counters["audio_s"] = audio / n;
    state.counters["rtf"] = audio > 0 ? wall / audio : 0;
    state.counters["fragments"] = passes / n;
}

void BM_TimeToAudio12Words(benchmark::State& state)
{
    measure(state, QString::fromUtf8(twelveWords));
}
BENCHMARK(BM_TimeToAudio12Words)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RealTimeFactor1000Characters(benchmark::State& state)
{
    measure(state, thousandCharacters());
}
BENCHMARK(BM_RealTimeFactor1000Characters)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A new holder and phonemizer for each request: espeak-ng starts, the model loads, then one pass.
void BM_ColdTimeToAudio12Words(benchmark::State& state)
{
    Road& r = road();
    if (!r.ready) {
        state.SkipWithError("the benchmark model could not be built");
        return;
    }
    for (auto _ : state) {
        r.speech.reset();
        r.tts.reset();
        const auto start = std::chrono::steady_clock::now();
        r.tts = std::make_shared<TTS>(std::make_shared<LocalPhonemizer>(), std::make_shared<FolderVoiceProvider>(),
                                      std::weak_ptr<TessalineTelemetryReporter>(), std::make_shared<Configuration>());
        r.speech = std::make_unique<SpeechProvider>(r.tts);
        const double setup = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        auto [seconds, answer] = r.speak(QString::fromUtf8(twelveWords));
        if (!std::holds_alternative<BenchmarkedSpeechResult>(answer)) {
            state.SkipWithError("synthesis failed");
            return;
        }
        state.SetIterationTime(setup + seconds);
    }
}
BENCHMARK(BM_ColdTimeToAudio12Words)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
