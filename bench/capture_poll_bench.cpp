// The edit-capture engine watching one field of a GTK3 application on the desktop's
// accessibility bus at its 500 ms cadence: our process's CPU while one field is watched, against
// the same process idle, and the time of each watch tick (the field's value read over the bus,
// normalized, and the region found between the bookends).
// Needs a desktop with an accessibility bus (scripts/headless-desktop); skipped without one.
//
// One iteration is an idle interval, then an interval with one armed session that sees no edit.
// CPU is the process's (every thread) from CLOCK_PROCESS_CPUTIME_ID over the wall interval, in
// percent of one core; the field's share is the armed figure less the idle one. Tick figures are
// percentiles of the armed interval's ticks (nearest rank); the reported time is their median.
// switches_per_tick: the process's context switches per tick beyond its idle rate.
#include "AccessibilityKit/ax_element_core.h"
#include "Foundation/clock.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "desktop_targets.h"
#include "latencies.h"
#include "oracle_core/capture_poll.h"
#include "oracle_core/capture_text.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace AX = AccessibilityKit;
namespace Bus = Platform::Accessibility;
namespace Engine = oracle_core::detail;
using bench::desktopBusAddress;
using bench::enableDesktopAccessibility;
using bench::Latencies;
using bench::runUntil;

constexpr std::chrono::seconds idleInterval{10};
// 120 ticks, inside the longest observation window (120 s).
constexpr std::chrono::seconds watchedInterval{60};

// Context switches of every thread of this process, voluntary and not: each hand-over of a read
// between threads costs one.
double contextSwitchesOfThisProcess()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_nvcsw + usage.ru_nivcsw);
}

