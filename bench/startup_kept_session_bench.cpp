// The real executable on the desktop's display with a kept session: the user signed in at the
// identity stand-in and onboarding finished, so the main window is what it shows. Warm (an
// untimed first run made the files and caches a later start finds): process start to
// "app.launch.ready", on to the main window's first frame, resident memory and threads once idle
// after launch, and SIGTERM to the exit; beside it, a bare Qt Quick window in the same run. Each row
// runs both drawing paths (the "opengl" argument): Qt Quick's software backend named (0), as the
// program draws where OpenGL would be a software rasteriser, and OpenGL named (1), as it draws with
// a GPU (here the display's OpenGL is Mesa's llvmpipe, standing in for one); the launch's row also
// leaves the choice to the program (-1). The launch's row runs on a Wayland desktop too
// (`scripts/headless-desktop --own-network --wayland|--sway|--gnome`); the others close the window
// through X11, but for a closed-window row on GNOME that closes it with mutter's keys. The flag
// service is
// reachable (grammar polish on), as a user's program finds it: run inside
// `scripts/headless-desktop --own-network`.
#include "drawing_path.h"
#include "flag_service.h"
#include "Database/app_database_schema.h"
#include "Database/testing/seeded_sessions.h"
#include "DatabaseKit/database_configuration.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "launch_run.h"
#include "vorela_ai_assistant/app/tests/e2e_support.h"
#include "vorela_ai_assistant/app/tests/wayland_desktop.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

// Last: Xlib's macros would break the Qt headers.
#include "x11_windows.h"

namespace {

using bench::onDrawingPath;

// The user's folders are this process's, so the executable finds the session kept in them.
struct KeptSession
{
    KeptSession()
    {
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const QString folder = root.filePath(QString::fromLatin1(var));
            QDir().mkpath(folder);
            ::setenv(var, folder.toLocal8Bit().constData(), 1);
        }
        user.emplace();
    }
    QTemporaryDir root;
    std::optional<vorela::e2e::SignedInUser> user;
    bench::ReachableFlagService flags;
};

// Ended with the application object, while the stand-in's server can still close.
KeptSession* keptSession()
{
    static KeptSession* session = [] {
        qAddPostRoutine([] { delete session; });
        return new KeptSession;
    }();
    return session;
}

// The kept session, or null with the benchmark skipped when none could be kept.
KeptSession* keptSessionFor(benchmark::State& state)
{
    KeptSession* session = keptSession();
    if (!session->flags.reachable()) {
        state.SkipWithError("the flag service's port is taken: run inside scripts/headless-desktop --own-network");
        return nullptr;
    }
    if (session->user->stored())
        return session;
    state.SkipWithError("no kept session: run inside scripts/headless-desktop");
    return nullptr;
}

// VORELA_BENCH_PROGRAM names another build's program (another checkout's), timed by this binary.
QString programUnderTest()
{
    const QString other = qEnvironmentVariable("VORELA_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(VORELA_EXECUTABLE) : other;
}

void BM_KeptSessionLaunchReadyMemoryAndTermination(benchmark::State& state)
{
    KeptSession* session = keptSessionFor(state);
    if (!session)
        return;
    bench::measureWarmLaunches(state,
                               onDrawingPath(vorela::e2e::applicationEnvironment(*session->user), state.range(0)),
                               bench::launchReadyLine, "Main window: first frame shown", programUnderTest());
}
BENCHMARK(BM_KeptSessionLaunchReadyMemoryAndTermination)
    ->ArgName("opengl")
    ->Arg(0)
    ->Arg(1)
    ->Arg(-1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The user closed the main window: the footprint of the tray program it is then, idle the
// argument's seconds after the close.
void BM_KeptSessionIdleWithTheMainWindowClosed(benchmark::State& state)
{
    KeptSession* session = keptSessionFor(state);
    if (!session)
        return;
    bench::measureWarmLaunches(state,
                               onDrawingPath(vorela::e2e::applicationEnvironment(*session->user), state.range(1)),
                               bench::launchReadyLine, "Main window: first frame shown", programUnderTest(),
                               static_cast<int>(state.range(0)) * 1000, bench::closeMainWindow);
}
BENCHMARK(BM_KeptSessionIdleWithTheMainWindowClosed)
    ->ArgNames({"idle_s", "opengl"})
    ->ArgsProduct({{10, 60}, {0, 1}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The same on the GNOME desktop (`scripts/headless-desktop --own-network --gnome`), where every
// window that maps takes the keyboard: the main window closed by Alt+F4 through mutter's own keys
// once it has the keyboard (a pill or panel of ours holding it would fail the row).
void BM_KeptSessionIdleWithTheMainWindowClosedOnGnome(benchmark::State& state)
{
    KeptSession* session = keptSessionFor(state);
    if (!session)
        return;
    if (!vorela::e2e::inWaylandDesktop() || qEnvironmentVariable("XDG_CURRENT_DESKTOP") != QStringLiteral("GNOME")) {
        state.SkipWithError("needs scripts/headless-desktop --own-network --gnome");
        return;
    }
    auto seat = std::make_shared<vorela::e2e::WaylandSeat>();
    auto keys = std::make_shared<vorela::e2e::MutterKeys>();
    if (!Platform::Accessibility::testing::setAccessibilityEnabled(true) || !seat->startWithoutKeys().isEmpty()
        || !keys->start()) {
        state.SkipWithError("no accessibility bus or no keys from mutter");
        return;
    }
    const auto closeMainWindow = [seat, keys] {
        using Keys = vorela::e2e::MutterKeys;
        const auto active = [seat] { return seat->frameShows(QStringLiteral("Vorela"), true); };
        if (!fdn::testing::eventually(active, std::chrono::seconds(10)))
            return false;
        keys->type({Keys::evLeftAlt, Keys::evF4}, {Keys::evF4, Keys::evLeftAlt});
        return fdn::testing::eventually([seat] { return !seat->frameShows(QStringLiteral("Vorela")); },
                                        std::chrono::seconds(10));
    };
    bench::measureWarmLaunches(state,
                               onDrawingPath(vorela::e2e::applicationEnvironment(*session->user), state.range(0)),
                               bench::launchReadyLine, "Main window: first frame shown", programUnderTest(),
                               static_cast<int>(state.range(1)) * 1000, closeMainWindow);
}
BENCHMARK(BM_KeptSessionIdleWithTheMainWindowClosedOnGnome)
    ->ArgNames({"opengl", "idle_s"})
    ->Args({-1, 60})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Until `done` or `milliseconds` went by, serving this process's stand-ins meanwhile.
bool servedUntil(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        bench::serveFor(5);
    }
    return true;
}

// The window closed, idle the argument's seconds, then opened again by a second launch (the
// running instance shows it): it must come back; the second launch's start to the window viewable
// again, and the footprint read with it shown. At 45 s the program has handed back its code pages
// (30 s after the closed window's heap went), which the window's build maps again.
void BM_KeptSessionMainWindowClosedThenOpenedAgain(benchmark::State& state)
{
    KeptSession* session = keptSessionFor(state);
    if (!session)
        return;
    const QProcessEnvironment environment = vorela::e2e::applicationEnvironment(*session->user);
    auto reopenMs = std::make_shared<std::vector<double>>();
    const int idleMs = static_cast<int>(state.range(0)) * 1000;
    const auto closeThenReopen = [environment, reopenMs, idleMs] {
        if (!bench::closeMainWindow() || !servedUntil([] { return !bench::mainWindowShown(); }, 5000))
            return false;
        bench::serveFor(idleMs);
        QElapsedTimer timer;
        timer.start();
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(programUnderTest(), {});
        if (!servedUntil(bench::mainWindowShown, 10000))
            return false;
        reopenMs->push_back(timer.nsecsElapsed() / 1e6);
        return servedUntil([&second] { return second.state() == QProcess::NotRunning; }, 10000);
    };
    bench::measureWarmLaunches(state, environment, bench::launchReadyLine, "Main window: first frame shown",
                               programUnderTest(), 5000, closeThenReopen);
    // The untimed first run's reopen is left out, as its launch is.
    if (reopenMs->size() > 1)
        state.counters["reopen_to_shown_ms"] = std::accumulate(reopenMs->begin() + 1, reopenMs->end(), 0.0)
            / double(reopenMs->size() - 1);
}
BENCHMARK(BM_KeptSessionMainWindowClosedThenOpenedAgain)
    ->Arg(10)
    ->Arg(45)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The floor in the same run and environment: a bare Qt Quick window's start to its first frame,
// its memory and threads once idle, on either path.
void BM_BareQuickWindow(benchmark::State& state)
{
    bench::measureWarmLaunches(state, onDrawingPath(QProcessEnvironment::systemEnvironment(), state.range(0)),
                               " bare.ready ", " bare.first_frame ", QStringLiteral(VORELA_BARE_QUICK_WINDOW));
}
BENCHMARK(BM_BareQuickWindow)
    ->ArgName("opengl")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The same bare window closed and deleted, idle the argument's seconds after: what a window that
// drew once leaves behind in a process that goes on.
void BM_BareQuickWindowClosed(benchmark::State& state)
{
    bench::measureWarmLaunches(state, onDrawingPath(QProcessEnvironment::systemEnvironment(), state.range(1)),
                               " bare.ready ", " bare.first_frame ", QStringLiteral(VORELA_BARE_QUICK_WINDOW),
                               static_cast<int>(state.range(0)) * 1000,
                               [] { return bench::closeWindowTitled("bare"); });
}
BENCHMARK(BM_BareQuickWindowClosed)
    ->ArgNames({"idle_s", "opengl"})
    ->ArgsProduct({{10}, {0, 1}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Last, since it leaves a history in the kept session: the main window left shown on Home with a
// short history (each row holds a placeholder for a transcript retried), idle the argument's
// seconds: the memory, threads and, from 5 s into the wait, the CPU share it keeps while nothing is
// done. On a Wayland desktop too.
void BM_KeptSessionIdleWithTheMainWindowShown(benchmark::State& state)
{
    KeptSession* session = keptSessionFor(state);
    if (!session)
        return;
    [[maybe_unused]] static const bool seeded = [session] {
        auto database = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
        fdn::testing::runTask(
            database->openDatabase(DatabaseKit::DatabaseConfiguration::perUser(
                vorela::appDatabaseName(), session->user->uid(), vorela::appRecordTypes(), vorela::appMigrations())),
            {std::chrono::seconds(60)});
        const double start = double(QDateTime::currentSecsSinceEpoch() - 2 * 3600);
        fdn::testing::runTask(database->writeInTransaction([start](DatabaseKit::SQLiteWriteContext& context) {
            vorela::testing::insertSeededSessions(context, 8, start);
        }),
                              {std::chrono::seconds(60)});
        return true;
    }();
    bench::measureWarmLaunches(state,
                               onDrawingPath(vorela::e2e::applicationEnvironment(*session->user), state.range(1)),
                               bench::launchReadyLine, "Main window: first frame shown", programUnderTest(),
                               static_cast<int>(state.range(0)) * 1000);
}
BENCHMARK(BM_KeptSessionIdleWithTheMainWindowShown)
    ->ArgNames({"idle_s", "opengl"})
    ->ArgsProduct({{20}, {-1, 0, 1}})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace
