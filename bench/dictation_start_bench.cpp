// A dictation start down the whole road, on the headless desktop's test microphone: startRequested
// to "startup.recordingLive" through the core loop, the executors, the launcher, the session
// factory (real recording session, detector and SQLite database) and the start of recording on
// the prepared real recorder; sound effects off, the user's settings loaded, speech to text and
// the session manager as doubles. Every start-up trace step is reported as a counter (spans by
// their duration, marks by their offset). The first dictation after launch runs in a fresh
// process of this program each time, so the detector's first load and the first recorder are in it.
#include "Dictation/Session/Executors/testing/dictation_road.h"

#include "AudioRecordingKit/testing/desktop_recording.h"
#include "DictationSession/dictation_startup_trace.h"

#include "Foundation/paths.h"

#include "latencies.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

namespace {

using namespace vorela;
using namespace vorela::dictation_testing;
using E = SessionEvent;

constexpr const char* childVariable = "VORELA_BENCH_FIRST_DICTATION_CHILD";

DictationRoadSetup desktopSetup()
{
    DictationRoadSetup setup;
    setup.makeRecorder = desktopRecorders();
    setup.soundEffects = false;
    return setup;
}

// The durations of every span and the offsets of every mark of the traces of a run.
class TraceSteps
{
public:
    void add(const DictationStartupTrace& trace)
    {
        for (const auto& entry : trace.entries()) {
            if (entry.label == trace.origin())
                continue;
            const std::string name = (entry.duration ? "span." : "at.") + entry.label.toStdString();
            m_steps[name].add((entry.duration ? *entry.duration : entry.offset) * 1000.0);
        }
    }
    void add(const std::string& name, double ms) { m_steps[name].add(ms); }
    void report(benchmark::State& state) const
    {
        for (const auto& [name, latencies] : m_steps)
            state.counters[name + "_p50_ms"] = latencies.percentile(0.5);
    }
    // One "step <name> <ms>" line per sample, for a parent process to read.
    void print() const
    {
        for (const auto& [name, latencies] : m_steps)
            std::printf("step %s %.3f\n", name.c_str(), latencies.percentile(0.5));
    }

private:
    std::map<std::string, bench::Latencies> m_steps;
};

bool reachedRecordingLive(const DictationStartupTrace& trace)
{
    for (const auto& entry : trace.entries()) {
        if (entry.label == QStringLiteral("startup.recordingLive"))
            return true;
    }
    return false;
}

// One start to live recording: the milliseconds it took, or a negative value when it never got
// there. The session is then stopped and torn down, and its clean-up awaited, untimed.
double dictateOnce(DictationRoad& road, TraceSteps& steps)
{
    QElapsedTimer timer;
    timer.start();
    auto trace = road.startWithTrace(DictationActivationMode::handsFree, DictationTrigger::hotkey);
    const bool live = bench::runUntil([&] { return reachedRecordingLive(*trace); }, std::chrono::seconds(10));
    const double ms = bench::millisecondsOf(timer);
    if (live)
        steps.add(*trace);
    if (const auto id = road.phase().sessionID())
        road.request(E::StopRequested{*id, DictationStopMethod::stopButton, 1.0});
    bench::runUntil([&] { return road.phase().as<SessionPhase::Idle>() && road.leftovers().isEmpty(); },
                    std::chrono::seconds(10));
    return live ? ms : -1;
}

void BM_DictationStartToRecordingLive(benchmark::State& state)
{
    if (!AudioRecordingKit::testing::testMicrophoneIsTheDefaultSource()) {
        state.SkipWithError("needs the test microphone of scripts/headless-desktop");
        return;
    }
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride folders(root.path());
    DictationRoad road(desktopSetup());
    road.managedRecorder()->warmUp();
    // Warm: the detector loaded, the database made, the first recorder built.
    TraceSteps untimed;
    if (dictateOnce(road, untimed) < 0) {
        state.SkipWithError("the first dictation never went live");
        return;
    }
    bench::Latencies latencies;
    TraceSteps steps;
    for (auto _ : state) {
        const double ms = dictateOnce(road, steps);
        if (ms < 0) {
            state.SkipWithError("a dictation never went live");
            return;
        }
        latencies.add(ms);
        // A person does not start the next dictation at once.
        bench::runUntil([] { return false; }, std::chrono::milliseconds(200));
    }
    latencies.report(state, "");
    steps.report(state);
}
BENCHMARK(BM_DictationStartToRecordingLive)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();

// The first dictation of a fresh process: this program again, with only the child below.
void BM_FirstDictationAfterLaunch(benchmark::State& state)
{
    if (!AudioRecordingKit::testing::testMicrophoneIsTheDefaultSource()) {
        state.SkipWithError("needs the test microphone of scripts/headless-desktop");
        return;
    }
    bench::Latencies latencies;
    TraceSteps steps;
    for (auto _ : state) {
        QProcess child;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--benchmark_filter=BM_FirstDictationChild")});
        if (!child.waitForFinished(60000) || child.exitCode() != 0) {
            state.SkipWithError("the child failed");
            return;
        }
        const QByteArray output = child.readAllStandardOutput();
        const auto at = output.indexOf("first_dictation_ms=");
        if (at < 0) {
            state.SkipWithError("the child's dictation never went live");
            return;
        }
        latencies.add(output.mid(at + 19).split('\n').value(0).toDouble());
        for (const QByteArray& line : output.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 3 && words[0] == "step")
                steps.add(words[1].toStdString(), words[2].toDouble());
        }
    }
    latencies.report(state, "");
    steps.report(state);
}
BENCHMARK(BM_FirstDictationAfterLaunch)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

// Registered only in the child: a fresh road, one dictation as soon as the recorder is ready,
// as the program's first press after launch meets it.
void BM_FirstDictationChild(benchmark::State& state)
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride folders(root.path());
    DictationRoad road(desktopSetup());
    road.managedRecorder()->warmUp();
    TraceSteps steps;
    double ms = -1;
    for (auto _ : state)
        ms = dictateOnce(road, steps);
    if (ms >= 0) {
        std::printf("first_dictation_ms=%.3f\n", ms);
        steps.print();
    }
}
const bool childRegistered = [] {
    if (qEnvironmentVariableIsSet(childVariable))
        benchmark::RegisterBenchmark("BM_FirstDictationChild", BM_FirstDictationChild)->Iterations(1);
    return true;
}();

} // namespace
