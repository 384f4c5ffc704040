// A reading's floating panels, as the player window manager builds them once its audio plays: the
// mini player and the subtitles made, placed and shown, to the player's first frame; then closed
// for good, as a finished reading lets them go. Built in an engine of their own each (how every
// reading built them before) or in the one engine all the process's panels share, warm from the
// readings before (`/shared_engine:1`). On the X display, drawn with OpenGL unless
// QT_QUICK_BACKEND=software (the program's choice on a software rasteriser).
#include "bench_support.h"
#include "on_the_display.h"

#include "ReadAloud/Panels/tests/shown_player.h"

#include "Foundation/executor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

[[maybe_unused]] const bool onTheDisplay = bench::preferTheDisplay();

using vorela::readaloud::MiniPlayerAudioState;

void BM_ReadingPanelsToFirstFrame(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    vorela::readaloud::testing::ShownPlayer shown(state.range(0) == 1);
    // One reading's panels; the seconds to the player's first frame, or -1.
    const auto oneReading = [&]() -> double {
        QElapsedTimer timer;
        timer.start();
        shown.audio.setState(MiniPlayerAudioState::playing);
        vorela::readaloud::FloatingPlayerPanel* player = shown.manager.panel();
        if (!player || !shown.manager.subtitlesPanel())
            return -1;
        QEventLoop loop;
        QObject::connect(player, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, [&] { loop.exit(1); });
        const bool drawn = loop.exec() == 0;
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        shown.audio.setState(MiniPlayerAudioState::idle);
        shown.center.post(vorela::readaloud::playerShouldDismissNotification);
        // The windows' deletes run.
        fdn::mainExecutor().runPending();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return drawn ? seconds : -1;
    };
    // Warm: the design kit and the first panels, as the running application has them.
    oneReading();
    for (auto _ : state) {
        const double seconds = oneReading();
        if (seconds < 0) {
            state.SkipWithError("no player drawn");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_ReadingPanelsToFirstFrame)
    ->ArgName("shared_engine")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace
