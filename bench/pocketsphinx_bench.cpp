// The on-device recognizer on a minute of flite speech: decoding time and its real-time factor
// (what offline recovery of saved chunks costs), the first load of the decoder, how soon a
// stop requested mid-decoding ends the recognition, and the memory the idle release gives back.
// And the decoder's part of a dictation's release: what is left to decode once the key is up, for
// the audio decoded whole at the release, fed while the key is held, and as a bare decoder takes it.
#include "latencies.h"
#include "process_status.h"

#include "Platform/SpeechRecognition/speech_recognizer.h"

#include <QCoreApplication>

#include <QCoro/QCoroTask>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

namespace sr = Platform::SpeechRecognition;
using Clock = std::chrono::steady_clock;

constexpr int rate = 16000;

// About a minute of flite speech (16 kHz), the sentences said again and again, one element per
// sentence; empty without flite.
const std::vector<std::vector<std::int16_t>>& minuteOfSentences()
{
    static const std::vector<std::vector<std::int16_t>> sentencesSpoken = [] {
        const char* const sentences[] = {
            "please send the quarterly report to the whole team before friday",
            "the weather will be sunny with a light wind in the afternoon",
            "we should meet again next week to talk about the new project",
        };
        std::vector<std::vector<std::int16_t>> out;
        size_t total = 0;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("speech.raw"));
        for (int round = 0; total < size_t(rate) * 60; ++round) {
            const QStringList arguments{QStringLiteral("-voice"), QStringLiteral("kal16"),
                                        QStringLiteral("-t"),     QString::fromLatin1(sentences[round % 3]),
                                        QStringLiteral("-o"),     path};
            if (QProcess::execute(QStringLiteral("flite"), arguments) != 0)
                return std::vector<std::vector<std::int16_t>>();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return std::vector<std::vector<std::int16_t>>();
            // flite writes a canonical 44-byte header before its 16-bit samples.
            const QByteArray bytes = file.readAll().mid(44);
            std::vector<std::int16_t> sentence(size_t(bytes.size()) / 2);
            std::memcpy(sentence.data(), bytes.constData(), sentence.size() * 2);
            total += sentence.size();
            out.push_back(std::move(sentence));
        }
        return out;
    }();
    return sentencesSpoken;
}

// The same minute as one utterance.
const std::vector<std::int16_t>& minuteOfSpeech()
{
    static const std::vector<std::int16_t> samples = [] {
        std::vector<std::int16_t> out;
        for (const auto& sentence : minuteOfSentences())
            out.insert(out.end(), sentence.begin(), sentence.end());
        return out;
    }();
    return samples;
}

std::shared_ptr<sr::SpeechRecognizing> preparedRecognizer(benchmark::State& state)
{
    auto recognizer = sr::makePocketSphinxRecognizer(sr::PocketSphinxModel::installedUsEnglish());
    if (QCoro::waitFor(recognizer->prepare()).status != sr::RecognitionOutcome::Status::recognized)
        state.SkipWithError("the PocketSphinx model is not installed");
    return recognizer;
}

