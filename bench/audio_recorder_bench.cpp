// The recorder on the test microphone of scripts/headless-desktop: how soon a preroll's first
// fragment arrives with and without a prewarmed unit, and whether a recording started 300 ms
// after the preroll keeps the first syllable of speech that began 0-50 ms after it.
#include "latencies.h"

#include "AudioRecordingKit/audio_device_manager.h"
#include "AudioRecordingKit/audio_recorder_implementation.h"

#include "Platform/AudioInput/audio_input.h"
#include "Platform/Workspace/fake_workspace_notifications.h"

#include "Foundation/task.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

using namespace AudioRecordingKit;
using namespace std::chrono_literals;

class NoDucking final : public AudioDucking
{
public:
    void startDucking(const AudioDuckingConfiguration&) override {}
    void stopDucking() override {}
};

// The sound server as the recorder sees it, noting when the first fragment of each stream arrives.
class FirstFragmentWatch final : public Platform::AudioInput
{
public:
    explicit FirstFragmentWatch(std::shared_ptr<Platform::AudioInput> inner) : m_inner(std::move(inner)) {}

    std::vector<Platform::AudioSourceInfo> sources() override { return m_inner->sources(); }
    std::optional<Platform::AudioSourceInfo> source(std::uint32_t index) override { return m_inner->source(index); }
    std::uint32_t defaultSourceIndex() override { return m_inner->defaultSourceIndex(); }
    std::optional<bool> isMuted(std::uint32_t index) override { return m_inner->isMuted(index); }
    std::optional<float> volume(std::uint32_t index) override { return m_inner->volume(index); }
    Platform::AudioInputAccess access() override { return m_inner->access(); }
    std::unique_ptr<Platform::AudioInputSubscription> subscribe(
        std::shared_ptr<fdn::Executor> executor, std::function<void(const Platform::AudioInputEvent&)> onEvent) override
    {
        return m_inner->subscribe(std::move(executor), std::move(onEvent));
    }
    std::unique_ptr<Platform::AudioCaptureStream> openCapture(const Platform::AudioCaptureRequest& request,
                                                              Platform::AudioCaptureCallbacks callbacks) override
    {
        firstFragmentNs.store(0);
        samplesSeen.store(0);
        firstLoudNs.store(0);
        auto onSamples = std::move(callbacks.onSamples);
        callbacks.onSamples = [this, onSamples](const std::int16_t* samples, std::size_t count) {
            std::int64_t none = 0;
            firstFragmentNs.compare_exchange_strong(none, bench::steadyNowNs());
            samplesSeen.fetch_add(std::int64_t(count));
            for (std::size_t i = 0; i < count; ++i) {
                if (std::abs(int(samples[i])) > 655) {
                    std::int64_t unset = 0;
                    firstLoudNs.compare_exchange_strong(unset, bench::steadyNowNs());
                    break;
                }
            }
            if (onSamples)
                onSamples(samples, count);
        };
        return m_inner->openCapture(request, std::move(callbacks));
    }

    std::atomic<std::int64_t> firstFragmentNs{0};
    std::atomic<std::int64_t> samplesSeen{0};
    std::atomic<std::int64_t> firstLoudNs{0};

private:
    std::shared_ptr<Platform::AudioInput> m_inner;
};

template<typename R>
R await(QCoro::Task<R> task)
{
    auto handle = fdn::spawn(fdn::mainExecutor(),
                             [t = std::move(task)]() mutable -> QCoro::Task<R> { co_return co_await std::move(t); });
    bench::runUntil([&] { return handle.isFinished(); }, 20s);
    auto result = std::make_shared<std::optional<R>>();
    auto read = fdn::spawn(fdn::mainExecutor(),
                           [handle, result]() -> QCoro::Task<void> { result->emplace(co_await handle.value()); });
    bench::runUntil([&] { return read.isFinished(); }, 1s);
    return std::move(**result);
}

void awaitVoid(QCoro::Task<void> task)
{
    auto handle = fdn::spawn(fdn::mainExecutor(),
                             [t = std::move(task)]() mutable -> QCoro::Task<void> { co_await std::move(t); });
    bench::runUntil([&] { return handle.isFinished(); }, 20s);
}

bool testMicrophoneIsDefault()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("get-default-source")});
    return pactl.waitForFinished(3000) && pactl.readAllStandardOutput().trimmed() == "testmic";
}

