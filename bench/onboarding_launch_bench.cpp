// The real executable on the desktop's display, each run on a fresh home (nobody signed in, so
// onboarding is what it shows): process start to the onboarding window's first swapped frame
// ("Onboarding: first frame shown"), warm (the program's files already read by an untimed
// first run), with the resident memory once that frame is up. With VORELA_BENCH_DROP_CACHES=1
// (root only) the kernel's page cache is dropped before one more, cold, run.
#include "launch_run.h"
#include "process_status.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <unistd.h>
#include <optional>
#include <vector>

namespace {

QProcessEnvironment freshHome(const QTemporaryDir& root)
{
    auto environment = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString dir = root.path() + QLatin1Char('/') + QLatin1String(var);
        QDir().mkpath(dir);
        environment.insert(QString::fromLatin1(var), dir);
    }
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

struct Launch
{
    double firstFrameMs = 0;
    double residentMb = 0;
};

std::optional<Launch> launchOnce()
{
    QTemporaryDir root;
    QProcess vorela;
    vorela.setProcessEnvironment(bench::withInfoOnStandardError(freshHome(root)));
    vorela.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    vorela.start(QStringLiteral(VORELA_EXECUTABLE), {});
    QByteArray output;
    std::optional<Launch> launch;
    while (timer.elapsed() < 30000 && vorela.state() != QProcess::NotRunning) {
        vorela.waitForReadyRead(2);
        output += vorela.readAll();
        if (output.contains("Onboarding: first frame shown")) {
            launch = Launch{timer.nsecsElapsed() / 1e6, processStatusMegabytes(vorela.processId())};
            break;
        }
    }
    ::kill(static_cast<pid_t>(vorela.processId()), SIGTERM);
    if (!vorela.waitForFinished(20000)) {
        vorela.kill();
        vorela.waitForFinished();
    }
    return launch;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_LaunchToFirstOnboardingFrame(benchmark::State& state)
{
    if (!launchOnce()) {
        state.SkipWithError("no onboarding frame: run under scripts/headless-desktop");
        return;
    }
    std::vector<double> frames, resident;
    for (auto _ : state) {
        const std::optional<Launch> launch = launchOnce();
        if (!launch) {
            state.SkipWithError("vorela showed no onboarding frame");
            return;
        }
        state.SetIterationTime(launch->firstFrameMs / 1000.0);
        frames.push_back(launch->firstFrameMs);
        resident.push_back(launch->residentMb);
    }
    state.counters["median_ms"] = median(frames);
    state.counters["max_ms"] = *std::max_element(frames.begin(), frames.end());
    state.counters["rss_mb"] = median(resident);
}
BENCHMARK(BM_LaunchToFirstOnboardingFrame)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_ColdLaunchToFirstOnboardingFrame(benchmark::State& state)
{
    if (qEnvironmentVariable("VORELA_BENCH_DROP_CACHES") != QLatin1String("1")) {
        state.SkipWithError("set VORELA_BENCH_DROP_CACHES=1 (root) to drop the page cache first");
        return;
    }
    for (auto _ : state) {
        ::sync();
        QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
        if (!drop.open(QIODevice::WriteOnly) || drop.write("3\n") != 2) {
            state.SkipWithError("the page cache cannot be dropped here");
            return;
        }
        drop.close();
        const std::optional<Launch> launch = launchOnce();
        if (!launch) {
            state.SkipWithError("vorela showed no onboarding frame");
            return;
        }
        state.SetIterationTime(launch->firstFrameMs / 1000.0);
        state.counters["first_frame_ms"] = launch->firstFrameMs;
    }
}
BENCHMARK(BM_ColdLaunchToFirstOnboardingFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
