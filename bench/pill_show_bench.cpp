// The dictation pill on screen: how soon the first frame shows a new state or a shown panel, and
// how long the talking pill's frames take while levels arrive at 60 Hz. On the desktop's display
// when there is one (scripts/bench runs it on the headless desktop), offscreen otherwise; the
// render loop is Qt's default for the platform (QSG_RENDER_LOOP chooses another).
//   show_latency: the owner's write of the state -> the first swapped frame synchronised after it.
//   show_from_hidden: show() of the hidden panel -> its first swapped frame.
//   talking_frame: beforeSynchronizing -> frameSwapped of each frame of the talking pill; then
//   the frames it still swaps in one second of silence, from 0.5 s after the silence began.
#include "latencies.h"

#include "AppUI/testing/panel_forms.h"
#include "DictationFlow/dictation_pill_panel.h"
#include "Platform/Pointer/fake_pointer_monitor.h"

#include "on_the_display.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using namespace DictationFlow;
using namespace std::chrono_literals;

// Runs before main() makes the application: the X display when the desktop offers one.
[[maybe_unused]] const bool onTheDisplay = bench::preferTheDisplay();

// Frame events of a window as the render thread reports them, read on the main thread.
class FrameClock
{
public:
    explicit FrameClock(QQuickWindow& window)
    {
        m_connections =
            {
                QObject::connect(
                    &window, &QQuickWindow::beforeSynchronizing, &window,
                    [this] {
            const std::lock_guard lock(m_mutex);
            m_syncStart = bench::steadyNowNs();
            ++m_syncs;
                    },
                    Qt::DirectConnection),
                QObject::connect(
                    &window, &QQuickWindow::frameSwapped, &window,
                    [this] {
            const std::lock_guard lock(m_mutex);
            const std::int64_t now = bench::steadyNowNs();
            ++m_swaps;
            if (m_syncs > m_syncsAtMark && m_firstSwapAfterMark == 0)
                m_firstSwapAfterMark = now;
            if (m_recordFrames && m_syncStart != 0)
                m_frames.push_back(double(now - m_syncStart) / 1e6);
                    },
                    Qt::DirectConnection),
        };
    }
    ~FrameClock()
    {
        for (const auto& connection : m_connections)
            QObject::disconnect(connection);
    }

    // From now on, the first swap of a frame synchronised after this call counts.
    void mark()
    {
        const std::lock_guard lock(m_mutex);
        m_syncsAtMark = m_syncs;
        m_firstSwapAfterMark = 0;
    }
    std::int64_t firstSwapAfterMark() const
    {
        const std::lock_guard lock(m_mutex);
        return m_firstSwapAfterMark;
    }
    long swaps() const
    {
        const std::lock_guard lock(m_mutex);
        return m_swaps;
    }
    void recordFrames(bool on)
    {
        const std::lock_guard lock(m_mutex);
        m_recordFrames = on;
        m_syncStart = 0;
    }
    std::vector<double> takeFrames()
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_frames, {});
    }

private:
    mutable std::mutex m_mutex;
    std::int64_t m_syncStart = 0;
    long m_syncs = 0;
    long m_syncsAtMark = 0;
    long m_swaps = 0;
    std::int64_t m_firstSwapAfterMark = 0;
    bool m_recordFrames = false;
    std::vector<double> m_frames;
    std::vector<QMetaObject::Connection> m_connections;
};

// Until no frame has swapped for `quiet`: animations over, nothing in flight.
bool settle(const FrameClock& frames, std::chrono::milliseconds quiet)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    long seen = frames.swaps();
    auto lastChange = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        bench::runUntil([] { return false; }, 10ms);
        if (frames.swaps() != seen) {
            seen = frames.swaps();
            lastChange = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastChange >= quiet) {
            return true;
        }
    }
    return false;
}

struct ShownPill
{
    Platform::Pointer::FakePointerMonitor pointer;
    DictationPillPanel panel{pointer, AppUI::testing::x11PanelForms()};

    ShownPill()
    {
        panel.setFrameOrigin({400, 600});
        panel.show();
    }
};

std::string platformLabel()
{
    return QGuiApplication::platformName().toStdString() + ", "
        + (qEnvironmentVariableIsSet("QSG_RENDER_LOOP") ? qgetenv("QSG_RENDER_LOOP").toStdString()
                                                        : std::string("default loop"));
}

