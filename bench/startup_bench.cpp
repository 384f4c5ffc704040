// The real executable, headless (offscreen platform), warm (its files already made by an
// untimed first run): process start to "app.launch.ready", resident memory once idle after
// launch, and the time from SIGTERM to the process's exit (every plug-in's stop awaited).
#include "process_status.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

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

struct Run
{
    double readyMs = 0;
    double residentMb = 0;
    double terminationMs = 0;
    bool ok = false;
};

Run runOnce(const QProcessEnvironment& environment)
{
    Run run;
    QProcess vorela;
    vorela.setProcessEnvironment(environment);
    vorela.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    vorela.start(QStringLiteral(VORELA_EXECUTABLE), {});
    QByteArray output;
    while (timer.elapsed() < 20000) {
        vorela.waitForReadyRead(5);
        output += vorela.readAll();
        if (output.contains(" app.launch.ready "))
            break;
    }
    run.readyMs = timer.nsecsElapsed() / 1e6;
    if (!output.contains(" app.launch.ready ")) {
        vorela.kill();
        vorela.waitForFinished();
        return run;
    }
    // Idle: the delayed starts and the first flushes are over.
    QThread::msleep(1000);
    vorela.readAll();
    run.residentMb = processStatusMegabytes(vorela.processId());
    timer.restart();
    ::kill(static_cast<pid_t>(vorela.processId()), SIGTERM);
    vorela.waitForFinished(10000);
    run.terminationMs = timer.nsecsElapsed() / 1e6;
    run.ok = vorela.exitStatus() == QProcess::NormalExit && vorela.exitCode() == 0;
    return run;
}

void BM_LaunchReadyMemoryAndTermination(benchmark::State& state)
{
    QTemporaryDir root;
    const auto environment = isolatedEnvironment(root);
    runOnce(environment); // cold: makes the files a warm start finds
    double ready = 0, resident = 0, termination = 0;
    int runs = 0;
    for (auto _ : state) {
        const Run run = runOnce(environment);
        if (!run.ok) {
            state.SkipWithError("vorela did not launch and quit cleanly");
            return;
        }
        state.SetIterationTime(run.readyMs / 1000.0);
        ready += run.readyMs;
        resident += run.residentMb;
        termination += run.terminationMs;
        ++runs;
    }
    state.counters["ready_ms"] = ready / runs;
    state.counters["rss_mb"] = resident / runs;
    state.counters["termination_ms"] = termination / runs;
}
BENCHMARK(BM_LaunchReadyMemoryAndTermination)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
