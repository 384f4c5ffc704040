// The two latencies a person feels of a dictation, on the headless desktop over the orchestrator
// and the real road (recorder on the test microphone, session factory, executors, processed
// session manager with rows in SQLite, speech to text, accessibility writer into a GTK3 entry):
// from the stop request to the text in the entry (the voice-typing stand-in answering at once,
// or PocketSphinx on the device), and from startDictation to the published recording state and
// to the live recording (an instant recorder and the real one). Each stop iteration first
// records a spoken sentence (not timed).
#include "Dictation/Session/Orchestrator/tests/desktop_dictation_road.h"

#include "AudioRecordingKit/testing/desktop_recording.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"

#include "latencies.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

namespace {

using namespace vorela;
using namespace std::chrono_literals;
using orchestrator_testing::DesktopDictationRoad;
using orchestrator_testing::DesktopDictationRoadSetup;
using Case = DictationState::Case;

// How the timed stop is asked for.
enum class StopKind { stopButton, holdRelease, holdReleaseWithHandOff };

bool startRoad(DesktopDictationRoad& road, benchmark::State& state)
{
    const QString problem = road.start();
    if (!problem.isEmpty())
        state.SkipWithError(problem.toStdString().c_str());
    return problem.isEmpty();
}

bool recordSentence(DesktopDictationRoad& road, DictationActivationMode mode, std::string& why)
{
    DictationOrchestrator& orchestrator = road.orchestrator();
    orchestrator.startDictation(mode, DictationTrigger::hotkey, false, std::nullopt);
    if (!road.waitUntil([&] { return orchestrator.activeSession().has_value(); }, 20s)) {
        why = "the dictation never went live";
        return false;
    }
    const QString spoken = road.speak();
    why = spoken.toStdString();
    return spoken.isEmpty();
}

QCoro::Task<void> stopRequest(DictationOrchestrator& orchestrator, StopKind kind, QUuid id)
{
    switch (kind) {
    case StopKind::stopButton:
        return orchestrator.stopDictation(DictationStopMethod::stopButton, id);
    case StopKind::holdRelease:
        return orchestrator.releaseHoldSession(3.0, false, id);
    case StopKind::holdReleaseWithHandOff:
        break;
    }
    return orchestrator.releaseHoldSession(3.0, true, id);
}

void stopToTextInEntry(benchmark::State& state, StopKind kind, bool onDevice)
{
    DesktopDictationRoadSetup setup;
    setup.onDevice = onDevice;
    // About 3 s of speech, the sentence PocketSphinx is timed on.
    setup.spokenText = QStringLiteral("please send the report to the team before noon tomorrow");
    DesktopDictationRoad road(setup);
    if (!startRoad(road, state))
        return;
    DictationOrchestrator& orchestrator = road.orchestrator();
    const DictationActivationMode mode = kind == StopKind::stopButton ? DictationActivationMode::handsFree
                                                                      : DictationActivationMode::hold;
    bench::Latencies latencies;
    for (auto _ : state) {
        state.PauseTiming();
        std::string why;
        if (!recordSentence(road, mode, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        const QUuid id = orchestrator.activeSession()->id;
        const QString before = road.fieldText();
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        auto request = std::make_shared<QCoro::Task<void>>(stopRequest(orchestrator, kind, id));
        // The text is in the entry once the entry's text has grown past what it held.
        const bool landed = road.waitUntil([&] { return road.fieldText().size() > before.size(); }, 30s);
        latencies.add(bench::millisecondsOf(timer));

        state.PauseTiming();
        if (!landed) {
            state.SkipWithError("no text reached the entry");
            return;
        }
        if (!road.waitUntil([&] { return road.stateCase() == Case::idle && !orchestrator.activeSession(); }, 30s)) {
            state.SkipWithError("the session did not end");
            return;
        }
        // A person does not start the next dictation at once.
        road.waitUntil([] { return false; }, 300ms);
        state.ResumeTiming();
    }
    latencies.report(state, "");
}

void BM_StopDictationToTextInEntry(benchmark::State& state)
{
    stopToTextInEntry(state, StopKind::stopButton, false);
}
BENCHMARK(BM_StopDictationToTextInEntry)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_HoldReleaseToTextInEntry(benchmark::State& state)
{
    stopToTextInEntry(state, StopKind::holdRelease, false);
}
BENCHMARK(BM_HoldReleaseToTextInEntry)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_HoldReleaseWithHandOffToTextInEntry(benchmark::State& state)
{
    stopToTextInEntry(state, StopKind::holdReleaseWithHandOff, false);
}
BENCHMARK(BM_HoldReleaseWithHandOffToTextInEntry)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_StopDictationToTextInEntryOnDevice(benchmark::State& state)
{
    stopToTextInEntry(state, StopKind::stopButton, true);
}
BENCHMARK(BM_StopDictationToTextInEntryOnDevice)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// startDictation to the published recording state ("" counters) and to the launched session,
// recording live ("live_" counters); each start is cancelled and left to end before the next.
void startToRecording(benchmark::State& state, bool instantRecorder)
{
    DesktopDictationRoadSetup setup;
    if (instantRecorder) {
        setup.makeRecorder = [] {
            auto recorder = std::make_shared<record_testing::FeedingAudioRecorder>();
            recorder->current = AudioRecordingKit::AudioInputDevice{};
            return std::static_pointer_cast<AudioRecordingKit::AudioRecorder>(recorder);
        };
    }
    DesktopDictationRoad road(setup);
    if (!startRoad(road, state))
        return;
    AppDictationOrchestrator& app = road.orchestrator();
    DictationOrchestrator& orchestrator = app;
    // Empty when the start went live and its session ended again, otherwise the step that did not.
    auto startOnce = [&](bench::Latencies* published, bench::Latencies* live) -> std::string {
        QElapsedTimer timer;
        timer.start();
        orchestrator.startDictation(DictationActivationMode::handsFree, DictationTrigger::hotkey, false, std::nullopt);
        if (!road.waitUntil([&] { return road.stateCase() == Case::recording; }, 10s))
            return "the recording state was never published";
        if (published)
            published->add(bench::millisecondsOf(timer));
        if (!road.waitUntil([&] { return orchestrator.activeSession().has_value(); }, 10s))
            return "the dictation never went live";
        if (live)
            live->add(bench::millisecondsOf(timer));
        // Cancelled; once more when it waits in the undo window, which ends that at once.
        app.cancelDictation();
        const bool ended = road.waitUntil(
            [&] {
            if (road.stateCase() == Case::cancelled)
                app.cancelDictation();
            return road.stateCase() == Case::idle && !orchestrator.activeSession();
            },
            10s);
        if (!ended)
            return "the cancelled session did not end";
        road.waitUntil([] { return false; }, 300ms);
        return {};
    };
    // Warm: the detector loaded, the database made, the first recorder built.
    if (const std::string why = startOnce(nullptr, nullptr); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    bench::Latencies published;
    bench::Latencies live;
    for (auto _ : state) {
        if (const std::string why = startOnce(&published, &live); !why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
    published.report(state, "");
    live.report(state, "live_");
}

void BM_StartDictationToRecordingInstantRecorder(benchmark::State& state)
{
    startToRecording(state, true);
}
BENCHMARK(BM_StartDictationToRecordingInstantRecorder)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_StartDictationToRecordingRealRecorder(benchmark::State& state)
{
    startToRecording(state, false);
}
BENCHMARK(BM_StartDictationToRecordingRealRecorder)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace
