// How long to wait before trying an application process again after its observer could not be
// made, when to give up on it, and whether a process that failed still lives.
#pragma once

#include "AccessibilityKit/ax_failure.h"
#include "Foundation/clock.h"

#include <QHash>

#include <functional>
#include <variant>
#include <vector>

namespace AccessibilityKit {

// The retry schedule: the wait after the 1st, 2nd, ... consecutive failure (the last rung repeats)
// and the failure count at which a process is given up.
class AXProcessBackoffPolicy
{
public:
    // An empty ladder becomes one rung of 100 ms; a ceiling below 1 becomes 1.
    AXProcessBackoffPolicy(std::vector<fdn::Duration> ladder, int ceiling);

    // 100 ms doubling to 3.2 s, then 5 s; given up at the 12th failure.
    static AXProcessBackoffPolicy standard();

    const std::vector<fdn::Duration>& ladder() const { return m_ladder; }
    int ceiling() const { return m_ceiling; }

    // The rung waited after the `failure`th consecutive failure (one-based, clamped to the ladder).
    fdn::Duration rung(int failure) const;
    // The waits summed over the failures before attempt `attempt`; zero for the first attempt.
    fdn::Duration totalDelay(int attempt) const;

    bool operator==(const AXProcessBackoffPolicy&) const = default;

private:
    std::vector<fdn::Duration> m_ladder;
    int m_ceiling;
};

// Consecutive failures per process, on the continuous clock (which counts on through sleep).
// Main thread only.
class AXProcessBackoffLedger
{
public:
    struct Entry
    {
        int failures = 0;
        fdn::ContinuousInstant nextAttempt;
        bool isAbandoned = false;
        bool operator==(const Entry&) const = default;
    };
    using Now = std::function<fdn::ContinuousInstant()>;

    AXProcessBackoffLedger(AXProcessBackoffPolicy policy, Now now);

    const AXProcessBackoffPolicy& policy() const { return m_policy; }
    const QHash<qint32, Entry>& entries() const { return m_entries; }
    fdn::ContinuousInstant now() const { return m_now(); }

    bool canAttempt(qint32 pid) const;
    void recordFailure(qint32 pid);
    // The rung of the current failure count: what recordFailure has just waited.
    fdn::Duration delay(qint32 pid) const;
    void abandon(qint32 pid);
    void reset(qint32 pid);

private:
    const AXProcessBackoffPolicy m_policy;
    const Now m_now;
    QHash<qint32, Entry> m_entries;
};

enum class AXProcessLiveness { alive, unresponsive, dead };

// What the liveness probe's read of the application's role came to.
struct AXRoleReadMissedBudget
{
    bool operator==(const AXRoleReadMissedBudget&) const = default;
};
struct AXRoleReadSucceeded
{
    bool operator==(const AXRoleReadSucceeded&) const = default;
};
using AXRoleReadOutcome = std::variant<AXRoleReadMissedBudget, AXRoleReadSucceeded, AXFailure>;

// Only an application element reported invalid means the process is gone; any answer at all,
// even an error about the attribute, means it lives.
AXProcessLiveness classify(const AXRoleReadOutcome& outcome);

} // namespace AccessibilityKit
