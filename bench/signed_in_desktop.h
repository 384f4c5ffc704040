#pragma once
// What the desktop benchmarks of the real executable share: a user signed in at the identity
// stand-in (the process's one, or a row's own) and the percentiles they report.

#include "vorela_ai_assistant/app/tests/read_aloud_desktop.h"

#include "Foundation/user_defaults.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <optional>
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

// A user of one row's own: fresh folders (data, configuration, caches) and a sign-in kept in
// them, so a row meets the program as a user who never ran it, whatever earlier rows' programs
// stored (a seen announcement, a history, a setting). The folders stay this process's until the
// next row's user replaces them.
class RowUser
{
public:
    RowUser()
    {
        // This process's settings were read from the previous folders: read the new, empty ones.
        fdn::UserDefaults::resetForTesting();
        m_user.emplace();
    }
    RowUser(const RowUser&) = delete;
    RowUser& operator=(const RowUser&) = delete;

    const vorela::e2e::SignedInUser& user() const { return *m_user; }

private:
    vorela::e2e::UserFolders m_folders;
    std::optional<vorela::e2e::SignedInUser> m_user;
};

} // namespace bench
