#include "AccessibilityKit/ax_process_backoff.h"

#include <algorithm>

namespace AccessibilityKit {

using namespace std::chrono_literals;

AXProcessBackoffPolicy::AXProcessBackoffPolicy(std::vector<fdn::Duration> ladder, int ceiling)
    : m_ladder(ladder.empty() ? std::vector<fdn::Duration>{100ms} : std::move(ladder))
    , m_ceiling(std::max(ceiling, 1))
{
}

AXProcessBackoffPolicy AXProcessBackoffPolicy::standard()
{
    return AXProcessBackoffPolicy({100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms, 5000ms}, 12);
}

fdn::Duration AXProcessBackoffPolicy::rung(int failure) const
{
    const auto count = static_cast<int>(m_ladder.size());
    return m_ladder[static_cast<std::size_t>(std::clamp(failure, 1, count) - 1)];
}

fdn::Duration AXProcessBackoffPolicy::totalDelay(int attempt) const
{
    fdn::Duration total{};
    for (int failure = 1; failure < attempt; ++failure)
        total += rung(failure);
    return total;
}

AXProcessBackoffLedger::AXProcessBackoffLedger(AXProcessBackoffPolicy policy, Now now)
    : m_policy(std::move(policy))
    , m_now(std::move(now))
{
}

bool AXProcessBackoffLedger::canAttempt(qint32 pid) const
{
    const auto entry = m_entries.constFind(pid);
    if (entry == m_entries.cend())
        return true;
    return !entry->isAbandoned && m_now() >= entry->nextAttempt;
}

void AXProcessBackoffLedger::recordFailure(qint32 pid)
{
    const auto existing = m_entries.constFind(pid);
    const int failures = existing == m_entries.cend() ? 1 : existing->failures + 1;
    const auto now = m_now();
    if (failures < m_policy.ceiling())
        m_entries.insert(pid, Entry{failures, now + m_policy.rung(failures), false});
    else
        m_entries.insert(pid, Entry{failures, now, true});
}

fdn::Duration AXProcessBackoffLedger::delay(qint32 pid) const
{
    return m_policy.rung(m_entries.value(pid).failures);
}

void AXProcessBackoffLedger::abandon(qint32 pid)
{
    m_entries.insert(pid, Entry{m_policy.ceiling(), m_now(), true});
}

void AXProcessBackoffLedger::reset(qint32 pid)
{
    m_entries.remove(pid);
}

AXProcessLiveness classify(const AXRoleReadOutcome& outcome)
{
    if (std::holds_alternative<AXRoleReadMissedBudget>(outcome))
        return AXProcessLiveness::unresponsive;
    const auto* failure = std::get_if<AXFailure>(&outcome);
    if (!failure)
        return AXProcessLiveness::alive;
    switch (failure->kind()) {
    case AXFailure::Kind::cannotComplete:
    case AXFailure::Kind::apiDisabled:
    case AXFailure::Kind::notTrusted:
    case AXFailure::Kind::timedOut:
        return AXProcessLiveness::unresponsive;
    case AXFailure::Kind::invalidElement:
    case AXFailure::Kind::staleReference:
        return AXProcessLiveness::dead;
    case AXFailure::Kind::attributeUnsupported:
    case AXFailure::Kind::noValue:
    case AXFailure::Kind::illegalArgument:
    case AXFailure::Kind::notImplemented:
    case AXFailure::Kind::cancelled:
    case AXFailure::Kind::unexpected:
        return AXProcessLiveness::alive;
    }
    return AXProcessLiveness::alive;
}

} // namespace AccessibilityKit
