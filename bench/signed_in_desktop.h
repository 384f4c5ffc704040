#pragma once
// What the desktop benchmarks of the real executable share: the process's one user signed in at
// the identity stand-in (the sign-in is process-wide) and the percentiles they report.

#include "vorela_ai_assistant/app/tests/read_aloud_desktop.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace bench {

inline double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(p * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// The samples' median, p95 and max, in ms, as the row's counters.
inline void report(benchmark::State& state, const std::vector<double>& samples)
{
    if (samples.empty())
        return;
    state.counters["median_ms"] = percentile(samples, 0.5);
    state.counters["p95_ms"] = percentile(samples, 0.95);
    state.counters["max_ms"] = *std::max_element(samples.begin(), samples.end());
}

struct SignedInFolders
{
    vorela::e2e::UserFolders folders;
    const vorela::e2e::SignedInUser user;
};

inline const vorela::e2e::SignedInUser& signedInUser()
{
    // Ended with the application object, while the stand-in's server can still close.
    static SignedInFolders* shared = [] {
        qAddPostRoutine([] { delete shared; });
        return new SignedInFolders;
    }();
    return shared->user;
}

} // namespace bench