void BM_DecodeMinuteOfFliteSpeech(benchmark::State& state)
{
    const auto& speech = minuteOfSpeech();
    if (speech.empty()) {
        state.SkipWithError("flite is missing");
        return;
    }
    auto recognizer = preparedRecognizer(state);
    const double seconds = double(speech.size()) / rate;
    double decoding = 0;
    std::int64_t words = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const sr::RecognitionOutcome outcome = QCoro::waitFor(recognizer->recognize(speech, {}));
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        decoding += elapsed;
        words = outcome.text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    }
    state.counters["audio_s"] = seconds;
    state.counters["real_time_factor"] = decoding / double(state.iterations()) / seconds;
    state.counters["words"] = double(words);
}
BENCHMARK(BM_DecodeMinuteOfFliteSpeech)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The minute as saved chunks reach offline recovery: one recognition per sentence.
void BM_DecodeMinuteSentenceBySentence(benchmark::State& state)
{
    const auto& sentences = minuteOfSentences();
    if (sentences.empty()) {
        state.SkipWithError("flite is missing");
        return;
    }
    auto recognizer = preparedRecognizer(state);
    const double seconds = double(minuteOfSpeech().size()) / rate;
    double decoding = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& sentence : sentences)
            benchmark::DoNotOptimize(QCoro::waitFor(recognizer->recognize(sentence, {})));
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        decoding += elapsed;
    }
    state.counters["audio_s"] = seconds;
    state.counters["chunks"] = double(sentences.size());
    state.counters["real_time_factor"] = decoding / double(state.iterations()) / seconds;
}
BENCHMARK(BM_DecodeMinuteSentenceBySentence)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A dictation's recording as the microphone gives it: 0.4 s of silence, the sentence, 0.3 s of
// silence (the desktop benchmark's road); empty without flite.
const std::vector<std::int16_t>& heldRecording()
{
    static const std::vector<std::int16_t> samples = [] {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sentence.wav"));
        const QStringList arguments{
            QStringLiteral("-voice"), QStringLiteral("kal16"),
            QStringLiteral("-t"),     QStringLiteral("open the door and close the window then turn off the light"),
            QStringLiteral("-o"),     path};
        if (QProcess::execute(QStringLiteral("flite"), arguments) != 0)
            return std::vector<std::int16_t>();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::vector<std::int16_t>();
        const QByteArray bytes = file.readAll().mid(44);
        std::vector<std::int16_t> out(size_t(rate) * 4 / 10, 0);
        const size_t at = out.size();
        out.resize(at + size_t(bytes.size()) / 2);
        std::memcpy(out.data() + at, bytes.constData(), (out.size() - at) * 2);
        out.insert(out.end(), size_t(rate) * 3 / 10, 0);
        return out;
    }();
    return samples;
}

int sentenceWordsHeard(const QString& text)
{
    const QStringList said = QStringLiteral("open the door and close the window then turn off the light").split(u' ');
    QStringList heard = text.split(u' ', Qt::SkipEmptyParts);
    int matched = 0;
    for (const QString& word : said)
        matched += heard.removeOne(word) ? 1 : 0;
    return matched;
}

// The session's 0.8 s of silence on each side, in samples.
constexpr size_t padSamples = 12800;

enum class ReleaseRoad { wholeAtRelease, fedWhileHeld, bareDecoder };

