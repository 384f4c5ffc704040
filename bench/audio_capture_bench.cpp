// Microphone capture on the desktop's sound server: the cost of converting one 100 ms block, the
// cadence of delivered blocks (|interval - 100 ms|), and what a prewarmed unit with a listening
// device listener costs while nothing is recorded (CPU, source outputs of ours).
#include "latencies.h"

#include "AudioRecordingKit/audio_device_manager.h"
#include "AudioRecordingKit/audio_unit_recorder.h"
#include "AudioRecordingKit/sample_rate_converter.h"

#include "Platform/AudioInput/audio_input.h"
#include "Platform/PulseAudio/testing/sound_server_tools.h"

#include <QProcess>

#include <sys/resource.h>

#include <cmath>

namespace {

using namespace std::chrono_literals;

using Platform::Pulse::testing::ourSourceOutputs;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Keeps the null sink awake: an idle one hands new audio over seconds late.
struct MonitorReader
{
    MonitorReader()
    {
        process.start(QStringLiteral("parec"),
                      {QStringLiteral("--latency-msec=10"), QStringLiteral("-d"), QStringLiteral("testsink.monitor")});
        process.waitForStarted(3000);
        process.setStandardOutputFile(QProcess::nullDevice());
    }
    ~MonitorReader()
    {
        process.kill();
        process.waitForFinished(3000);
    }
    QProcess process;
};

void BM_ConvertBlock(benchmark::State& state)
{
    const double rate = double(state.range(0));
    AudioRecordingKit::SampleRateConverter converter(1, rate, 16000);
    std::vector<std::int16_t> block(std::size_t(rate / 10));
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = std::int16_t(8000 * std::sin(double(i) * 0.06));
    for (auto _ : state)
        benchmark::DoNotOptimize(converter.convert(block));
}
BENCHMARK(BM_ConvertBlock)->Arg(48000)->Arg(44100)->Unit(benchmark::kMicrosecond);

void BM_BlockCadence(benchmark::State& state)
{
    if (!Platform::Pulse::testing::hasTestMicrophone()) {
        state.SkipWithError("no testmic: run under scripts/headless-desktop");
        return;
    }
    MonitorReader monitor;
    bench::runUntil([] { return false; }, 2s);
    auto input = Platform::makePulseAudioInput();
    AudioRecordingKit::AudioDeviceManager manager(nullptr, input);
    const AudioRecordingKit::AudioInputDevice mic = manager.getDefaultDevice();
    for (auto _ : state) {
        AudioRecordingKit::AudioUnitRecorder unit(mic.id, mic.sampleRate.value_or(48000), 16000, 1, 100, input);
        std::vector<std::int64_t> arrivals;
        unit.context().onAudioData = [&](const QByteArray&, const std::vector<float>&, float) {
            arrivals.push_back(bench::steadyNowNs());
        };
        unit.setupAudioUnit();
        unit.startRecording();
        bench::runUntil([] { return false; }, 12s);
        unit.stop();
        // The first second holds the server's start-up backlog, handed over at once.
        bench::Latencies deviation;
        for (std::size_t i = 11; i < arrivals.size(); ++i)
            deviation.add(std::fabs(double(arrivals[i] - arrivals[i - 1]) / 1e6 - 100.0));
        deviation.report(state, "deviation_");
        state.counters["blocks"] = double(arrivals.size());
        state.counters["overflow"] = double(unit.overflowCount());
    }
}
BENCHMARK(BM_BlockCadence)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrewarmedIdle(benchmark::State& state)
{
    if (!Platform::Pulse::testing::hasTestMicrophone()) {
        state.SkipWithError("no testmic: run under scripts/headless-desktop");
        return;
    }
    auto input = Platform::makePulseAudioInput();
    AudioRecordingKit::AudioDeviceManager manager(nullptr, input);
    const AudioRecordingKit::AudioInputDevice mic = manager.getDefaultDevice();
    for (auto _ : state) {
        manager.startListening();
        AudioRecordingKit::AudioUnitRecorder unit(mic.id, mic.sampleRate.value_or(48000), 16000, 1, 100, input);
        unit.setupAudioUnit();
        const double cpuBefore = cpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        bench::runUntil([] { return false; }, 60s);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.counters["cpu_percent"] = 100.0 * (cpuSeconds() - cpuBefore) / wall;
        state.counters["our_source_outputs"] = ourSourceOutputs();
        manager.stopListening();
    }
}
BENCHMARK(BM_PrewarmedIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
