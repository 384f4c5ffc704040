// The guided first dictation and the permission guide on screen, on the desktop's display when
// there is one (scripts/bench runs it on the headless desktop).
//   step_to_frame: a new step's content given to the shown step panel (update, measure, move, as
//   the presenter does) -> the first frame swapped after it.
//   first_show: a new step panel, or the guide's card, made and shown -> its first swapped frame.
//   spotlight_frame: beforeSynchronizing -> frameSwapped of each frame of the dim panel's intro
//   (the guide's spring, 1.41 s) on the primary screen.
//   two screens: the resident memory a run with a dim panel on each screen and the step panel adds,
//   and what is left of it after the teardown (needs two screens: on the headless desktop,
//   `xrandr --setmonitor` splits its one, see docs/PERFORMANCE.md).
#include "latencies.h"
#include "process_status.h"

#include "Education/education_panels.h"
#include "PermissionAssistant/permission_overlay.h"
#include "VRLDesignKit/spring_easing.h"

#include "on_the_display.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <mutex>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace vorela;

[[maybe_unused]] const bool onTheDisplay = bench::preferTheDisplay();

// The first swap after a mark, and each frame's render time, from the render thread.
class FrameClock
{
public:
    explicit FrameClock(QQuickWindow& window)
    {
        QObject::connect(
            &window, &QQuickWindow::beforeSynchronizing, &window,
            [this] {
            const std::lock_guard lock(m_mutex);
            m_syncStart = bench::steadyNowNs();
            },
            Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [this] {
            const std::lock_guard lock(m_mutex);
            const std::int64_t now = bench::steadyNowNs();
            if (m_firstAfterMark == 0 && m_marked)
                m_firstAfterMark = now;
            if (m_syncStart != 0)
                m_frames.push_back(double(now - m_syncStart) / 1e6);
            },
            Qt::DirectConnection);
    }
    void mark()
    {
        const std::lock_guard lock(m_mutex);
        m_marked = true;
        m_firstAfterMark = 0;
        m_frames.clear();
    }
    std::int64_t firstSwapAfterMark()
    {
        const std::lock_guard lock(m_mutex);
        return m_firstAfterMark;
    }
    std::vector<double> frames()
    {
        const std::lock_guard lock(m_mutex);
        return m_frames;
    }

private:
    std::mutex m_mutex;
    bool m_marked = false;
    std::int64_t m_syncStart = 0;
    std::int64_t m_firstAfterMark = 0;
    std::vector<double> m_frames;
};

EducationStepContent stepContent(int i)
{
    const EducationStep step = i % 2 == 0 ? EducationStep::suggestApp : EducationStep::suggestDictation;
    return *educationStepContent(step, QStringLiteral("Right Ctrl"));
}

void BM_EducationStepToFrame(benchmark::State& state)
{
    EducationStepContainerPanel panel(stepContent(0));
    FrameClock frames(panel);
    panel.show(QRectF(QPointF(200, 500), panel.fittingSize(stepContent(0))));
    bench::runUntil([] { return false; }, 1500ms);
    bench::Latencies latencies;
    int i = 1;
    for (auto _ : state) {
        frames.mark();
        const std::int64_t start = bench::steadyNowNs();
        const EducationStepContent content = stepContent(i++);
        panel.update(content);
        const QSizeF size = panel.fittingSize(content);
        panel.move(QRectF(QPointF(200, 500), size), size != QSizeF(panel.size()));
        if (!bench::runUntil([&] { return frames.firstSwapAfterMark() != 0; }, 2s)) {
            state.SkipWithError("no frame after the step");
            return;
        }
        const double ms = double(frames.firstSwapAfterMark() - start) / 1e6;
        latencies.add(ms);
        state.SetIterationTime(ms / 1e3);
        // The move's animation settles before the next step.
        bench::runUntil([] { return false; }, 450ms);
    }
    latencies.report(state, "step_to_frame_");
}
BENCHMARK(BM_EducationStepToFrame)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();

template<typename Make>
void firstShow(benchmark::State& state, Make make)
{
    bench::Latencies latencies;
    for (auto _ : state) {
        const std::int64_t start = bench::steadyNowNs();
        auto shown = make();
        FrameClock frames(*shown.first);
        frames.mark();
        shown.second();
        if (!bench::runUntil([&] { return frames.firstSwapAfterMark() != 0; }, 3s)) {
            state.SkipWithError("no first frame");
            return;
        }
        const double ms = double(frames.firstSwapAfterMark() - start) / 1e6;
        latencies.add(ms);
        state.SetIterationTime(ms / 1e3);
        shown.first->hide();
        bench::runUntil([] { return false; }, 100ms);
    }
    latencies.report(state, "first_show_");
}

void BM_EducationStepPanelFirstShow(benchmark::State& state)
{
    std::unique_ptr<EducationStepContainerPanel> panel;
    firstShow(state, [&panel] {
        panel = std::make_unique<EducationStepContainerPanel>(*educationStepContent(EducationStep::pillHighlight, {}));
        EducationStepContainerPanel* p = panel.get();
        return std::pair<QQuickWindow*, std::function<void()>>(
            p, [p] { p->show(QRectF(QPointF(200, 500), p->fittingSize(p->content()))); });
    });
}
BENCHMARK(BM_EducationStepPanelFirstShow)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

void BM_PermissionCardFirstShow(benchmark::State& state)
{
    std::unique_ptr<OverlayWindowController> card;
    firstShow(state, [&card] {
        card = std::make_unique<OverlayWindowController>(
            PermissionType::accessibility, HostApp{QStringLiteral("Vorela"), QStringLiteral("com.vorela.ai-assistant")},
            [] {}, [] {});
        OverlayWindowController* c = card.get();
        return std::pair<QQuickWindow*, std::function<void()>>(static_cast<QQuickWindow*>(c->window()),
                                                               [c] { c->show(std::nullopt); });
    });
}
BENCHMARK(BM_PermissionCardFirstShow)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

void BM_SpotlightIntroFrames(benchmark::State& state)
{
    bench::Latencies latencies;
    for (auto _ : state) {
        EducationDimPanel panel(QGuiApplication::primaryScreen());
        FrameClock frames(panel);
        frames.mark();
        QElapsedTimer intro;
        intro.start();
        panel.setSpotlightCenter(QPointF(640, 700));
        panel.fadeIn(0.25);
        bench::runUntil([] { return false; },
                        std::chrono::milliseconds(VRLDesignKit::springDurationMs(VRLDesignKit::guideSpring)));
        for (const double ms : frames.frames())
            latencies.add(ms);
        state.SetIterationTime(double(intro.elapsed()) / 1e3);
        panel.hide();
    }
    latencies.report(state, "spotlight_frame_");
    state.counters["spotlight_frames"] = double(latencies.size());
}
BENCHMARK(BM_SpotlightIntroFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

double residentMegabytes()
{
    return processStatusMegabytes(QCoreApplication::applicationPid());
}

void BM_EducationTwoScreensMemory(benchmark::State& state)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2) {
        state.SkipWithError("needs two screens");
        return;
    }
    // The program shows the pill before any guide: the GL driver and the QML engine are loaded.
    {
        EducationStepContainerPanel warm(stepContent(0));
        warm.show(QRectF(QPointF(200, 500), warm.fittingSize(stepContent(0))));
        bench::runUntil([] { return false; }, 500ms);
    }
    bench::runUntil([] { return false; }, 500ms);
    const double before = residentMegabytes();
    double worstGrowth = 0;
    double worstLeft = 0;
    double worstLeftTrimmed = 0;
    double firstGrowth = 0;
    for (auto _ : state) {
        QElapsedTimer run;
        run.start();
        {
            std::vector<std::unique_ptr<EducationDimPanel>> dims;
            for (QScreen* screen : screens) {
                dims.push_back(std::make_unique<EducationDimPanel>(screen));
                dims.back()->setSpotlightCenter(QPointF(screen->geometry().width() / 2.0, 700));
                dims.back()->fadeIn(0.25);
            }
            EducationStepContainerPanel step(stepContent(0));
            step.show(QRectF(QPointF(200, 500), step.fittingSize(stepContent(0))));
            bench::runUntil([] { return false; }, 1500ms);
            const double growth = residentMegabytes() - before;
            worstGrowth = std::max(worstGrowth, growth);
            if (firstGrowth == 0)
                firstGrowth = growth;
            for (auto& dim : dims)
                dim->fadeOut(0.5);
            step.fadeOut(0.6);
            bench::runUntil([] { return false; }, 700ms);
        }
        // Deferred deletions and the render threads' ends.
        bench::runUntil([] { return false; }, 1000ms);
        worstLeft = std::max(worstLeft, residentMegabytes() - before);
        // What the allocator keeps for reuse, apart from what is still in use: the presenter hands it
        // back a second after its teardown the same way.
        malloc_trim(0);
        worstLeftTrimmed = std::max(worstLeftTrimmed, residentMegabytes() - before);
        state.SetIterationTime(double(run.elapsed()) / 1e3);
    }
    state.counters["screens"] = double(screens.size());
    state.counters["rss_before_mb"] = before;
    state.counters["rss_growth_first_mb"] = firstGrowth;
    state.counters["rss_growth_max_mb"] = worstGrowth;
    state.counters["rss_left_after_teardown_max_mb"] = worstLeft;
    state.counters["rss_left_after_trim_max_mb"] = worstLeftTrimmed;
}
BENCHMARK(BM_EducationTwoScreensMemory)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();

} // namespace
