// The welcome film's paint: every frame of the lead-in and the first loop at 30 frames a second
// (about a thousand), drawn into a picture of the view at scale 1 and 2, the resolved-text cache
// warm as it is on screen. Counters: per-frame p50/p95/max in ms, over all frames and over the
// dictation pass alone.
#include "OnboardingFlow/Views/welcome_value_animation_timeline.h"
#include "OnboardingFlow/Views/welcome_value_animation_view.h"

#include "latencies.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

namespace Timeline = OnboardingFlow::WelcomeValueAnimationTimeline;

void paintLoop(benchmark::State& state)
{
    const int scale = static_cast<int>(state.range(0));
    const QSizeF size(Timeline::canvasWidth, Timeline::canvasHeight);
    QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    OnboardingFlow::WelcomeTextCache cache;
    const int frames = static_cast<int>(Timeline::layout().loopDuration * 30);
    bench::Latencies latencies;
    bench::Latencies dictation; // the busiest pass: words along the path, fillers struck through
    for (auto _ : state) {
        for (int frame = 0; frame < frames; ++frame) {
            image.fill(Qt::transparent);
            QElapsedTimer timer;
            timer.start();
            QPainter painter(&image);
            painter.scale(scale, scale);
            OnboardingFlow::paintWelcomeFrame(painter, size, frame / 30.0, cache);
            painter.end();
            const double ms = bench::millisecondsOf(timer);
            latencies.add(ms);
            const double t = Timeline::timelineTime(frame / 30.0);
            if (t >= 3.35 && t <= 18.35)
                dictation.add(ms);
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    latencies.report(state, "frame_");
    dictation.report(state, "dictation_");
    state.counters["frames"] = static_cast<double>(latencies.size());
}
BENCHMARK(paintLoop)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
