// `vorela --version` as a person types it, through the command (bin/vorela) and, beside it in the
// same run, through the application program itself: wall time from fork to exit and the
// process's peak resident memory (the kernel's maximum RSS, from wait4), 20 warm runs each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Run
{
    double ms = 0;
    double peakMb = 0;
    bool ok = false;
};

Run versionOf(const char* program)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execl(program, "vorela", "--version", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    Run run;
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child)
        return run;
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

void measure(benchmark::State& state, const char* program)
{
    versionOf(program);
    double ms = 0, peak = 0;
    int runs = 0;
    for (auto _ : state) {
        const Run run = versionOf(program);
        if (!run.ok) {
            state.SkipWithError("--version did not exit with status 0");
            return;
        }
        state.SetIterationTime(run.ms / 1000.0);
        ms += run.ms;
        peak = std::max(peak, run.peakMb);
        ++runs;
    }
    state.counters["wall_ms"] = ms / runs;
    state.counters["peak_rss_mb"] = peak;
}

void BM_VersionCommand(benchmark::State& state)
{
    measure(state, VORELA_COMMAND);
}
BENCHMARK(BM_VersionCommand)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The figure before the command existed: the application program answering by itself.
void BM_VersionApplicationProgram(benchmark::State& state)
{
    measure(state, VORELA_EXECUTABLE);
}
BENCHMARK(BM_VersionApplicationProgram)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
