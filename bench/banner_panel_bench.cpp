// A banner's show() to its window's first frame: the queue, the presenter, the card built in the
// presenter's engine, the window shown and drawn. The engine is warm (the running application has
// drawn banners and the design kit before), so each iteration is one more banner. Dismissal to the
// next queued banner is in updates_bench.cpp.
#include "bench_support.h"

#include "AppUI/testing/panel_forms.h"
#include "Banners/Panels/banner_panel.h"

#include "Foundation/executor.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickWindow>
#include <QTimer>

namespace {

vorela::BannerContent content(int n)
{
    vorela::BannerContent c;
    c.badge = vorela::BannerContent::Badge{QStringLiteral("Voice"), QStringLiteral("waveform"), {}};
    c.title = QStringLiteral("The cloud voice took over");
    c.body = QStringLiteral("Your on-device voice failed (%1); playback goes on.").arg(n);
    c.primaryAction = vorela::BannerContent::Action{QStringLiteral("Settings"), QStringLiteral("settings"), [] {}};
    c.autoDismissAfter = 6;
    return c;
}

void BM_BannerShowToFirstFrame(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    auto presenter = std::make_shared<vorela::PanelBannerPresenter>(AppUI::testing::x11PanelForms());
    auto service = std::make_shared<vorela::BannerService>(presenter, nullptr);
    // Warm: one banner drawn before the measured ones.
    int n = 0;
    auto showOne = [&]() -> double {
        const QString id = QStringLiteral("bench.%1").arg(++n);
        QElapsedTimer timer;
        timer.start();
        service->show(content(n), id, vorela::BannerPlacement::topRightOfCursorScreen);
        vorela::BannerPanelWindow* window = presenter->panel(id);
        if (!window)
            return -1;
        QEventLoop loop;
        QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        presenter->dismiss(id, vorela::BannerDismissReason::closeButton);
        fdn::mainExecutor().runPending();
        return seconds;
    };
    showOne();
    for (auto _ : state) {
        const double seconds = showOne();
        if (seconds < 0) {
            state.SkipWithError("no banner window");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_BannerShowToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
