#include "AccessibilityKit/ax_wake_coordinator.h"

namespace AccessibilityKit {
namespace {

AXWakeReport unperformed(qint32 pid, const std::optional<QString>& bundleId, AXWakeOutcome outcome)
{
    return AXWakeReport{pid, bundleId, outcome, false, 0};
}

} // namespace

AXWakeCoordinator::AXWakeCoordinator(std::shared_ptr<AXWakePerforming> performer, AXWakeOutcomeLedger& outcomes,
                                     AXWakeTimings timings, Now now)
    : m_performer(std::move(performer))
    , m_outcomes(outcomes)
    , m_now(std::move(now))
    , m_ledger(timings)
{
}

AXWakeCoordinator::AXWakeCoordinator(Platform::Accessibility::AccessibilityBus& bus, AXLaneRegistry& lanes,
                                     AXWakeRitual ritual, AXWakeOutcomeLedger& outcomes, fdn::Clock& clock)
    : AXWakeCoordinator(std::make_shared<AXSystemWakePerformer>(bus, lanes, std::move(ritual),
                                                                AXSystemWakePerformer::clockSleeper(clock)),
                        outcomes, {}, clockNow(clock))
{
}

AXWakeCoordinator::Now AXWakeCoordinator::clockNow(fdn::Clock& clock)
{
    return [&clock] { return clock.continuousNow(); };
}

AXWakeTask AXWakeCoordinator::startWake(qint32 pid, const QString& bundleId, AXWakeContext context)
{
    const AXWakeRequest request{pid, bundleId, context};
    auto body = [performer = m_performer, request]() { return performer->perform(request); };
    return fdn::spawn(std::move(body));
}

QCoro::Task<AXWakeReport> AXWakeCoordinator::requestWake(qint32 pid, std::optional<QString> bundleId,
                                                         AXWakeContext context)
{
    if (!bundleId || !AXAppProfileRegistry::shouldWake(bundleId, context))
        co_return unperformed(pid, bundleId, AXWakeOutcome::Kind::notEligible);
    const AXWakeLedger::Decision decision = m_ledger.decide(pid, *bundleId, m_now());
    if (const auto* cached = std::get_if<AXWakeLedger::Cached>(&decision))
        co_return cached->report;
    if (std::holds_alternative<AXWakeLedger::Suppressed>(decision))
        co_return unperformed(pid, bundleId, AXWakeOutcome::Kind::suppressed);
    if (const auto* join = std::get_if<AXWakeLedger::Join>(&decision)) {
        const AXWakeTask running = join->attempt;
        const AXWakeReport joined = co_await running.value();
        co_return joined;
    }
    const QUuid token = std::get<AXWakeLedger::Start>(decision).token;
    const AXWakeTask attempt = startWake(pid, *bundleId, context);
    m_ledger.attach(attempt, pid, token);
    const AXWakeReport report = co_await attempt.value();
    settle(report, token);
    co_return report;
}

void AXWakeCoordinator::settle(const AXWakeReport& report, const QUuid& token)
{
    m_ledger.settle(report, token, m_now());
    m_outcomes.record(report.outcomeLabel(), report.bundleId);
}

QCoro::Task<void> AXWakeCoordinator::forget(qint32 pid)
{
    m_ledger.forget(pid);
    co_return;
}

std::optional<QString> AXWakeCoordinator::lastOutcome(const std::optional<QString>& bundleId) const
{
    return m_outcomes.lastOutcome(bundleId);
}

} // namespace AccessibilityKit