// From the release (the recording's last sample captured) to the text, in the decoder alone. Fed
// while held, the pieces come at the microphone's pace, 100 ms apart.
void BM_ReleaseToTextDecode(benchmark::State& state)
{
    const auto road = ReleaseRoad(state.range(0));
    const std::vector<std::int16_t>& recording = heldRecording();
    if (recording.empty()) {
        state.SkipWithError("flite is missing");
        return;
    }
    auto recognizer = preparedRecognizer(state);
    std::vector<std::int16_t> padded(padSamples, 0);
    padded.insert(padded.end(), recording.begin(), recording.end());
    padded.insert(padded.end(), padSamples, 0);
    bench::Latencies latencies;
    QString text;
    for (auto _ : state) {
        Clock::time_point released;
        if (road == ReleaseRoad::fedWhileHeld) {
            auto utterance = recognizer->openUtterance({});
            utterance->feed(std::vector<std::int16_t>(padSamples, 0));
            const auto began = Clock::now();
            size_t fed = 0;
            for (size_t at = 0; at < recording.size(); at += sr::feedPieceSamples) {
                std::this_thread::sleep_until(began + std::chrono::milliseconds(at * 1000 / rate));
                const size_t end = std::min(recording.size(), at + size_t(sr::feedPieceSamples));
                // Whole pieces while held, the rest with the trailing silence at the release.
                if (end - at == size_t(sr::feedPieceSamples)) {
                    utterance->feed({recording.begin() + std::ptrdiff_t(at), recording.begin() + std::ptrdiff_t(end)});
                    fed = end;
                }
            }
            std::this_thread::sleep_until(began + std::chrono::milliseconds(recording.size() * 1000 / rate));
            released = Clock::now();
            std::vector<std::int16_t> tail(recording.begin() + std::ptrdiff_t(fed), recording.end());
            tail.insert(tail.end(), padSamples, 0);
            const std::optional<sr::RecognitionOutcome> outcome = QCoro::waitFor(utterance->finish(std::move(tail)));
            text = outcome ? outcome->text : QString();
        } else {
            released = Clock::now();
            const auto& audio = road == ReleaseRoad::wholeAtRelease ? padded : recording;
            text = QCoro::waitFor(recognizer->recognize(audio, {})).text;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - released).count();
        latencies.add(ms);
        state.SetIterationTime(ms / 1000);
    }
    latencies.report(state, "");
    state.counters["recording_s"] = double(recording.size()) / rate;
    state.counters["words_heard_of_12"] = sentenceWordsHeard(text);
}
BENCHMARK(BM_ReleaseToTextDecode)
    ->ArgName("road")
    ->Arg(int(ReleaseRoad::wholeAtRelease))
    ->Arg(int(ReleaseRoad::fedWhileHeld))
    ->Arg(int(ReleaseRoad::bareDecoder))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_FirstLoad(benchmark::State& state)
{
    for (auto _ : state) {
        auto recognizer = sr::makePocketSphinxRecognizer(sr::PocketSphinxModel::installedUsEnglish());
        const auto start = Clock::now();
        const sr::RecognitionOutcome outcome = QCoro::waitFor(recognizer->prepare());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (outcome.status != sr::RecognitionOutcome::Status::recognized)
            state.SkipWithError("the PocketSphinx model is not installed");
    }
}
BENCHMARK(BM_FirstLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// From a stop requested on another thread while the decoder runs (at a different point of a piece
// each time) to the outcome back on the calling thread.
void BM_StopMidDecoding(benchmark::State& state)
{
    const auto& speech = minuteOfSpeech();
    if (speech.empty()) {
        state.SkipWithError("flite is missing");
        return;
    }
    auto recognizer = preparedRecognizer(state);
    std::vector<double> latencies;
    int round = 0;
    for (auto _ : state) {
        std::stop_source stop;
        std::atomic<Clock::rep> stoppedAt{0};
        const auto delay = std::chrono::milliseconds(300 + (round++ * 7) % 50);
        std::thread stopper([&stop, &stoppedAt, delay] {
            std::this_thread::sleep_for(delay);
            stoppedAt = Clock::now().time_since_epoch().count();
            stop.request_stop();
        });
        const sr::RecognitionOutcome outcome = QCoro::waitFor(recognizer->recognize(speech, stop.get_token()));
        const auto ended = Clock::now().time_since_epoch().count();
        stopper.join();
        if (outcome.status != sr::RecognitionOutcome::Status::stopped)
            state.SkipWithError("the recognition ran to its end");
        const double latency = std::chrono::duration<double>(Clock::duration(ended - stoppedAt.load())).count();
        state.SetIterationTime(latency);
        latencies.push_back(latency * 1000);
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["median_ms"] = latencies[latencies.size() / 2];
        state.counters["p95_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
        state.counters["max_ms"] = latencies.back();
    }
}
BENCHMARK(BM_StopMidDecoding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Resident memory before the first use, with the decoder loaded after a sentence, and once the
// idle release gave it back (the process's recognizer does so after 30 s; 200 ms here).
void BM_ResidentMemoryLoadedAndReleased(benchmark::State& state)
{
    const auto& sentences = minuteOfSentences();
    if (sentences.empty()) {
        state.SkipWithError("flite is missing");
        return;
    }
    const qint64 pid = QCoreApplication::applicationPid();
    double before = 0, loaded = 0, released = 0, reload = 0;
    for (auto _ : state) {
        auto recognizer = sr::makePocketSphinxRecognizer(sr::PocketSphinxModel::installedUsEnglish(),
                                                         std::chrono::milliseconds(200));
        before = processStatusMegabytes(pid);
        QCoro::waitFor(recognizer->recognize(sentences.front(), {}));
        loaded = processStatusMegabytes(pid);
        const auto waitStart = Clock::now();
        while (sr::holdsLoadedDecoder(*recognizer) && Clock::now() - waitStart < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (sr::holdsLoadedDecoder(*recognizer))
            state.SkipWithError("the decoder was not released");
        released = processStatusMegabytes(pid);
        // What the next dictation's start pays to load it again.
        const auto start = Clock::now();
        QCoro::waitFor(recognizer->prepare());
        reload = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(reload / 1000);
    }
    state.counters["rss_before_MB"] = before;
    state.counters["rss_loaded_MB"] = loaded;
    state.counters["rss_released_MB"] = released;
    state.counters["reload_ms"] = reload;
}
BENCHMARK(BM_ResidentMemoryLoadedAndReleased)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