// beginPreroll -> first fragment; Arg 1: prewarmed before the call, 0: not.
void BM_PrerollFirstFragment(benchmark::State& state)
{
    if (!testMicrophoneIsDefault()) {
        state.SkipWithError("run under scripts/headless-desktop");
        return;
    }
    const bool prewarmed = state.range(0) == 1;
    auto watch = std::make_shared<FirstFragmentWatch>(systemAudioInput());
    auto recorder = AudioRecorderImplementation::create(
        nullptr, std::make_shared<NoDucking>(), {watch, std::make_shared<Platform::FakeWorkspaceNotifications>()});
    bench::Latencies latencies;
    for (auto _ : state) {
        state.PauseTiming();
        if (prewarmed)
            awaitVoid(recorder->prewarm());
        state.ResumeTiming();
        const std::int64_t start = bench::steadyNowNs();
        awaitVoid(recorder->beginPreroll());
        if (!bench::runUntil([&] { return watch->firstFragmentNs.load() != 0; }, 5s)) {
            state.SkipWithError("no fragment arrived");
            break;
        }
        const double ms = double(watch->firstFragmentNs.load() - start) / 1e6;
        latencies.add(ms);
        state.SetIterationTime(ms / 1000.0);
        state.PauseTiming();
        awaitVoid(recorder->cancelPreroll());
        state.ResumeTiming();
    }
    latencies.report(state, "");
}
BENCHMARK(BM_PrerollFirstFragment)->Arg(1)->Arg(0)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

std::vector<float> samplesOf(const QByteArray& pcm, qsizetype offset = 0)
{
    std::vector<float> out;
    for (qsizetype i = offset; i + 1 < pcm.size(); i += 2) {
        std::int16_t value = 0;
        std::memcpy(&value, pcm.constData() + i, 2);
        out.push_back(float(value) / 32767.0f);
    }
    return out;
}

// Where `probe` begins within `signal`, in samples (negative: before the signal's start). The
// score is normalised by the whole probe's energy, so a short overlap at the edge cannot win.
long bestLag(const std::vector<float>& probe, const std::vector<float>& signal, long minLag, long maxLag)
{
    double probeEnergy = 0;
    for (float p : probe)
        probeEnergy += double(p) * p;
    long best = 0;
    double bestScore = -1;
    for (long lag = minLag; lag <= maxLag; lag += 2) {
        double dot = 0, energy = 0;
        for (long i = std::max(0L, -lag); i < long(probe.size()) && lag + i < long(signal.size()); ++i) {
            const double p = probe[std::size_t(i)], s = signal[std::size_t(lag + i)];
            dot += p * s;
            energy += s * s;
        }
        const double score = probeEnergy > 0 && energy > 0 ? dot / std::sqrt(probeEnergy * energy) : 0;
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

// Plays into the test sink through one long-lived raw stream kept fed with silence in real time,
// so that speech written at a chosen moment sounds about one stream latency later.
class PacedPlayer
{
public:
    PacedPlayer()
    {
        m_process.start(QStringLiteral("pacat"),
                        {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                         QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                         QStringLiteral("--latency-msec=10")});
        m_process.waitForStarted(3000);
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { feedSilence(); });
        m_timer.start(5);
    }
    ~PacedPlayer()
    {
        m_timer.stop();
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000))
            m_process.kill();
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Writes the speech now, then silence again once it has played.
    void play(const QByteArray& pcm)
    {
        feedSilence();
        m_process.write(pcm);
        m_writtenSamples += pcm.size() / 2;
    }

private:
    void feedSilence()
    {
        // Keep 20 ms ahead of real time.
        const qint64 due = m_clock.elapsed() * 16 + 320;
        if (due > m_writtenSamples) {
            m_process.write(QByteArray(qsizetype(2 * (due - m_writtenSamples)), '\0'));
            m_writtenSamples = due;
        }
    }

    QProcess m_process;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_writtenSamples = 0;
};

// Speech starting 0-50 ms after beginPreroll, recording 300 ms after it; loss of the speech's
// first part measured by cross-correlation. Arg 1: the lead-in replayed, 0: dropped.
void BM_PrerollKeepsFirstSyllable(benchmark::State& state)
{
    if (!testMicrophoneIsDefault()) {
        state.SkipWithError("run under scripts/headless-desktop");
        return;
    }
    QTemporaryDir dir;
    const QString speech = dir.filePath(QStringLiteral("speech.wav"));
    if (QProcess::execute(QStringLiteral("flite"),
                          {QStringLiteral("-voice"), QStringLiteral("kal16"), QStringLiteral("-t"),
                           QStringLiteral("seven apples on the table"), QStringLiteral("-o"), speech})
        != 0) {
        state.SkipWithError("flite failed");
        return;
    }
    QFile file(speech);
    file.open(QIODevice::ReadOnly);
    QByteArray pcm = file.readAll().mid(44);
    // The speech begins at its first clearly audible sample.
    std::vector<float> source = samplesOf(pcm);
    std::size_t onset = 0;
    while (onset < source.size() && std::fabs(source[onset]) < 0.02f)
        ++onset;
    source.erase(source.begin(), source.begin() + std::ptrdiff_t(onset));
    pcm = pcm.mid(qsizetype(2 * onset));
    const std::vector<float> probe(source.begin(),
                                   source.begin() + std::min<std::ptrdiff_t>(8000, std::ptrdiff_t(source.size())));

    AudioRecordingConfiguration configuration;
    configuration.replaysPrerollLeadIn = state.range(0) == 1;
    configuration.duckingConfiguration.reset();
    auto watch = std::make_shared<FirstFragmentWatch>(systemAudioInput());
    auto recorder = AudioRecorderImplementation::create(
        nullptr, std::make_shared<NoDucking>(), {watch, std::make_shared<Platform::FakeWorkspaceNotifications>()});
    PacedPlayer player;
    bench::runUntil([] { return false; }, 300ms);
    if (!player.running()) {
        state.SkipWithError("pacat did not start");
        return;
    }
    // The way from the player to the microphone takes a while: measure it once, so that the speech
    // can be written that much ahead of the moment it should be heard.
    awaitVoid(recorder->beginPreroll());
    bench::runUntil([] { return false; }, 300ms);
    const std::int64_t written = bench::steadyNowNs();
    player.play(pcm);
    if (!bench::runUntil([&] { return watch->firstLoudNs.load() != 0; }, 5s)) {
        state.SkipWithError("the speech never reached the test microphone");
        return;
    }
    const auto pathLatency = std::chrono::nanoseconds(watch->firstLoudNs.load() - written);
    awaitVoid(recorder->cancelPreroll());
    bench::runUntil([] { return false; }, 2500ms);

    int kept = 0;
    bench::Latencies losses;
    bench::Latencies onsets;
    for (auto _ : state) {
        // The previous utterance has died away.
        bench::runUntil([] { return false; }, 1500ms);
        awaitVoid(recorder->prewarm());
        const auto onsetAt = std::chrono::milliseconds(QRandomGenerator::global()->bounded(51));
        const std::int64_t write = bench::steadyNowNs();
        player.play(pcm);
        const std::int64_t wantedBegin = write + (pathLatency - onsetAt).count();
        bench::runUntil([&] { return bench::steadyNowNs() >= wantedBegin; }, 2s);
        const std::int64_t begin = bench::steadyNowNs();
        awaitVoid(recorder->beginPreroll());
        bench::runUntil([&] { return bench::steadyNowNs() - begin >= std::chrono::nanoseconds(300ms).count(); }, 1s);
        if (watch->firstLoudNs.load() != 0)
            onsets.add(double(watch->firstLoudNs.load() - begin) / 1e6);
        awaitVoid(recorder->startRecording(configuration));
        bench::runUntil([] { return false; }, std::chrono::milliseconds(200 + pcm.size() / 32));
        const auto result = await(recorder->stopRecording(AudioExportFormat::wav));
        const auto recorded = samplesOf(result.data, 44);
        const long lag = bestLag(probe, recorded, -8000, long(recorded.size()) - 4000);
        const double lossMs = lag < 0 ? double(-lag) / 16.0 : 0.0;
        losses.add(lossMs);
        kept += lossMs == 0 ? 1 : 0;
        state.SetIterationTime(1);
    }
    state.counters["kept"] = kept;
    state.counters["runs"] = double(losses.size());
    losses.report(state, "loss_");
    onsets.report(state, "onset_");
    state.counters["path_latency_ms"] = double(pathLatency.count()) / 1e6;
}
BENCHMARK(BM_PrerollKeepsFirstSyllable)->Arg(1)->Arg(0)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
