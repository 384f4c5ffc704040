// Models released while idle: the screenshot reader's text engine and the dictation road's
// voice-activity session. Time to text of a paragraph screenshot through the recognition queue's
// performer with its engine warm and with it released (the first reading after idle), the
// process's resident memory after one full-screen reading and 60 s of (fake) idle with the engine
// kept or released, and the voice-activity model's reopening before the first frame after idle.
// The idle time passes on a fake clock; each RSS case is best run in a process of its own
// (--benchmark_filter).
#include "Platform/TextRecognition/tests/screen_pictures.h"
#include "Screenshot/vision_ocr_service.h"
#include "VADKit/silero_vad.h"

#include "Foundation/fake_clock.h"
#include "Foundation/heap.h"
#include "Foundation/serial_queue.h"

#include "process_status.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

using namespace std::chrono_literals;
using vorela::screenshot::EngineIdleRelease;
using vorela::screenshot::VisionOCRRequestPerformer;

namespace {

// The clock passes `d` and the queue runs what woke.
void idle(fdn::FakeClock& clock, fdn::SerialQueue& queue, fdn::Duration d)
{
    clock.advance(d);
    queue.sync([] {});
}

void screenshotReading(benchmark::State& state, bool afterIdle)
{
    const QImage picture = Platform::TextRecognition::testing::paragraphPicture().image;
    fdn::FakeClock clock;
    fdn::SerialQueue queue(QStringLiteral("bench-ocr"));
    const auto performer = std::make_shared<VisionOCRRequestPerformer>(
        Platform::TextRecognition::RecognitionLimits{.deadline = std::chrono::minutes(2)},
        EngineIdleRelease{&clock, 30s});
    const auto read = [&] { return queue.sync([&] { return performer->perform(picture).text; }); };
    read();
    QElapsedTimer timer;
    for (auto _ : state) {
        if (afterIdle)
            idle(clock, queue, 31s);
        timer.start();
        benchmark::DoNotOptimize(read());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        queue.sync([] {});
    }
}

enum class AfterIdle { engineKept, engineKeptHeapTrimmed, engineReleased };

void residentAfterReadingThenIdle(benchmark::State& state, AfterIdle after)
{
    const bool released = after == AfterIdle::engineReleased;
    const QImage picture = Platform::TextRecognition::testing::fullScreenPicture().image;
    fdn::FakeClock clock;
    fdn::SerialQueue queue(QStringLiteral("bench-ocr-rss"));
    const auto performer = std::make_shared<VisionOCRRequestPerformer>(
        Platform::TextRecognition::RecognitionLimits{.deadline = std::chrono::minutes(2)},
        released ? EngineIdleRelease{&clock, 30s} : EngineIdleRelease{&clock, std::chrono::milliseconds::max()});
    const double before = processStatusMegabytes(QCoreApplication::applicationPid());
    for (auto _ : state) {
        queue.sync([&] { benchmark::DoNotOptimize(performer->perform(picture).text); });
        queue.sync([] {});
        state.counters["rss_read_mb"] = processStatusMegabytes(QCoreApplication::applicationPid());
        idle(clock, queue, 60s);
        // Tells the engine's share from what the reading's own pictures left in the heap.
        if (after == AfterIdle::engineKeptHeapTrimmed)
            queue.sync([] { fdn::returnFreedHeapToSystem(); });
        state.counters["rss_idle_mb"] = processStatusMegabytes(QCoreApplication::applicationPid());
    }
    state.counters["rss_start_mb"] = before;
}

void voiceActivityFirstFrame(benchmark::State& state, bool afterIdle)
{
    fdn::FakeClock clock;
    VADKit::SileroVAD vad(fdn::mainExecutor(), QStringLiteral(VADKIT_MODEL_FILE),
                          VADKit::VADConfiguration::defaultConfiguration(), VADKit::ModelIdleRelease{&clock, 30s});
    const std::vector<float> frame(512, 0.01f);
    vad.processNow(frame);
    double heldMb = 0, releasedMb = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        if (afterIdle) {
            // The wait the last use started begins sleeping; the clock's advance runs what wakes.
            fdn::mainExecutor().runPending();
            heldMb = processStatusMegabytes(QCoreApplication::applicationPid());
            clock.advance(31s);
            releasedMb = processStatusMegabytes(QCoreApplication::applicationPid());
        }
        timer.start();
        // The hand-out's reopening, then the frame: what a dictation after idle waits for.
        benchmark::DoNotOptimize(vad.prepareNow());
        benchmark::DoNotOptimize(vad.processNow(frame));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    if (afterIdle) {
        state.counters["rss_held_mb"] = heldMb;
        state.counters["rss_released_mb"] = releasedMb;
    }
}

} // namespace

BENCHMARK_CAPTURE(screenshotReading, warm, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK_CAPTURE(screenshotReading, after_idle, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK_CAPTURE(residentAfterReadingThenIdle, engine_kept, AfterIdle::engineKept)->Iterations(1);
BENCHMARK_CAPTURE(residentAfterReadingThenIdle, engine_kept_heap_trimmed, AfterIdle::engineKeptHeapTrimmed)
    ->Iterations(1);
BENCHMARK_CAPTURE(residentAfterReadingThenIdle, engine_released, AfterIdle::engineReleased)->Iterations(1);
BENCHMARK_CAPTURE(voiceActivityFirstFrame, warm, false)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK_CAPTURE(voiceActivityFirstFrame, after_idle, true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);