double cpuSecondsOfThisProcess()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// User and system time of another process from /proc; nothing once it is gone.
std::optional<double> cpuSecondsOf(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // The command name may hold spaces: the fields counted here start after its ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // Fields 3 to 13, then utime (14) and stime (15).
    for (int i = 3; i <= 13 && fields >> field; ++i) {
    }
    if (!(fields >> utime >> stime))
        return std::nullopt;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The real ticks, each watch timed on the poll thread.
class TimedTicks final : public Engine::PollTicks
{
public:
    explicit TimedTicks(std::shared_ptr<Engine::PollTicks> ticks) : m_ticks(std::move(ticks)) {}

    Engine::ConvergeOutcome converge(const Engine::PollContext& context) override { return m_ticks->converge(context); }
    Engine::TickObservation watch(const Engine::WatchedSource& source) override
    {
        const auto start = std::chrono::steady_clock::now();
        Engine::TickObservation seen = m_ticks->watch(source);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::lock_guard lock(m_mutex);
        m_times.push_back(ms);
        if (seen.kind != Engine::TickObservation::Kind::region)
            ++m_otherTicks;
        return seen;
    }

    struct Taken
    {
        std::vector<double> times;
        int otherTicks = 0;
    };
    // The ticks since the last call.
    Taken take()
    {
        std::lock_guard lock(m_mutex);
        Taken taken{std::move(m_times), m_otherTicks};
        m_times.clear();
        m_otherTicks = 0;
        return taken;
    }

private:
    std::shared_ptr<Engine::PollTicks> m_ticks;
    std::mutex m_mutex;
    std::vector<double> m_times;
    int m_otherTicks = 0;
};

class RowSink final : public oracle_core::CaptureSink
{
public:
    bool onRow(const oracle_core::CaptureRow& row) override
    {
        std::lock_guard lock(m_mutex);
        m_row = row;
        return true;
    }
    void onEditPair(const std::string&, const std::string&, const std::optional<std::string>&) override {}
    void onLiveEdit(const std::string&) override
    {
        std::lock_guard lock(m_mutex);
        m_watching = true;
    }
    std::optional<oracle_core::CaptureRow> row() const
    {
        std::lock_guard lock(m_mutex);
        return m_row;
    }
    bool watching() const
    {
        std::lock_guard lock(m_mutex);
        return m_watching;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<oracle_core::CaptureRow> m_row;
    bool m_watching = false;
};

// The accessibility bus with the element core the engine reads through, and the target a run
// starts; everything is torn down with the run.
class Desktop : public bench::DesktopTargets
{
public:
    explicit Desktop(QString address) : DesktopTargets(std::move(address)) {}
    using DesktopTargets::startProgram;

    Bus::AtspiAccessibilityBus bus;
    AX::AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AX::AXElementCore core{bus, lanes, [] { return true; }, oracle_core::ElementAccess::messagingTimeout, 0.25F};
};

// Prose of exactly `bytes` bytes (ASCII, so bytes are characters).
std::string fieldText(std::size_t bytes)
{
    static const std::string sentence = "The committee will meet again on Thursday to review the draft, "
                                        "and every member is asked to send comments before noon. ";
    std::string text;
    while (text.size() < bytes)
        text += sentence;
    text.resize(bytes);
    return text;
}

// The dictation as it sits in the middle of the field.
oracle_core::CaptureArmWitness witnessIn(const std::string& text, std::int32_t pid)
{
    const std::size_t insertedAt = text.size() / 2;
    oracle_core::CaptureArmWitness witness;
    witness.prefix = text.substr(0, insertedAt);
    witness.inserted = text.substr(insertedAt, 60);
    witness.suffix = text.substr(insertedAt + witness.inserted.size());
    witness.expectedPid = pid;
    return witness;
}

// A one-line entry holds at most 64 Ki characters: larger texts sit in a multi-line text view.
enum class Widget { entry, textView };

struct Field
{
    Widget widget;
    std::size_t bytes;
};

// Starts the target holding `text` and focused; false, with the reason in `why`, when it fails.
bool startField(Desktop& desktop, Widget widget, const std::string& text, QTemporaryDir& folder, std::string& why)
{
    const QString value = QString::fromStdString(text);
    if (widget == Widget::entry)
        return desktop.startProgram(QStringLiteral(VORELA_GTK_TEXT_TARGET), {QStringLiteral("--text"), value}, why)
            .has_value();
    QFile file(folder.filePath(QStringLiteral("field.txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write(value.toUtf8()) < 0) {
        why = "the field's text could not be written";
        return false;
    }
    file.close();
    return desktop
        .startProgram(
            QStringLiteral(VORELA_GTK_TEXT_VIEW_TARGET),
            {QStringLiteral("--title"), QStringLiteral("Watched field"), QStringLiteral("--file"), file.fileName()},
            why)
        .has_value();
}

// CPU of this process and of `target` in percent of one core while the main thread turns its
// events for `interval`.
struct CpuShare
{
    double ours = 0;
    double target = 0;
    double contextSwitches = 0;
};
CpuShare cpuOver(std::chrono::seconds interval, qint64 target)
{
    const double switchesBefore = contextSwitchesOfThisProcess();
    const double oursBefore = cpuSecondsOfThisProcess();
    const std::optional<double> targetBefore = cpuSecondsOf(target);
    const auto start = std::chrono::steady_clock::now();
    runUntil([] { return false; }, interval);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::optional<double> targetAfter = cpuSecondsOf(target);
    CpuShare share;
    share.ours = 100.0 * (cpuSecondsOfThisProcess() - oursBefore) / wall;
    share.contextSwitches = contextSwitchesOfThisProcess() - switchesBefore;
    if (targetBefore && targetAfter)
        share.target = 100.0 * (*targetAfter - *targetBefore) / wall;
    return share;
}

void BM_WatchedField(benchmark::State& state, Field field)
{
    std::string why;
    const std::optional<QString> address = desktopBusAddress(why);
    std::unique_ptr<Desktop> desktop = address ? std::make_unique<Desktop>(*address) : nullptr;
    if (!desktop || !enableDesktopAccessibility(desktop->bus, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::string text = fieldText(field.bytes);
    QTemporaryDir folder;
    if (!startField(*desktop, field.widget, text, folder, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const qint64 pid = desktop->lastTarget().processId();

    // The target stands as the frontmost application, as it is for the user.
    auto access = std::make_shared<oracle_core::ElementAccess>(
        desktop->core,
        [pid] {
        return oracle_core::FrontmostApplication{std::string("target"), std::int32_t(pid), std::nullopt};
        },
        [] { return true; });
    auto ticks = std::make_shared<TimedTicks>(
        std::make_shared<Engine::ElementPollTicks>(access, std::int32_t(::getpid())));
    const Engine::PollStarter starter = Engine::pollThreadStarter(ticks);

    const oracle_core::CaptureArmWitness witness = witnessIn(text, std::int32_t(pid));

    CpuShare idle;
    CpuShare watched;
    Latencies tickTimes;
    for (auto _ : state) {
        idle = cpuOver(idleInterval, pid);

        auto sink = std::make_shared<RowSink>();
        oracle_core::CaptureHeader header;
        header.captureId = "bench";
        const std::shared_ptr<oracle_core::CaptureHandle> handle = Engine::armSession(
            header, witness, 120'000, {}, sink, starter, std::int32_t(::getpid()));
        if (!handle || !runUntil([&] { return sink->watching() || sink->row(); }, 5s) || sink->row()) {
            state.SkipWithError("the session did not arm on the field");
            return;
        }
        ticks->take(); // the converge's own ticks are not the watch's cost

        watched = cpuOver(watchedInterval, pid);
        const TimedTicks::Taken taken = ticks->take();

        oracle_core::captureFinalize(handle, oracle_core::FinalizeTrigger::manual);
        if (!runUntil([&] { return sink->row().has_value(); }, 5s)) {
            state.SkipWithError("the session did not end on the finalize");
            return;
        }
        const oracle_core::CaptureOutcome outcome = sink->row()->outcome;
        if (taken.otherTicks > 0 || outcome.lifecycleState != oracle_core::LifecycleState::completedClean) {
            state.SkipWithError("the session stopped watching the region before its finalize");
            return;
        }
        if (taken.times.empty()) {
            state.SkipWithError("no tick in the watched interval");
            return;
        }
        for (const double ms : taken.times)
            tickTimes.add(ms);
        state.counters["ticks"] = double(taken.times.size());
        state.counters["switches_per_tick"] = (watched.contextSwitches
                                               - idle.contextSwitches * double(watchedInterval / idleInterval))
            / double(taken.times.size());
        state.SetIterationTime(tickTimes.percentile(0.50) / 1e3);
    }
    state.counters["cadence_ms"] = double(Engine::PollTiming{}.cadence.count());
    state.counters["field_bytes"] = double(field.bytes);
    state.counters["cpu_pct"] = watched.ours;
    state.counters["idle_cpu_pct"] = idle.ours;
    state.counters["field_cpu_pct"] = watched.ours - idle.ours;
    state.counters["target_cpu_pct"] = watched.target;
    tickTimes.report(state, "tick_");
}

BENCHMARK_CAPTURE(BM_WatchedField, entry_1KB, Field{Widget::entry, 1024})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WatchedField, text_view_1KB, Field{Widget::textView, 1024})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WatchedField, text_view_100KB, Field{Widget::textView, 100 * 1024})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The tick's own text work on a value read: the size cap and the region between the bookends,
// without the bus.
void BM_TickTextWork(benchmark::State& state)
{
    const std::string text = fieldText(std::size_t(state.range(0)));
    const oracle_core::CaptureArmWitness witness = witnessIn(text, 1);
    for (auto _ : state) {
        const bool fits = oracle_core::fitsCaptureCap(text);
        std::optional<std::string> region = oracle_core::locateBetweenBookends(text, witness.prefix, witness.suffix);
        if (!fits || region != witness.inserted) {
            state.SkipWithError("the value did not give the inserted region back");
            return;
        }
        benchmark::DoNotOptimize(region);
    }
}
BENCHMARK(BM_TickTextWork)->Arg(1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);

} // namespace
