// Timed tool: an onboarding screen transition, from the screen's finish action to the first
// swapped frame of the next screen, the checkpoint stored in the user defaults on the way (intro
// to cross-applications, a checkpoint). Run on the headless desktop:
//   scripts/headless-desktop build/ci/src/OnboardingFlow/onboarding_transition_bench [runs]
#include "flow_window.h"

#include "OnboardingFlow/Screens/intro_step.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace OnboardingFlow;
using bench::percentile;
using bench::pumpUntil;

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::useHome(home);
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 50;

    bench::FlowWindow flow(QSize(1100, 720));
    auto& coordinator = flow.coordinator;
    auto& window = flow.window;
    flow.show();
    flow.walkToIntro({QStringLiteral("dictate")});

    std::atomic<bool> swapped = false;
    std::atomic<qint64> swappedAt = 0;
    QElapsedTimer timer;
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
        if (!swapped.exchange(true))
            swappedAt = timer.nsecsElapsed();
        },
        Qt::DirectConnection);

    std::vector<double> forward;
    for (int run = 0; run < runs + 3; ++run) {
        auto* intro = flow.current<OnboardingIntroNodeViewModel>();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        bool entered = false;
        const auto watch = QObject::connect(&coordinator, &OnboardingFlowCoordinator::currentScreenChanged, [&] {
            // The next screen's page is made in this change; its first frame ends the run.
            swapped = false;
            entered = true;
        });
        timer.start();
        intro->next();
        pumpUntil([&] { return entered && swapped; });
        QObject::disconnect(watch);
        if (run >= 3)
            forward.push_back(swappedAt / 1e6);
        pumpUntil([&] { return !coordinator.isAdvancing(); });
        coordinator.goBack();
        pumpUntil([&] { return coordinator.currentNodeID() == u"intro"; });
    }
    std::printf("screen transition (finish -> next screen's first frame, checkpoint stored), %d runs: "
                "median %.1f ms, p95 %.1f ms\n",
                runs, percentile(forward, 0.5), percentile(forward, 0.95));
    return 0;
}
