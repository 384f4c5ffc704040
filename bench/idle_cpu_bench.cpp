// The real executable idle on the headless desktop (openbox, no dock), signed in at the identity
// stand-in with onboarding finished and the flag service reachable (grammar polish on), so the
// dictation pill shows as it does by default; its main window closed, as a user leaves it: once it
// is ready and has settled, the CPU time it uses over a minute (utime + stime of /proc/<pid>/stat,
// every thread) and how often its threads wake (voluntary context switches of every thread).
// Idle means no periodic work: the goal is at most 0.05 s of CPU per 60 s. A second row leaves a
// selection standing in a GTK3 text view in front and counts that application's wake-ups too; a
// third leaves the main window open, in sight or covered by another window. Each row signs its
// own user in, in folders of its own. Run inside `scripts/headless-desktop --own-network` (the flag service's port is
// the configuration's); VORELA_E2E_EXECUTABLE names another build's program to measure.
#include "drawing_path.h"
#include "flag_service.h"
#include "process_status.h"
#include "signed_in_desktop.h"

#include "Platform/Accessibility/tests/atspi_test_client.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

// Last: Xlib's macros would break the Qt headers.
#include "x11_windows.h"

namespace {

using namespace std::chrono_literals;
using namespace vorela::e2e;

constexpr auto settleTime = 10s;
constexpr auto idleTime = 60s;

// Voluntary context switches of each of the process's threads, by thread id: each is a thread
// going to sleep after it woke, so a periodic timer shows as a steady count.
std::map<QString, qint64> wakeUpsOf(qint64 pid)
{
    std::map<QString, qint64> counts;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks + u'/' + task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                counts[task] = line.mid(24).trimmed().toLongLong();
        }
    }
    return counts;
}

struct WakeUps
{
    qint64 count = 0;
    int threadsEnded = 0;
};

// A thread that ends takes its count with it (idle pools do end theirs), so the counts are taken
// thread by thread: what an ended thread did after `before` is not seen, and is reported as such.
WakeUps wakeUpsBetween(const std::map<QString, qint64>& before, const std::map<QString, qint64>& after)
{
    WakeUps result;
    for (const auto& [thread, count] : after) {
        const auto earlier = before.find(thread);
        result.count += count - (earlier == before.end() ? 0 : earlier->second);
    }
    for (const auto& entry : before)
        result.threadsEnded += after.count(entry.first) == 0 ? 1 : 0;
    return result;
}

// Every thread that woke between the two counts, busiest first, by name and id, to standard error:
// where the wake-ups go (a pool's threads share one name).
void printBusiestThreads(qint64 pid, const std::map<QString, qint64>& before, const std::map<QString, qint64>& after)
{
    std::vector<std::pair<qint64, QString>> counts;
    for (const auto& [thread, count] : after) {
        const auto earlier = before.find(thread);
        QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(thread));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : thread;
        counts.emplace_back(count - (earlier == before.end() ? 0 : earlier->second), name + u' ' + thread);
    }
    std::sort(counts.rbegin(), counts.rend());
    for (const auto& [count, thread] : counts) {
        if (count > 0)
            std::fprintf(stderr, "wake-ups %s: %lld\n", qPrintable(thread), static_cast<long long>(count));
    }
}

// The executable on the desktop as `user`, signed in with polish on (`flags`), drawing on
// `drawingPath` (`bench::onDrawingPath`) and ready, its main window shown at the start and,
// unless `keepWindow`, closed as a user closes it; false with the benchmark skipped when it could
// not be.
bool startOnTheDesktop(benchmark::State& state, const bench::ReachableFlagService& flags, const SignedInUser& user,
                       Desktop& desktop, Application& vorela, bool keepWindow = false, int64_t drawingPath = -1)
{
    if (!flags.reachable()) {
        state.SkipWithError("the flag service's port is taken: run inside scripts/headless-desktop --own-network");
        return false;
    }
    if (!startAccessibleDesktop(user, desktop).operator bool()) {
        state.SkipWithError("needs scripts/headless-desktop");
        return false;
    }
    if (!vorela.start(bench::onDrawingPath(applicationEnvironment(user), drawingPath)) || !vorela.waitUntilReady()) {
        std::fprintf(stderr, "%s\n", vorela.output().right(1500).constData());
        state.SkipWithError("the executable did not get ready");
        return false;
    }
    // The main window comes up over the desktop at the start; the user closes it, or leaves it.
    if (!fdn::testing::eventually(bench::mainWindowShown, 20s)) {
        state.SkipWithError("the main window did not show");
        return false;
    }
    if (!keepWindow
        && (!bench::closeMainWindow() || !fdn::testing::eventually([] { return !bench::mainWindowShown(); }, 10s))) {
        state.SkipWithError("the main window did not close");
        return false;
    }
    return true;
}

