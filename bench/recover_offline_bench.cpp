// The on-device replay of a dictation's saved chunks after its cloud recognition failed, through
// the service's `recoverOffline`: the real fallback engine (level check, cancel, start, every
// chunk, finish, dictionary), the padded PocketSphinx session the provider hands out, and chunk
// files as a dictation saves them. The recording is flite speech with a pause after each sentence,
// cut into speech segments by a real recording session (silero detector, 100 ms chunks) and each
// segment written as a WAV file. One iteration is one replay of all of them; its result is the
// wall time, which the stop pipeline's 30 s budget bounds.
//
// Also here, on the same files: the same replay on a decoder that was never loaded (the first
// recovery of a process), and the recognizer alone on the chunks with and without their padding;
// the replays also split their time into the decoder's and the rest, to show where it goes.
#include "Dictation/Recognition/OnDeviceSTT/audio_silence_padder.h"
#include "Dictation/Recognition/OnDeviceSTT/offline_stt_session_provider.h"
#include "Dictation/Recognition/OnDeviceSTT/wav_audio.h"
#include "Dictation/Recognition/SpeechToText/speech_to_text_service.h"
#include "Dictation/Recognition/SpeechToText/stt_fallback_engine.h"
#include "Dictation/Input/Recording/record_session.h"
#include "vorela_ai_assistant/Dictation/Input/Recording/tests/record_session_test_support.h"

#include "AudioRecordingKit/wav_export.h"
#include "Platform/SpeechRecognition/speech_recognizer.h"
#include "VADKit/vad_factory.h"

#include "latencies.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <map>
#include <random>

namespace {

using namespace vorela;
namespace sr = Platform::SpeechRecognition;
using Clock = std::chrono::steady_clock;

constexpr int rate = 16000;
constexpr int samplesPerChunk = 1600;
// A speaker's breath between sentences: long enough for the detector to confirm silence.
constexpr double sentencePauseSeconds = 0.8;

const char* const sentences[] = {
    "please send the quarterly report to the whole team before friday",
    "the weather will be sunny with a light wind in the afternoon",
    "we should meet again next week to talk about the new project",
    "remember to buy milk and bread on the way home tonight",
    "the train to the airport leaves every twenty minutes",
};
constexpr int sentenceCount = int(std::size(sentences));

// Each sentence as flite's 16 kHz voice says it; empty without flite.
const std::vector<std::vector<float>>& spokenSentences()
{
    static const std::vector<std::vector<float>> spoken = [] {
        std::vector<std::vector<float>> out;
        if (QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty())
            return out;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sentence.wav"));
        for (const char* sentence : sentences) {
            const QStringList arguments{QStringLiteral("-voice"),      QStringLiteral("kal16"), QStringLiteral("-t"),
                                        QString::fromLatin1(sentence), QStringLiteral("-o"),    path};
            if (QProcess::execute(QStringLiteral("flite"), arguments) != 0)
                return std::vector<std::vector<float>>();
            const WavReadResult read = readWavFile(path);
            if (!read.audio || read.audio->sampleRate != rate || read.audio->channels != 1)
                return std::vector<std::vector<float>>();
            out.push_back(read.audio->floatSamples());
        }
        return out;
    }();
    return spoken;
}

// Room noise far below speech (about -66 dBFS), so no stretch is digital silence.
void appendRoomNoise(std::vector<float>& samples, std::size_t count, std::minstd_rand& noise)
{
    std::uniform_real_distribution<float> level(-0.001f, 0.001f);
    for (std::size_t i = 0; i < count; ++i)
        samples.push_back(level(noise));
}

struct Recording
{
    std::vector<float> samples;
    QStringList said;
};

// `seconds` of dictation: whole sentences in turn, each followed by a pause, and room noise after
// the last sentence that fits.
Recording dictation(int seconds)
{
    const auto& spoken = spokenSentences();
    const std::size_t total = std::size_t(seconds) * rate;
    const auto pause = std::size_t(sentencePauseSeconds * rate);
    Recording recording;
    std::minstd_rand noise(7);
    for (int next = 0;; ++next) {
        const auto& sentence = spoken[std::size_t(next % sentenceCount)];
        if (recording.samples.size() + sentence.size() + pause > total)
            break;
        recording.samples.insert(recording.samples.end(), sentence.begin(), sentence.end());
        appendRoomNoise(recording.samples, pause, noise);
        recording.said.append(QString::fromLatin1(sentences[next % sentenceCount]));
    }
    appendRoomNoise(recording.samples, total - recording.samples.size(), noise);
    return recording;
}

// The saved chunks of one recording and the folder that holds them.
struct SavedDictation
{
    std::shared_ptr<QTemporaryDir> folder;
    std::vector<DictationChunkInfo> chunks;
    QStringList said;
    double audioSeconds = 0;
    QString error;
};

// The recording through a real recording session, 100 ms at a time; each speech segment saved as
// "chunk_%03d.wav" the way a dictation saves its processed chunks (a last segment under 0.5 s is
// merged into the chunk before it).
SavedDictation savedDictation(int seconds)
{
    SavedDictation saved;
    if (spokenSentences().empty()) {
        saved.error = QStringLiteral("flite is missing");
        return saved;
    }
    auto detector = VADKit::VADFactory::createSilero(QStringLiteral(VADKIT_MODEL_FILE));
    if (!detector) {
        saved.error = QStringLiteral("the voice-activity model is missing");
        return saved;
    }
    const Recording recording = dictation(seconds);
    saved.said = recording.said;
    saved.audioSeconds = double(recording.samples.size()) / rate;

    auto recorder = std::make_shared<record_testing::FeedingAudioRecorder>();
    auto session = RecordSession::create(recorder, detector, RecordSessionConfiguration{});
    auto segments = record_testing::collect(session->segments());
    auto processed = std::make_shared<std::int64_t>(0);
    auto counting = fdn::spawn(fdn::mainExecutor(),
                               [processed, stream = session->processedChunks()]() mutable -> QCoro::Task<void> {
                                   for (;;) {
                                       auto chunk = co_await stream.next();
                                       if (!chunk)
                                           break;
                                       ++*processed;
                                   }
                               });
    QCoro::waitFor(session->start(false));
    for (std::size_t at = 0; at < recording.samples.size(); at += samplesPerChunk) {
        const std::vector<float> piece(recording.samples.begin() + std::ptrdiff_t(at),
                                       recording.samples.begin() + std::ptrdiff_t(at + samplesPerChunk));
        const std::int64_t before = *processed;
        recorder->deliver(record_testing::makeChunk(double(at) / rate, piece));
        if (!bench::runUntil([&] { return *processed > before; }, std::chrono::seconds(5))) {
            saved.error = QStringLiteral("the recording session stopped taking chunks");
            return saved;
        }
    }
    QCoro::waitFor(session->stop());
    bench::runUntil([&] { return segments.ended(); }, std::chrono::seconds(5));

    saved.folder = std::make_shared<QTemporaryDir>();
    std::vector<AudioSegment> kept;
    for (const AudioSegment& segment : segments.values()) {
        if (segment.duration() < 0.5 && !kept.empty()) {
            kept.back().pcmData.append(segment.pcmData);
            kept.back().endTime = segment.endTime;
        } else {
            kept.push_back(segment);
        }
    }
    for (std::size_t index = 0; index < kept.size(); ++index) {
        const AudioSegment& segment = kept[index];
        const QString path = saved.folder->filePath(QString::asprintf("chunk_%03d.wav", int(index)));
        QFile file(path);
        const QByteArray wav = AudioRecordingKit::AudioExportUtility::exportToWAV(segment.pcmData, segment.sampleRate,
                                                                                  segment.channels);
        if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size()) {
            saved.error = QStringLiteral("cannot write ") + path;
            return saved;
        }
        DictationChunkInfo chunk;
        chunk.chunkId = QUuid::createUuid();
        chunk.index = std::int64_t(index);
        chunk.startTime = segment.startTime;
        chunk.endTime = segment.endTime;
        chunk.sampleRate = segment.sampleRate;
        chunk.channels = segment.channels;
        chunk.audioFilePath = path;
        saved.chunks.push_back(std::move(chunk));
    }
    if (saved.chunks.empty())
        saved.error = QStringLiteral("the recording session cut no segment");
    return saved;
}

const SavedDictation& savedDictationOf(int seconds)
{
    static std::map<int, SavedDictation> made;
    auto found = made.find(seconds);
    if (found == made.end())
        found = made.emplace(seconds, savedDictation(seconds)).first;
    return found->second;
}

// The cloud session of a dictation whose cloud failed; recovery never calls it.
class UnreachableCloudSession final : public STTSession
{
public:
    QString providerName() const override { return QStringLiteral("vorela_cloud"); }
    QString displayName() const override { return QStringLiteral("Vorela Cloud"); }
    QCoro::Task<void> start() override { throw STTError::connectionFailed(SessionErrorValue(QStringLiteral("down"))); }
    QCoro::Task<QString> processChunk(DictationChunkInfo) override
    {
        throw STTError::connectionFailed(SessionErrorValue(QStringLiteral("down")));
    }
    QCoro::Task<QString> finish() override
    {
        throw STTError::connectionFailed(SessionErrorValue(QStringLiteral("down")));
    }
    QCoro::Task<void> cancel() override { co_return; }
};

