// One run of the real executable for the start-up benchmarks: process start to a log line,
// resident memory once idle after it, and SIGTERM to the process's exit.
#pragma once

#include "process_status.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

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
    // To the line the shortcut processor says once it takes key events (ready follows once their
    // combinations are registered too). 0 when it was not said.
    double listeningMs = 0;
    // From the ready line to `laterLine` (the first frame), when one was asked for.
    double laterMs = 0;
    // When each of `launchSteps` was first said, from the process's start; absent when it was not.
    std::map<std::string, double> stepMs;
    double residentMb = 0;
    double threads = 0;
    // The software GL driver's share of the resident set: LLVM and Mesa's libraries.
    double glDriverMb = 0;
    // CPU time over the idle wait after its first 5 s (once the delayed starts are over), as a
    // share of one core in percent; -1 when the wait was too short to tell.
    double idleCpuPercent = -1;
    double terminationMs = 0;
    // Each plug-in's share of the synchronous and the delayed starts, as the program said them.
    std::map<QString, double> synchronousShares;
    std::map<QString, double> delayedShares;
    // The same for the process's resident set, in KB: its growth over each plug-in's share.
    std::map<QString, double> synchronousResidentKb;
    std::map<QString, double> delayedResidentKb;
    bool ok = false;
};

// "Plug-in shares of the <step> (ms, 1/2): sentry 0.41, telemetry 1.20, ..." lines in `output`, or
// with `kind` "resident shares", "Plug-in resident shares of the <step> (KB, 1/2): sentry 120, ...".
inline std::map<QString, double> pluginShares(const QByteArray& output, const QByteArray& step,
                                              const QByteArray& kind = "shares")
{
    std::map<QString, double> shares;
    const QByteArray head = "Plug-in " + kind + " of the " + step + " (";
    for (qsizetype at = output.indexOf(head); at >= 0; at = output.indexOf(head, at + head.size())) {
        const qsizetype from = output.indexOf("): ", at);
        const qsizetype end = output.indexOf('\n', at);
        if (from < 0 || (end >= 0 && from > end))
            continue;
        const QString list = QString::fromUtf8(output.mid(from + 3, end < 0 ? -1 : end - from - 3));
        for (const QString& entry : list.split(QStringLiteral(", "))) {
            const QStringList parts = entry.trimmed().split(QLatin1Char(' '));
            bool number = false;
            const double value = parts.size() >= 2 ? parts[1].toDouble(&number) : 0;
            // "?": the program could not read the figure.
            if (number)
                shares[parts[0]] = value;
        }
    }
    return shares;
}

// The figure of a /proc/<pid>/status field as it stands ("Threads").
inline double processStatusValue(qint64 pid, const QByteArray& field)
{
    return processStatusMegabytes(pid, field) * 1024.0;
}

// Resident memory of the mappings of LLVM and Mesa's GL libraries in /proc/<pid>/smaps, in MB.
inline double glDriverMegabytes(qint64 pid)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return 0;
    static const QByteArrayList driverParts = {"libLLVM", "_dri.so", "libgallium", "libglapi", "libGLX_mesa"};
    bool driver = false;
    double kilobytes = 0;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        if (line.startsWith("Rss:")) {
            if (driver)
                kilobytes += line.mid(4).trimmed().split(' ').value(0).toDouble();
        } else if (!line.contains(':') || line.indexOf(' ') < line.indexOf(':')) {
            // A mapping's own line: "start-end perms offset dev inode path".
            driver = std::any_of(driverParts.cbegin(), driverParts.cend(),
                                 [&line](const QByteArray& part) { return line.contains(part); });
        }
    }
    return kilobytes / 1024.0;
}

// `program` started in `environment`, timed to its output's `readyLine` and, when given, on to
// `laterLine`; then `beforeIdle` (false: the run failed), idle for `idleMs`, its memory and threads
// read, and stopped with SIGTERM.
inline constexpr const char* shortcutsListeningLine = "eventStream loop started";
// The line said as the launch span ends and "app.launch.ready" is recorded (telemetry records stay
// off standard error): once the shortcuts work.
inline constexpr const char* launchReadyLine = "Launch ready";

// The steps on the way to ready, by the line that ends each, named as the counters report them:
// the delayed starts begun, the shortcuts' start called (once the lifecycle gate opened), their
// processor listening, their combinations registered.
struct LaunchStep
{
    const char* name;
    const char* line;
};
inline constexpr LaunchStep launchSteps[] = {
    {"delayed_starts_begun", "Starting delayed initialization"},
    {"shortcuts_started", "startServices()"},
    {"shortcuts_listening", shortcutsListeningLine},
    {"shortcuts_armed", "Shortcuts armed"},
};

// The lines these runs time are info lines: standard error gets warnings and above unless asked.
inline QProcessEnvironment withInfoOnStandardError(QProcessEnvironment environment)
{
    if (!environment.contains(QStringLiteral("VORELA_LOG_LEVEL")))
        environment.insert(QStringLiteral("VORELA_LOG_LEVEL"), QStringLiteral("info"));
    return environment;
}

inline LaunchRun launchUntil(const QProcessEnvironment& environment, const QByteArray& readyLine,
                             const QByteArray& laterLine = {},
                             const QString& program = QStringLiteral(VORELA_EXECUTABLE), int idleMs = 1000,
                             const std::function<bool()>& beforeIdle = {})
{
    LaunchRun run;
    QProcess vorela;
    vorela.setProcessEnvironment(withInfoOnStandardError(environment));
    vorela.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    vorela.start(program, {});
    QByteArray output;
    // With VORELA_BENCH_LAUNCH_LINES set, each line said before the later line is printed with the
    // time it arrived at: the launch's timeline as the program tells it.
    const bool printLines = qEnvironmentVariableIsSet("VORELA_BENCH_LAUNCH_LINES");
    qsizetype printedTo = 0;
    const auto printArrivedLines = [&] {
        for (qsizetype end = output.indexOf('\n', printedTo); end >= 0; end = output.indexOf('\n', printedTo)) {
            std::fprintf(stderr, "%8.1f ms  %s\n", timer.nsecsElapsed() / 1e6,
                         output.mid(printedTo, std::min<qsizetype>(end - printedTo, 200)).constData());
            printedTo = end + 1;
        }
    };
    const auto noteListening = [&] {
        if (run.listeningMs == 0 && output.contains(shortcutsListeningLine))
            run.listeningMs = timer.nsecsElapsed() / 1e6;
        for (const LaunchStep& step : launchSteps) {
            if (!run.stepMs.count(step.name) && output.contains(step.line))
                run.stepMs[step.name] = timer.nsecsElapsed() / 1e6;
        }
    };
    const auto waitFor = [&](const QByteArray& line) {
        while (timer.elapsed() < 20000 && vorela.state() != QProcess::NotRunning) {
            vorela.waitForReadyRead(2);
            QCoreApplication::processEvents();
            output += vorela.readAll();
            noteListening();
            if (printLines)
                printArrivedLines();
            if (output.contains(line))
                return true;
        }
        return output.contains(line);
    };
    const bool ready = waitFor(readyLine);
    run.readyMs = timer.nsecsElapsed() / 1e6;
    const bool later = ready && (laterLine.isEmpty() || waitFor(laterLine));
    if (!laterLine.isEmpty())
        run.laterMs = timer.nsecsElapsed() / 1e6 - run.readyMs;
    if (printLines)
        std::fprintf(stderr, "---- ready %.1f ms, later line %.1f ms after it\n", run.readyMs, run.laterMs);
    if (!later || (beforeIdle && !beforeIdle())) {
        vorela.kill();
        vorela.waitForFinished();
        return run;
    }
    // Idle: the delayed starts and the first flushes are over.
    QElapsedTimer idle;
    idle.start();
    constexpr qint64 cpuFromMs = 5000;
    std::optional<double> cpuFrom;
    qint64 cpuFromAt = 0;
    while (idle.elapsed() < idleMs) {
        serveFor(static_cast<int>(std::min<qint64>(5, idleMs - idle.elapsed())));
        output += vorela.readAll();
        noteListening();
        if (!cpuFrom && idleMs >= 2 * cpuFromMs && idle.elapsed() >= cpuFromMs) {
            cpuFrom = processCpuSeconds(vorela.processId());
            cpuFromAt = idle.elapsed();
        }
    }
    if (const std::optional<double> cpuTo = processCpuSeconds(vorela.processId()); cpuFrom && cpuTo)
        run.idleCpuPercent = (*cpuTo - *cpuFrom) / (double(idle.elapsed() - cpuFromAt) / 1000.0) * 100.0;
    run.residentMb = processStatusMegabytes(vorela.processId());
    run.threads = processStatusValue(vorela.processId(), "Threads");
    run.glDriverMb = glDriverMegabytes(vorela.processId());
    if (qEnvironmentVariableIsSet("VORELA_BENCH_THREAD_NAMES"))
        printThreadNames(vorela.processId(), "idle");
    if (qEnvironmentVariableIsSet("VORELA_BENCH_SMAPS_DIR"))
        copyMappings(vorela.processId(), qEnvironmentVariable("VORELA_BENCH_SMAPS_DIR"));
    timer.restart();
    ::kill(static_cast<pid_t>(vorela.processId()), SIGTERM);
    while (timer.elapsed() < 10000 && !vorela.waitForFinished(2))
        QCoreApplication::processEvents();
    run.terminationMs = timer.nsecsElapsed() / 1e6;
    run.ok = vorela.exitStatus() == QProcess::NormalExit && vorela.exitCode() == 0;
    output += vorela.readAll();
    run.synchronousShares = pluginShares(output, "synchronous starts");
    run.delayedShares = pluginShares(output, "delayed starts");
    run.synchronousResidentKb = pluginShares(output, "synchronous starts", "resident shares");
    run.delayedResidentKb = pluginShares(output, "delayed starts", "resident shares");
    if (!run.ok) {
        // What the program said last: why it did not end cleanly.
        std::fprintf(stderr, "%s: exit status %d, code %d, %.0f ms after SIGTERM; its last output:\n%s\n",
                     qPrintable(program), int(vorela.exitStatus()), vorela.exitCode(), run.terminationMs,
                     output.right(4000).constData());
    }
    return run;
}

