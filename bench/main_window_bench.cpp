// The main window of the signed-in shell, on the desktop's display when there is one (scripts/bench
// runs it on the headless desktop), offscreen otherwise:
//   first_open: showWindow() with no window -> the new window's first swapped frame (the first
//     window of the process: the QML types load then).
//   reopen: showWindow() after a close -> the new window's first swapped frame.
//   page_switch: navigate() from one page to another -> the first frame swapped after it.
//   memory_after_close: RssAnon before the first open, and after ten open/close rounds, a
//     malloc_trim(0) and the events settled.
#include "latencies.h"
#include "main_shell_bench.h"

#include "MainShell/main_shell.h"

#include "Analytics/analytics_service.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;
using namespace vorela;

double rssAnonMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

std::shared_ptr<MainShell> makeShell()
{
    MainShell::Dependencies dependencies;
    dependencies.analytics = std::make_shared<AnalyticsService>();
    dependencies.window = bench::windowWithoutStoredFrame;
    return MainShell::make(std::move(dependencies));
}

// showWindow() → the first frame of the window it makes.
double openMs(MainShell& shell)
{
    std::atomic<std::int64_t> swapped{0};
    QObject context;
    QObject::connect(shell.windowController(), &ShellMainWindowController::windowCreated, &context,
                     [&swapped](QQuickWindow*) { swapped = bench::steadyNowNs(); });
    const std::int64_t start = bench::steadyNowNs();
    shell.mainWindowController()->showWindow();
    if (!bench::runUntil([&swapped] { return swapped != 0; }, 10s))
        return -1;
    return double(swapped - start) / 1e6;
}

void closeWindow(MainShell& shell)
{
    QPointer<QQuickWindow> window = shell.windowController()->window();
    if (window)
        window->close();
    bench::runUntil([&window] { return window.isNull(); }, 5s);
}

// The controller exists from the shell's start; its first window is made here.
std::shared_ptr<MainShell> startedWithoutWindow()
{
    std::shared_ptr<MainShell> shell = makeShell();
    shell->start(false);
    closeWindow(*shell);
    return shell;
}

void BM_MainWindow_first_open(benchmark::State& state)
{
    // Only the process's first window pays for loading the QML types: one sample.
    std::shared_ptr<MainShell> shell = makeShell();
    double first = -1;
    for (auto _ : state) {
        const std::int64_t start = bench::steadyNowNs();
        shell->start(false);
        std::atomic<std::int64_t> swapped{0};
        QQuickWindow* window = shell->windowController()->window();
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&swapped] {
            if (swapped == 0)
                swapped = bench::steadyNowNs();
            },
            Qt::DirectConnection);
        bench::runUntil([&swapped] { return swapped != 0; }, 10s);
        first = swapped ? double(swapped - start) / 1e6 : -1;
    }
    state.counters["first_open_ms"] = first;
    closeWindow(*shell);
}
BENCHMARK(BM_MainWindow_first_open)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MainWindow_reopen(benchmark::State& state)
{
    std::shared_ptr<MainShell> shell = startedWithoutWindow();
    bench::Latencies latencies;
    for (auto _ : state) {
        latencies.add(openMs(*shell));
        state.PauseTiming();
        closeWindow(*shell);
        state.ResumeTiming();
    }
    latencies.report(state, "reopen_");
}
BENCHMARK(BM_MainWindow_reopen)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_MainWindow_page_switch(benchmark::State& state)
{
    std::shared_ptr<MainShell> shell = startedWithoutWindow();
    openMs(*shell);
    QQuickWindow* window = shell->windowController()->window();
    std::atomic<std::int64_t> swapped{0};
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&swapped] { swapped = bench::steadyNowNs(); },
        Qt::DirectConnection);
    bench::runUntil([] { return false; }, 300ms);
    const AppRoute pages[] = {AppRoute::settings, AppRoute::shortcuts, AppRoute::textToSpeech, AppRoute::home};
    bench::Latencies latencies;
    std::size_t next = 0;
    for (auto _ : state) {
        swapped = 0;
        const std::int64_t start = bench::steadyNowNs();
        shell->navigation().navigate(pages[next++ % std::size(pages)]);
        bench::runUntil([&swapped] { return swapped != 0; }, 5s);
        latencies.add(double(swapped - start) / 1e6);
    }
    latencies.report(state, "switch_");
    closeWindow(*shell);
}
BENCHMARK(BM_MainWindow_page_switch)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_MainWindow_memory_after_close(benchmark::State& state)
{
    std::shared_ptr<MainShell> shell = startedWithoutWindow();
    malloc_trim(0);
    const double before = rssAnonMegabytes();
    for (auto _ : state) {
        for (int round = 0; round < 10; ++round) {
            openMs(*shell);
            closeWindow(*shell);
        }
    }
    bench::runUntil([] { return false; }, 500ms);
    malloc_trim(0);
    state.counters["rss_anon_before_mb"] = before;
    state.counters["rss_anon_after_close_mb"] = rssAnonMegabytes();
    state.counters["rss_anon_growth_mb"] = rssAnonMegabytes() - before;
}
BENCHMARK(BM_MainWindow_memory_after_close)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