// The recognizer with the seconds spent waiting for its recognitions and its load added up, so a
// replay's time splits into the decoder's and everything around it.
class TimedRecognizer final : public sr::SpeechRecognizing
{
public:
    explicit TimedRecognizer(std::shared_ptr<sr::SpeechRecognizing> recognizer) : m_recognizer(std::move(recognizer)) {}

    double recognizing = 0;
    double preparing = 0;

    int sampleRate() const override { return m_recognizer->sampleRate(); }
    QStringList supportedLocales() const override { return m_recognizer->supportedLocales(); }
    QCoro::Task<sr::RecognitionOutcome> prepare() override
    {
        const auto start = Clock::now();
        sr::RecognitionOutcome outcome = co_await m_recognizer->prepare();
        preparing += std::chrono::duration<double>(Clock::now() - start).count();
        co_return outcome;
    }
    QCoro::Task<sr::RecognitionOutcome> recognize(std::vector<std::int16_t> samples, std::stop_token stop,
                                                  sr::FeedProgress progress) override
    {
        const auto start = Clock::now();
        sr::RecognitionOutcome outcome = co_await m_recognizer->recognize(std::move(samples), std::move(stop),
                                                                          std::move(progress));
        recognizing += std::chrono::duration<double>(Clock::now() - start).count();
        co_return outcome;
    }

private:
    std::shared_ptr<sr::SpeechRecognizing> m_recognizer;
};

// A dictation's service as the session factory builds it, with the on-device session the provider
// hands out on `recognizer`.
std::shared_ptr<STTSessionService> serviceOn(std::shared_ptr<sr::SpeechRecognizing> recognizer)
{
    OfflineSTTSessionProvider provider(parakeetModelsNeverLoaded(), std::move(recognizer));
    const STTServiceBundle bundle{std::make_shared<UnreachableCloudSession>(),
                                  QCoro::waitFor(provider.makePreferredSession({QStringLiteral("en")}))};
    STTSessionServiceConfiguration configuration;
    configuration.bundle = bundle;
    configuration.sessionId = QUuid::createUuid();
    configuration.engineName = QStringLiteral("Vorela Cloud");
    configuration.terminalErrorTracker = std::make_shared<STTTerminalErrorTracker>();
    configuration.offlineRecovery = STTFallbackEngine(bundle, configuration.sessionId, nullptr,
                                                      configuration.terminalErrorTracker, &AudioSilencePadder::rmsDBFS)
                                        .asRecovery();
    return STTSessionService::make(std::move(configuration));
}

// CPU seconds of every thread of the process: the decoder's queue does the work, so this is what
// one replay costs a core, however busy the machine is.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Wall and CPU seconds of each iteration.
struct Timings
{
    bench::Latencies wall;
    bench::Latencies cpu;
    double wallTotal = 0;

    // Runs `work` as the iteration's timed part.
    template<typename Work>
    auto time(benchmark::State& state, Work work)
    {
        const double cpuStart = processCpuSeconds();
        const auto start = Clock::now();
        auto result = work();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        wall.add(elapsed);
        wallTotal += elapsed;
        cpu.add(processCpuSeconds() - cpuStart);
        return result;
    }
};

QStringList wordsOf(const QString& text)
{
    return text.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The share of the said words the text holds, each heard word counted once.
double wordsHeldShare(const QStringList& said, const QString& heard)
{
    QStringList remaining = wordsOf(heard);
    const QStringList expected = wordsOf(said.join(QLatin1Char(' ')));
    qsizetype held = 0;
    for (const QString& word : expected)
        held += remaining.removeOne(word) ? 1 : 0;
    return expected.isEmpty() ? 0 : double(held) / double(expected.size());
}

void reportRecording(benchmark::State& state, const SavedDictation& saved, const Timings& timings)
{
    double chunkSeconds = 0;
    double longest = 0;
    for (const auto& chunk : saved.chunks) {
        chunkSeconds += chunk.endTime - chunk.startTime;
        longest = std::max(longest, chunk.endTime - chunk.startTime);
    }
    state.counters["audio_s"] = saved.audioSeconds;
    state.counters["chunks"] = double(saved.chunks.size());
    state.counters["chunk_audio_s"] = chunkSeconds;
    state.counters["longest_chunk_s"] = longest;
    // Latencies reports milliseconds; its figures here are seconds.
    state.counters["median_s"] = timings.wall.percentile(0.5);
    state.counters["max_s"] = timings.wall.max();
    state.counters["real_time_factor"] = timings.wall.percentile(0.5) / saved.audioSeconds;
    state.counters["cpu_median_s"] = timings.cpu.percentile(0.5);
}

// The saved chunks of the benchmark's recording length; none after skipping the benchmark.
const SavedDictation* savedOrSkip(benchmark::State& state)
{
    const SavedDictation& saved = savedDictationOf(int(state.range(0)));
    if (!saved.error.isEmpty()) {
        state.SkipWithError(saved.error.toStdString().c_str());
        return nullptr;
    }
    return &saved;
}

// The process's recognizer with its decoder loaded; none after skipping the benchmark.
std::shared_ptr<sr::SpeechRecognizing> loadedRecognizerOrSkip(benchmark::State& state)
{
    auto recognizer = sr::sharedPocketSphinxRecognizer();
    if (QCoro::waitFor(recognizer->prepare()).status != sr::RecognitionOutcome::Status::recognized) {
        state.SkipWithError("the PocketSphinx model is not installed");
        return nullptr;
    }
    return recognizer;
}

// Replays the chunks once per iteration on a new dictation's service over the recognizer
// `recognizerFor` gives; the share of the said words in the last text.
template<typename RecognizerFor>
double replayEachIteration(benchmark::State& state, const SavedDictation& saved, RecognizerFor recognizerFor)
{
    Timings timings;
    double held = 0;
    double recognizing = 0;
    double preparing = 0;
    for (auto _ : state) {
        auto recognizer = std::make_shared<TimedRecognizer>(recognizerFor());
        auto service = serviceOn(recognizer);
        const std::optional<QString> text = timings.time(
            state, [&] { return QCoro::waitFor(service->recoverOffline(saved.chunks)); });
        if (!text) {
            state.SkipWithError("the recovery gave no text");
            return 0;
        }
        held = wordsHeldShare(saved.said, *text);
        recognizing += recognizer->recognizing;
        preparing += recognizer->preparing;
    }
    reportRecording(state, saved, timings);
    // Means over the iterations: the decoder's recognitions, its load (with the start's queue
    // hop), and the rest of the replay (levels, padding, files, engine and session steps).
    const double iterations = double(state.iterations());
    state.counters["recognizing_mean_s"] = recognizing / iterations;
    state.counters["preparing_mean_s"] = preparing / iterations;
    state.counters["around_decoder_mean_s"] = (timings.wallTotal - recognizing - preparing) / iterations;
    return held;
}

// The warm replay: the process's decoder already loaded, as after an earlier dictation.
void BM_RecoverOffline(benchmark::State& state)
{
    const SavedDictation* saved = savedOrSkip(state);
    auto recognizer = saved ? loadedRecognizerOrSkip(state) : nullptr;
    if (!recognizer)
        return;
    state.counters["words_held"] = replayEachIteration(state, *saved, [&] { return recognizer; });
}
BENCHMARK(BM_RecoverOffline)->Arg(60)->Arg(90)->Arg(120)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The first recovery of a process: its decoder loads inside the replay's start.
void BM_RecoverOfflineFirstInProcess(benchmark::State& state)
{
    const SavedDictation* saved = savedOrSkip(state);
    if (!saved)
        return;
    replayEachIteration(state, *saved,
                        [] { return sr::makePocketSphinxRecognizer(sr::PocketSphinxModel::installedUsEnglish()); });
}
BENCHMARK(BM_RecoverOfflineFirstInProcess)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// What the silence padding costs the decoder: each chunk file read and recognised on the loaded
// decoder bare and with the session's 800 ms of silence on either side (in memory), one right
// after the other, so both see the same load; no session or engine.
void BM_RecognizeSavedChunksBareAndPadded(benchmark::State& state)
{
    const SavedDictation* saved = savedOrSkip(state);
    auto recognizer = saved ? loadedRecognizerOrSkip(state) : nullptr;
    if (!recognizer)
        return;
    const auto padSamples = std::size_t(OfflineSTTSessionProvider::padSeconds * rate);
    double bare = 0;
    double padded = 0;
    const auto recognized = [&recognizer](std::vector<std::int16_t> samples) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(QCoro::waitFor(recognizer->recognize(std::move(samples), {})));
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    Timings timings;
    for (auto _ : state) {
        timings.time(state, [&] {
            for (const auto& chunk : saved->chunks) {
                const WavReadResult read = readWavFile(*chunk.audioFilePath);
                const std::vector<std::int16_t> audio = monoSamples(*read.audio, rate);
                std::vector<std::int16_t> samples(padSamples, 0);
                samples.insert(samples.end(), audio.begin(), audio.end());
                samples.resize(samples.size() + padSamples, 0);
                // Each goes first on every other chunk, so neither gains from the other's caches.
                if (chunk.index % 2 == 0) {
                    bare += recognized(audio);
                    padded += recognized(std::move(samples));
                } else {
                    padded += recognized(std::move(samples));
                    bare += recognized(audio);
                }
            }
            return 0;
        });
    }
    reportRecording(state, *saved, timings);
    state.counters["bare_mean_s"] = bare / double(state.iterations());
    state.counters["padded_mean_s"] = padded / double(state.iterations());
}
BENCHMARK(BM_RecognizeSavedChunksBareAndPadded)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
