// The pill service's answer to the dictation state, on the main thread with the real pill panel
// (offscreen unless the desktop's display is there; scripts/bench runs it on the headless desktop).
//   decision: the visibility decision for every state and pill mode, per decision.
//   state_to_panel: a state event published by the orchestrator -> the service has set the panel's
//   state and tooltip and started its show or hide.
//   state_to_frame: the same event -> the first frame swapped after it.
#include "latencies.h"

#include "AppUI/testing/panel_forms.h"
#include "Dictation/Pill/dictation_pill_service.h"
#include "Dictation/Pill/testing/pill_service_doubles.h"
#include "Settings/dictation_user_settings.h"

#include "Platform/Pointer/fake_pointer_monitor.h"

#include "on_the_display.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using DictationFlow::DictationError;
using DictationFlow::DictationIdleContext;
using DictationFlow::DictationPillMode;
using DictationFlow::DictationState;

[[maybe_unused]] const bool onTheDisplay = bench::preferTheDisplay();

std::vector<DictationState> everyState()
{
    std::vector<DictationState> states{DictationState::recording(), DictationState::transcribing(),
                                       DictationState::inserting(), DictationState::cancelled()};
    for (auto context : {DictationIdleContext::clean(), DictationIdleContext::micDisconnected(),
                         DictationIdleContext::clipboardFallback(), DictationIdleContext::secureInputBlocked(),
                         DictationIdleContext::copyOffer(), DictationIdleContext::noSpeech()})
        states.push_back(DictationState::idle(context));
    for (auto error :
         {DictationError::permissionDenied, DictationError::noMicrophoneAvailable, DictationError::startFailed,
          DictationError::transcriptionFailed, DictationError::offlineModelNotAvailable,
          DictationError::speechRecognitionPermissionDenied, DictationError::noMicSignal,
          DictationError::networkUnavailable, DictationError::microphoneInterrupted})
        states.push_back(DictationState::idle(DictationIdleContext::error(error)));
    return states;
}

void BM_PillDecision(benchmark::State& state)
{
    const auto states = everyState();
    const DictationPillMode modes[] = {DictationPillMode::showAlways, DictationPillMode::showDuringDictation,
                                       DictationPillMode::dontShow};
    for (auto _ : state) {
        for (const auto& s : states) {
            for (auto mode : modes)
                benchmark::DoNotOptimize(vorela::DictationPillDecision::make(s, mode, std::nullopt));
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(states.size() * 3));
}
BENCHMARK(BM_PillDecision);

struct PillRig
{
    Platform::Pointer::FakePointerMonitor pointer;
    std::shared_ptr<vorela::testing::FakePillDictation> dictation =
        std::make_shared<vorela::testing::FakePillDictation>();
    std::shared_ptr<vorela::testing::FakePillDesktop> desktop = std::make_shared<vorela::testing::FakePillDesktop>();
    std::shared_ptr<vorela::DictationUserSettings> settings = std::make_shared<vorela::DictationUserSettings>();
    std::shared_ptr<vorela::DictationPillService> service;

    PillRig()
    {
        desktop->setScreens({vorela::PillScreen{nullptr, {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, 1}});
        desktop->pointer = {500, 500};
        settings->pillMode->set(DictationPillMode::showAlways);
        vorela::DictationPillServices services;
        services.dictation = dictation;
        services.dictationSettings = [this] { return settings; };
        services.desktop = desktop;
        services.system = std::make_shared<vorela::testing::RecordingPillActions>();
        services.makePillPanel = [this] {
            return std::make_unique<DictationFlow::DictationPillPanel>(pointer, AppUI::testing::x11PanelForms());
        };
        services.makeWarningPanel = [] {
            return std::make_unique<DictationFlow::DictationMicrophoneWarningPanel>(AppUI::testing::x11PanelForms());
        };
        service = vorela::DictationPillService::create(std::move(services));
        service->startObserving();
        bench::runUntil([this] { return service->isPanelVisible(); }, 2s);
        bench::runUntil([] { return false; }, 300ms);
    }
    ~PillRig() { service->stopObserving(); }
};

// Alternates recording and a clean idle: both keep the pill up in showAlways, so each event is a
// real change of the panel's state and its show is started (and skipped as already up).
void BM_StateEventToPanel(benchmark::State& state)
{
    PillRig rig;
    bench::Latencies latencies;
    bool recording = false;
    for (auto _ : state) {
        recording = !recording;
        const DictationState target = recording ? DictationState::recording() : DictationState::idle();
        const std::int64_t start = bench::steadyNowNs();
        rig.dictation->publish(target);
        if (!bench::runUntil([&] { return rig.service->panel().dictationState() == target; }, 2s)) {
            state.SkipWithError("the panel never took the state");
            return;
        }
        const double ms = double(bench::steadyNowNs() - start) / 1e6;
        latencies.add(ms);
        state.SetIterationTime(ms / 1e3);
        bench::runUntil([] { return false; }, 20ms);
    }
    latencies.report(state, "");
}
BENCHMARK(BM_StateEventToPanel)->Unit(benchmark::kMillisecond)->Iterations(200)->UseManualTime();

void BM_StateEventToFrame(benchmark::State& state)
{
    PillRig rig;
    QQuickWindow& window = rig.service->panel();
    std::atomic<long> syncs{0};
    std::atomic<std::int64_t> firstSwap{0};
    std::atomic<long> syncsAtMark{0};
    QObject::connect(
        &window, &QQuickWindow::beforeSynchronizing, &window, [&] { ++syncs; }, Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
        std::int64_t expected = 0;
        if (syncs.load() > syncsAtMark.load())
            firstSwap.compare_exchange_strong(expected, bench::steadyNowNs());
        },
        Qt::DirectConnection);
    bench::Latencies latencies;
    bool recording = false;
    for (auto _ : state) {
        recording = !recording;
        syncsAtMark = syncs.load();
        firstSwap = 0;
        const std::int64_t start = bench::steadyNowNs();
        rig.dictation->publish(recording ? DictationState::recording() : DictationState::idle());
        if (!bench::runUntil([&] { return firstSwap.load() != 0; }, 2s)) {
            state.SkipWithError("no frame after the state event");
            return;
        }
        const double ms = double(firstSwap.load() - start) / 1e6;
        latencies.add(ms);
        state.SetIterationTime(ms / 1e3);
        bench::runUntil([] { return false; }, 300ms);
    }
    latencies.report(state, "");
    state.SetLabel(QGuiApplication::platformName().toStdString());
}
BENCHMARK(BM_StateEventToFrame)->Unit(benchmark::kMillisecond)->Iterations(40)->UseManualTime();

} // namespace
