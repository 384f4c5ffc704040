// One word step of the highlight on the GTK3 target: advance() to the highlight's placement on
// the main thread, the word's bounds read (GetRangeExtents on a worker) included.
#include "OverlayHighlightKit/WordHighlightOverlay/word_highlight_overlay.h"
#include "OverlayHighlightKit/ax_bridge.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/accessibility_trust.h"
#include "desktop_targets.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <future>

namespace {

using namespace OverlayHighlightKit;

void wordStep(benchmark::State& state)
{
    std::string why;
    const auto address = bench::desktopBusAddress(why);
    if (!address) {
        state.SkipWithError(why.c_str());
        return;
    }
    Platform::Accessibility::testing::TextTarget target;
    if (!bench::startFocusedTarget(target, *address, bench::Toolkit::gtk,
                                   {QStringLiteral("--text"), QStringLiteral("one two three four five six seven eight"),
                                    QStringLiteral("--caret"), QStringLiteral("0"), QStringLiteral("--select-to"),
                                    QStringLiteral("39")},
                                   why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    AccessibilityKit::AccessibilityTrustState::shared().setGranted(true);
    AXBridgeEnvironment environment = AXBridgeEnvironment::system(AccessibilityKit::AXProcessAccess::shared(),
                                                                  [] { return true; });
    const qint64 pid = target.processId();
    environment.runningProcesses = [pid](const QString&) { return std::vector<qint32>{qint32(pid)}; };
    std::shared_ptr<AXBridge> bridge = std::async(std::launch::async, [&environment] {
                                           return AXBridge::make(std::make_shared<PreviewTarget>(), environment);
                                       }).get();
    const std::vector<WordInfo> words = bridge
        ? std::async(std::launch::async, [&bridge] { return bridge->extractWords(); }).get()
        : std::vector<WordInfo>{};
    if (words.size() != 8) {
        state.SkipWithError("the target's selection was not located");
        return;
    }
    WordHighlightOverlayDependencies deps;
    WordHighlightOverlay overlay(bridge, deps);
    overlay.setWords(words);
    overlay.show();
    int applied = 0;
    QObject::connect(&overlay, &WordHighlightOverlay::layoutApplied, [&applied] { ++applied; });
    for (auto _ : state) {
        applied = 0;
        QElapsedTimer clock;
        clock.start();
        overlay.advance();
        while (applied == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    overlay.hide();
}
BENCHMARK(wordStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace
