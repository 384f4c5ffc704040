// Timed tool: the speed picker's plus and minus held down on the real clock, in a window of its
// view. Each repeat's change of speed to the next swapped frame, and the sample request's delay
// after the last change (the release). Run on the headless desktop:
//   scripts/headless-desktop build/ci/src/OnboardingFlow/onboarding_speed_hold_bench [holds]
#include "OnboardingFlow/Screens/speed_picker_step.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"
#include "OnboardingFlow/testing/scripted_voice_services.h"

#include "Foundation/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;

namespace {

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void pumpFor(qint64 ms, const std::function<bool()>& done = {})
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms && !(done && done()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

double msBetween(fdn::UptimeInstant from, fdn::UptimeInstant to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int holds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;

    auto speeds = std::make_shared<ScriptedSpeedService>();
    speeds->stored = 0.5f;
    auto voices = std::make_shared<ScriptedVoiceService>();
    OnboardingVoice ava;
    ava.id = QStringLiteral("ava");
    voices->recommended = {ava};
    auto preview = std::make_shared<RecordingVoicePreviewService>();
    OnboardingSpeedPickerNodeViewModel model(
        [](NodeFinishResult) {},
        {std::make_shared<RecordingAnalyticsService>(), QStringLiteral("speed"), QStringLiteral("speed_picker"), {}},
        speeds, preview, voices, QStringLiteral("ava"));
    QQmlEngine::setObjectOwnership(&model, QQmlEngine::CppOwnership);
    model.setPrintLine([](const QString&) {});

    QQmlEngine engine;
    QQuickWindow window;
    window.resize(800, 640);
    QQmlComponent component(
        &engine,
        QUrl(QStringLiteral("qrc:/qt-project.org/imports/Vorela/OnboardingFlow/OnboardingSpeedPickerNodeView.qml")));
    if (component.status() != QQmlComponent::Ready) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 2;
    }
    auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue(static_cast<QObject*>(&model))}}));
    root->setParent(&window);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(800, 640));
    window.show();
    pumpFor(1000);
    // The view alone hands over no voice: shown again with one.
    model.appear(QStringLiteral("ava"));
    pumpFor(500);

    // The change is stamped on the main thread, the frame on the render thread.
    std::atomic<qint64> changedAt = -1;
    std::vector<double> frames;
    fdn::UptimeInstant lastChange;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&model, &OnboardingSpeedPickerNodeViewModel::speedChanged, &model, [&] {
        changedAt = clock.nsecsElapsed();
        lastChange = fdn::SystemClock::instance().uptimeNow();
    });
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
        const qint64 at = changedAt.exchange(-1);
        if (at >= 0)
            frames.push_back(static_cast<double>(clock.nsecsElapsed() - at) / 1e6);
        },
        Qt::DirectConnection);

    std::vector<double> delays;
    std::size_t stepsSeen = 0;
    for (int hold = 0; hold < holds; ++hold) {
        // Up from 0.5, then down again: every repeat changes the speed.
        const bool up = hold % 2 == 0;
        const std::size_t playsBefore = preview->plays.size();
        model.startHold(up);
        pumpFor(1350);
        model.stopHold();
        pumpFor(2000, [&] { return preview->plays.size() > playsBefore; });
        if (preview->plays.size() == playsBefore) {
            std::fprintf(stderr, "no sample after hold %d\n", hold);
            return 3;
        }
        delays.push_back(msBetween(lastChange, preview->plays.back().at));
        stepsSeen = frames.size();
        pumpFor(200);
    }
    if (frames.empty()) {
        std::fprintf(stderr, "no frame followed a change\n");
        return 4;
    }
    double worstDelay = 0;
    for (double delay : delays)
        worstDelay = std::max(worstDelay, std::abs(delay - 300.0));
    std::printf("holds %d, repeats framed %zu\n", holds, stepsSeen);
    std::printf("repeat -> swapped frame: median %.2f ms, p95 %.2f ms, max %.2f ms\n", percentile(frames, 0.5),
                percentile(frames, 0.95), percentile(frames, 1.0));
    std::printf("last change -> sample request: median %.1f ms, min %.1f, max %.1f, worst |delay - 300| %.1f ms\n",
                percentile(delays, 0.5), percentile(delays, 0.0), percentile(delays, 1.0), worstDelay);
    return 0;
}