// An untimed first run (it makes the files a warm start finds), then one warm run an iteration;
// the counters are the means of the warm runs.
inline void measureWarmLaunches(benchmark::State& state, const QProcessEnvironment& environment,
                                const QByteArray& readyLine, const QByteArray& laterLine = {},
                                const QString& program = QStringLiteral(VORELA_EXECUTABLE), int idleMs = 1000,
                                const std::function<bool()>& beforeIdle = {})
{
    launchUntil(environment, readyLine, laterLine, program, idleMs, beforeIdle);
    double ready = 0, listening = 0, later = 0, resident = 0, threads = 0, driver = 0, termination = 0, cpu = 0;
    std::map<std::string, double> shares;
    // Each step's time from the step before it (the process's start for the first), where every run
    // said both.
    std::map<std::string, double> steps;
    int runs = 0;
    for (auto _ : state) {
        const LaunchRun run = launchUntil(environment, readyLine, laterLine, program, idleMs, beforeIdle);
        if (!run.ok) {
            state.SkipWithError("vorela did not launch and quit cleanly");
            return;
        }
        state.SetIterationTime(run.readyMs / 1000.0);
        ready += run.readyMs;
        listening = listening < 0 || run.listeningMs == 0 ? -1 : listening + run.listeningMs;
        later += run.laterMs;
        resident += run.residentMb;
        threads += run.threads;
        driver += run.glDriverMb;
        cpu = cpu < 0 || run.idleCpuPercent < 0 ? -1 : cpu + run.idleCpuPercent;
        termination += run.terminationMs;
        double previous = 0;
        for (const LaunchStep& step : launchSteps) {
            const auto said = run.stepMs.find(step.name);
            const std::string name = std::string(step.name) + "_after_ms";
            if (said == run.stepMs.end() || steps[name] < 0) {
                steps[name] = -1;
                break;
            }
            steps[name] += said->second - previous;
            previous = said->second;
        }
        for (const auto& [step, stepShares, unit] :
             {std::tuple{"sync", &run.synchronousShares, "_ms"}, std::tuple{"delayed", &run.delayedShares, "_ms"},
              std::tuple{"sync", &run.synchronousResidentKb, "_kb"},
              std::tuple{"delayed", &run.delayedResidentKb, "_kb"}}) {
            double total = 0;
            for (const auto& [plugin, value] : *stepShares) {
                total += value;
                // The plug-ins added last, each on its own; the rest in the step's total.
                if (plugin == QLatin1String("aiModels") || plugin == QLatin1String("legacyModelCleanup")
                    || plugin == QLatin1String("grammarPolish") || plugin == QLatin1String("operationalTelemetry"))
                    shares[std::string(step) + "_" + plugin.toStdString() + unit] += value;
            }
            if (!stepShares->empty())
                shares[std::string(step) + "_plugins" + unit] += total;
        }
        ++runs;
    }
    state.counters["ready_ms"] = ready / runs;
    // Only where every run's shortcuts listened (a signed-in start).
    if (listening > 0)
        state.counters["shortcuts_listen_ms"] = listening / runs;
    if (!laterLine.isEmpty())
        state.counters["ready_to_first_frame_ms"] = later / runs;
    state.counters["rss_mb"] = resident / runs;
    state.counters["threads"] = threads / runs;
    state.counters["gl_driver_mb"] = driver / runs;
    if (cpu >= 0)
        state.counters["idle_cpu_percent"] = cpu / runs;
    state.counters["termination_ms"] = termination / runs;
    for (const auto& [name, total] : shares)
        state.counters[name] = total / runs;
    for (const auto& [name, total] : steps) {
        if (total >= 0)
            state.counters[name] = total / runs;
    }
}

} // namespace bench
