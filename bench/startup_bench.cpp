// The real executable, headless (offscreen platform), warm (its files already made by an
// untimed first run), nobody signed in, so the onboarding window is made once the launch is ready
// and the delayed starts are done: process start to "app.launch.ready" (its log line), resident memory once idle
// after launch, and the time from SIGTERM to the process's exit (every plug-in's stop awaited).
// The kept session's start is bench_startup_kept_session.
#include "launch_run.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QProcessEnvironment isolatedEnvironment(const QTemporaryDir& root)
{
    auto environment = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = root.path() + QLatin1Char('/') + QLatin1String(var);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QString::fromLatin1(var), dir);
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

void BM_LaunchReadyMemoryAndTermination(benchmark::State& state)
{
    QTemporaryDir root;
    bench::measureWarmLaunches(state, isolatedEnvironment(root), bench::launchReadyLine);
}
BENCHMARK(BM_LaunchReadyMemoryAndTermination)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