// Milliseconds from `change` to the first frame synchronised after it; none within 2 s.
std::optional<double> firstFrameAfter(FrameClock& frames, const std::function<void()>& change)
{
    frames.mark();
    const std::int64_t start = bench::steadyNowNs();
    change();
    if (!bench::runUntil([&] { return frames.firstSwapAfterMark() != 0; }, 2s))
        return std::nullopt;
    return double(frames.firstSwapAfterMark() - start) / 1e6;
}

void BM_PillShowsANewState(benchmark::State& state)
{
    ShownPill pill;
    FrameClock frames(pill.panel);
    if (!settle(frames, 300ms)) {
        state.SkipWithError("the idle pill never settled");
        return;
    }
    bench::Latencies latencies;
    bool recording = false;
    for (auto _ : state) {
        recording = !recording;
        const std::optional<double> ms = firstFrameAfter(frames, [&] {
            pill.panel.setDictationState(recording ? DictationState::recording() : DictationState::idle());
        });
        if (!ms) {
            state.SkipWithError("no frame after the state changed");
            return;
        }
        latencies.add(*ms);
        state.SetIterationTime(*ms / 1e3);
        settle(frames, 300ms);
    }
    latencies.report(state, "");
    state.SetLabel(platformLabel());
}
BENCHMARK(BM_PillShowsANewState)->Unit(benchmark::kMillisecond)->Iterations(40)->UseManualTime();

void BM_HiddenPillShows(benchmark::State& state)
{
    ShownPill pill;
    FrameClock frames(pill.panel);
    settle(frames, 300ms);
    bench::Latencies latencies;
    for (auto _ : state) {
        pill.panel.hide();
        settle(frames, 100ms);
        const std::optional<double> ms = firstFrameAfter(frames, [&] { pill.panel.show(); });
        if (!ms) {
            state.SkipWithError("no frame after show()");
            return;
        }
        latencies.add(*ms);
        state.SetIterationTime(*ms / 1e3);
    }
    latencies.report(state, "");
    state.SetLabel(platformLabel());
}
BENCHMARK(BM_HiddenPillShows)->Unit(benchmark::kMillisecond)->Iterations(40)->UseManualTime();

// Two seconds of talking per iteration, a new level every 16.7 ms; every frame's time counts.
void BM_TalkingPillFrame(benchmark::State& state)
{
    ShownPill pill;
    pill.panel.setActivationMode(DictationActivationMode::handsFree);
    pill.panel.setCaptureLive(true);
    pill.panel.setDictationState(DictationState::recording());
    FrameClock frames(pill.panel);
    settle(frames, 300ms);
    // 60 Hz on average: each level due at n x 16.667 ms from the start, as a capture would send them.
    QTimer levels;
    levels.setTimerType(Qt::PreciseTimer);
    levels.setSingleShot(true);
    int tick = 0;
    bool silent = false;
    std::chrono::steady_clock::time_point started;
    QObject::connect(&levels, &QTimer::timeout, [&] {
        ++tick;
        pill.panel.setAudioLevel(silent ? 0.0f : float(0.5 + 0.45 * std::sin(tick * 0.3)));
        const auto due = started + std::chrono::microseconds(16667) * (tick + 1);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        levels.start(std::max(wait, 0ms));
    });
    bench::Latencies all;
    long frameCount = 0;
    for (auto _ : state) {
        frames.recordFrames(true);
        tick = 0;
        started = std::chrono::steady_clock::now();
        levels.start(16ms);
        bench::runUntil([] { return false; }, 2s);
        levels.stop();
        frames.recordFrames(false);
        bench::Latencies run;
        for (const double ms : frames.takeFrames()) {
            run.add(ms);
            all.add(ms);
            ++frameCount;
        }
        state.SetIterationTime(run.percentile(0.5) / 1e3);
    }
    all.report(state, "frame_");
    state.counters["frames"] = double(frameCount);

    // Silence: 0.4 s on, the meter pauses and the pill asks for no frames while zeros keep coming.
    silent = true;
    tick = 0;
    started = std::chrono::steady_clock::now();
    levels.start(16ms);
    bench::runUntil([] { return false; }, 500ms);
    const long before = frames.swaps();
    bench::runUntil([] { return false; }, 1s);
    levels.stop();
    state.counters["frames_in_1s_of_silence"] = double(frames.swaps() - before);
    state.SetLabel(platformLabel());
}
BENCHMARK(BM_TalkingPillFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace
