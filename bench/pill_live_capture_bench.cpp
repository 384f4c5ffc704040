// Our CPU while a dictation records with the pill's live capture polling: every 50 ms the
// polling hands the audio level and the capture state to the shown pill panel (whose level
// changes every tick, so the waveform redraws) and checks the warm-up watch. Offscreen.
//
// One iteration is an idle interval, then an interval of polling of the same length. CPU is the
// process's (every thread) from CLOCK_PROCESS_CPUTIME_ID over the wall interval, in percent of
// one core; the polling's share is the polling figure less the idle one.
#include "DictationFlow/dictation_pill_panel.h"
#include "AppUI/testing/panel_forms.h"
#include "Dictation/PillPeriphery/pill_warmup_watch.h"
#include "Foundation/task.h"
#include "Platform/Pointer/fake_pointer_monitor.h"

#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

namespace {

using namespace vorela;
using namespace std::chrono_literals;

constexpr std::chrono::seconds interval{10};

double cpuSecondsOfThisProcess()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

class RecordingHost final : public PillWarmupHost
{
public:
    explicit RecordingHost(DictationFlow::DictationPillPanel& panel) : panel(panel) {}

    DictationFlow::DictationState currentDictationState() const override
    {
        return DictationFlow::DictationState::recording();
    }
    ObservedCapture observedCapture() const override
    {
        // A speaking voice: the level moves every tick.
        const double phase = double(++reads) * 0.7;
        return {true, float(0.4 + 0.3 * std::sin(phase)), true};
    }
    std::optional<AudioRecordingKit::AudioInputDevice> watchedInputDevice() const override { return std::nullopt; }
    std::vector<AudioRecordingKit::AudioInputDevice> availableInputDevices() const override { return {}; }
    void setPanelAudioLevel(float level) override { panel.setAudioLevel(level); }
    void setPanelCaptureLive(bool live) override { panel.setCaptureLive(live); }
    void refreshRecordingSignalTooltip() override {}
    BannerServiceType* bannerService() override { return nullptr; }
    BannerPlacement pillTipPlacement() const override { return BannerPlacement::topRightOfCursorScreen; }
    bool isOnboardingPracticeShown() const override { return false; }
    void openMicrophoneSelection() override {}
    fdn::TaskSlot& audioLevelTask() override { return polling; }

    DictationFlow::DictationPillPanel& panel;
    mutable long reads = 0;
    fdn::TaskSlot polling;
};

double cpuPercentOver(std::chrono::seconds length)
{
    const double cpuBefore = cpuSecondsOfThisProcess();
    const auto wallBefore = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer::singleShot(length, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    return 100.0 * (cpuSecondsOfThisProcess() - cpuBefore) / wall;
}

// With the panel shown (`state.range(0)` 1) the figure includes drawing its moving waveform on
// the offscreen platform's software renderer; hidden, only the polling and the view model.
void BM_PillLiveCapturePolling(benchmark::State& state)
{
    Platform::Pointer::FakePointerMonitor pointer;
    DictationFlow::DictationPillPanel panel(pointer, AppUI::testing::x11PanelForms());
    panel.setScreenSource([] { return DictationFlow::PillScreens{}; });
    panel.setFrameOrigin({400, 600});
    panel.setDictationState(DictationFlow::DictationState::recording());
    if (state.range(0) != 0)
        panel.show();
    auto host = std::make_shared<RecordingHost>(panel);
    auto watch = PillWarmupWatch::create(host, fdn::Logger(QStringLiteral("DictationPillService")));
    // The panel's first frames and the watch's first log line are not the steady state.
    cpuPercentOver(1s);
    for (auto _ : state) {
        const double idle = cpuPercentOver(interval);
        const std::uint64_t ticksBefore = watch->pollingTicks();
        watch->startAudioLevelMonitoring();
        const double polling = cpuPercentOver(interval);
        watch->stopAudioLevelMonitoring();
        state.counters["idle_cpu_pct"] = idle;
        state.counters["cpu_pct"] = polling;
        state.counters["polling_cpu_pct"] = polling - idle;
        state.counters["ticks"] = double(watch->pollingTicks() - ticksBefore);
    }
}

BENCHMARK(BM_PillLiveCapturePolling)
    ->ArgName("panel_shown")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