// Whether the program showed the announcement a new user meets on Home: it notes that in the
// user's settings as the card shows.
bool announcementShown()
{
    QDirIterator files(qEnvironmentVariable("XDG_CONFIG_HOME"), {QStringLiteral("*.json")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile settings(files.next());
        if (settings.open(QIODevice::ReadOnly) && settings.readAll().contains("\"didSeeGrammarPolishAnnouncement\""))
            return true;
    }
    return false;
}

// Once settled, the program's CPU time and wake-ups over a minute as the row's figures; with a
// `neighbour` (another program's pid), its wake-ups over the same minute too.
void measureIdleMinute(benchmark::State& state, const Application& vorela, std::optional<qint64> neighbour = {})
{
    for (auto _ : state) {
        settle(settleTime);
        const std::optional<double> before = processCpuSeconds(vorela.processId());
        const std::map<QString, qint64> wakeUpsBefore = wakeUpsOf(vorela.processId());
        const std::map<QString, qint64> neighbourBefore = neighbour ? wakeUpsOf(*neighbour)
                                                                    : std::map<QString, qint64>{};
        settle(idleTime);
        const std::optional<double> after = processCpuSeconds(vorela.processId());
        const std::map<QString, qint64> wakeUpsAfter = wakeUpsOf(vorela.processId());
        const WakeUps wakeUps = wakeUpsBetween(wakeUpsBefore, wakeUpsAfter);
        if (qEnvironmentVariableIsSet("VORELA_BENCH_THREAD_NAMES"))
            printBusiestThreads(vorela.processId(), wakeUpsBefore, wakeUpsAfter);
        if (!before || !after) {
            state.SkipWithError("the executable ended");
            break;
        }
        state.SetIterationTime(*after - *before);
        state.counters["cpu_s_per_60s"] = *after - *before;
        state.counters["wake_ups_per_s"] = double(wakeUps.count) / double(idleTime.count());
        state.counters["threads_ended"] = wakeUps.threadsEnded;
        state.counters["pid"] = double(vorela.processId());
        if (neighbour)
            state.counters["front_app_wake_ups_per_60s"] = double(
                wakeUpsBetween(neighbourBefore, wakeUpsOf(*neighbour)).count);
    }
}

void BM_IdleCpuOverAMinute(benchmark::State& state)
{
    const bench::RowUser user;
    const bench::ReachableFlagService flags;
    Desktop desktop;
    Application vorela;
    if (!startOnTheDesktop(state, flags, user.user(), desktop, vorela))
        return;
    measureIdleMinute(state, vorela);
    vorela.quit();
}
BENCHMARK(BM_IdleCpuOverAMinute)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same minute with a passage selected in a GTK3 text view in front, left there: selected by a
// key press after the view came (argument 0), whose event the program hears, or already selected
// as the view came (1), as when the user comes back to it, with no event since. Neither the program
// nor the view (whose wake-ups are the row's front_app_wake_ups_per_60s) should be busy while
// nothing changes.
void BM_IdleWithASelectionLeftInFront(benchmark::State& state)
{
    const bench::RowUser user;
    const bench::ReachableFlagService flags;
    Desktop desktop;
    Application vorela;
    if (!startOnTheDesktop(state, flags, user.user(), desktop, vorela))
        return;
    QProcess view;
    view.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    view.start(QStringLiteral(VORELA_GTK_TEXT_TARGET),
               {QStringLiteral("--title"), QStringLiteral("Selection left"), QStringLiteral("--text"),
                QStringLiteral("I recieve teh letter. The rest stays as written."), QStringLiteral("--caret"),
                QStringLiteral("0"), QStringLiteral("--select-to"),
                state.range(0) == 1 ? QStringLiteral("21") : QStringLiteral("0"), QStringLiteral("--view"),
                QStringLiteral("1")});
    const QString window = announcedWindow(view, 30s);
    if (window.isEmpty() || !focusWindow(window)) {
        state.SkipWithError("the text view did not start or take the focus");
        stopProcess(view);
        vorela.quit();
        return;
    }
    // Selected by the user, as a key press selects it: the view tells of it.
    if (state.range(0) == 0)
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    measureIdleMinute(state, vorela, view.processId());
    stopProcess(view);
    vorela.quit();
}
BENCHMARK(BM_IdleWithASelectionLeftInFront)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The main window left open on Home, where the grammar polish announcement a new user meets (the
// "NEW" card) plays its demonstration: in sight ("covered" 0), or wholly covered by another
// application's full-screen window (1), where nobody sees it and it holds; drawn by Qt Quick's
// software scene graph ("opengl" 0) or with OpenGL (1, llvmpipe standing in for a GPU).
void BM_IdleWithTheMainWindowOpen(benchmark::State& state)
{
    const bench::RowUser user;
    const bench::ReachableFlagService flags;
    Desktop desktop;
    Application vorela;
    if (!startOnTheDesktop(state, flags, user.user(), desktop, vorela, true, state.range(1)))
        return;
    if (!fdn::testing::eventually(announcementShown, 20s)) {
        state.SkipWithError("the announcement card did not show on Home");
        vorela.quit();
        return;
    }
    QProcess cover;
    if (state.range(0) == 1) {
        cover.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        cover.start(QStringLiteral(VORELA_GTK_TEXT_TARGET),
                    {QStringLiteral("--title"), QStringLiteral("Over the window")});
        const QString window = announcedWindow(cover, 30s);
        // Moved and sized over the whole screen, on top as the window last shown: a full-screen
        // state would be another case (the dock's frame follows it).
        if (window.isEmpty()) {
            state.SkipWithError("the covering window did not show");
            stopProcess(cover);
            vorela.quit();
            return;
        }
        const QStringList screen = xdotool({QStringLiteral("getdisplaygeometry")}).split(u' ');
        xdotool({QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")});
        xdotool({QStringLiteral("windowsize"), window, screen.value(0), screen.value(1)});
    }
    measureIdleMinute(state, vorela);
    stopProcess(cover);
    vorela.quit();
}
BENCHMARK(BM_IdleWithTheMainWindowOpen)
    ->ArgNames({"covered", "opengl"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
