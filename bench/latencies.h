#pragma once
// Latency figures of a benchmark run taken from its own iterations, and waiting on the main
// thread's events for a condition.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// The steady clock in nanoseconds: CLOCK_MONOTONIC, so a time taken in another process compares.
inline std::int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double millisecondsOf(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// One run's latencies in milliseconds.
class Latencies
{
public:
    void add(double ms) { m_samples.push_back(ms); }
    bool empty() const { return m_samples.empty(); }
    std::size_t size() const { return m_samples.size(); }

    // Nearest rank: the smallest sample with at least `fraction` of all samples at or below it.
    double percentile(double fraction) const
    {
        if (m_samples.empty())
            return 0;
        std::vector<double> sorted = m_samples;
        std::sort(sorted.begin(), sorted.end());
        const auto rank = std::size_t(std::ceil(fraction * double(sorted.size())));
        return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
    }
    double max() const { return m_samples.empty() ? 0 : *std::max_element(m_samples.begin(), m_samples.end()); }

    // Counters "<prefix>p50_ms", "<prefix>p95_ms", "<prefix>p99_ms" and "<prefix>max_ms".
    void report(benchmark::State& state, const std::string& prefix) const
    {
        state.counters[prefix + "p50_ms"] = percentile(0.50);
        state.counters[prefix + "p95_ms"] = percentile(0.95);
        state.counters[prefix + "p99_ms"] = percentile(0.99);
        state.counters[prefix + "max_ms"] = max();
    }

private:
    std::vector<double> m_samples;
};

// Runs the main thread's events until `done` holds, checking after each batch, or until
// `timeout` has passed; whether `done` held.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    // Wakes the wait below at the deadline when nothing else comes; precise, so it never fires early.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(timeout);
    while (!done()) {
        if (!deadline.isActive())
            return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace bench
