// One run of the real executable for the start-up benchmarks: process start to a log line,
// resident memory once idle after it, and SIGTERM to the process's exit.
#pragma once

#include "process_status.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <benchmark/benchmark.h>

#include <csignal>

namespace bench {

// Waits are short, so servers of this process (the identity stand-in) keep answering.
inline void serveFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
}

struct LaunchRun
{
    double readyMs = 0;
    double residentMb = 0;
    double terminationMs = 0;
    bool ok = false;
};

inline LaunchRun launchUntil(const QProcessEnvironment& environment, const QByteArray& readyLine)
{
    LaunchRun run;
    QProcess vorela;
    vorela.setProcessEnvironment(environment);
    vorela.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    vorela.start(QStringLiteral(VORELA_EXECUTABLE), {});
    QByteArray output;
    while (timer.elapsed() < 20000 && vorela.state() != QProcess::NotRunning) {
        vorela.waitForReadyRead(2);
        QCoreApplication::processEvents();
        output += vorela.readAll();
        if (output.contains(readyLine))
            break;
    }
    run.readyMs = timer.nsecsElapsed() / 1e6;
    if (!output.contains(readyLine)) {
        vorela.kill();
        vorela.waitForFinished();
        return run;
    }
    // Idle: the delayed starts and the first flushes are over.
    serveFor(1000);
    vorela.readAll();
    run.residentMb = processStatusMegabytes(vorela.processId());
    timer.restart();
    ::kill(static_cast<pid_t>(vorela.processId()), SIGTERM);
    while (timer.elapsed() < 10000 && !vorela.waitForFinished(2))
        QCoreApplication::processEvents();
    run.terminationMs = timer.nsecsElapsed() / 1e6;
    run.ok = vorela.exitStatus() == QProcess::NormalExit && vorela.exitCode() == 0;
    return run;
}

// An untimed first run (it makes the files a warm start finds), then one warm run an iteration;
// the counters are the means of the warm runs.
inline void measureWarmLaunches(benchmark::State& state, const QProcessEnvironment& environment,
                                const QByteArray& readyLine)
{
    launchUntil(environment, readyLine);
    double ready = 0, resident = 0, termination = 0;
    int runs = 0;
    for (auto _ : state) {
        const LaunchRun run = launchUntil(environment, readyLine);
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

} // namespace bench
