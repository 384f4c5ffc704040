// A duck on the sound server of scripts/headless-desktop, from the request to the lowered state:
// with the ducking queue's thread running, and as the first duck after that thread ended idle.
#include "AudioRecordingKit/audio_ducking_manager.h"

#include "Platform/AudioDucking/pulse_output_ducker.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using namespace AudioRecordingKit;
using namespace std::chrono_literals;

// Argument 1: the queue's thread has ended before every duck; 0: it runs.
void BM_DuckFromRequestToLowered(benchmark::State& state)
{
    const bool afterIdle = state.range(0) != 0;
    AudioDuckingManager manager(
        [](fdn::Executor& queue) { return std::make_unique<Platform::PulseOutputDucker>(queue); },
        afterIdle ? 20ms : 60s);
    const AudioDuckingConfiguration configuration(0.3f, false, 0.3);
    // The first connection of the process is not what either case measures.
    manager.startDucking(configuration);
    if (!manager.isDucking()) {
        state.SkipWithError("no sound server: run inside scripts/headless-desktop");
        return;
    }
    manager.stopDucking();
    (void)manager.isDucking();
    for (auto _ : state) {
        // The same pause in both cases: only the thread's end tells them apart.
        std::this_thread::sleep_for(150ms);
        const auto started = std::chrono::steady_clock::now();
        manager.startDucking(configuration);
        const bool lowered = manager.isDucking();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (!lowered) {
            state.SkipWithError("the duck failed");
            return;
        }
        manager.stopDucking();
        (void)manager.isDucking();
    }
}
BENCHMARK(BM_DuckFromRequestToLowered)->Arg(0)->Arg(1)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);

} // namespace
