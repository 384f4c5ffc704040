#include "AccessibilityKit/ax_wake_outcomes.h"

namespace AccessibilityKit {

QString textForm(const AXFailure& failure)
{
    using Kind = AXFailure::Kind;
    switch (failure.kind()) {
    case Kind::unexpected:
        return QStringLiteral("unexpected(%1)").arg(failure.code());
    case Kind::notTrusted:
        return QStringLiteral("notTrusted");
    case Kind::cannotComplete:
        return QStringLiteral("cannotComplete");
    case Kind::timedOut:
        return QStringLiteral("timedOut");
    case Kind::attributeUnsupported:
        return QStringLiteral("attributeUnsupported");
    case Kind::noValue:
        return QStringLiteral("noValue");
    case Kind::invalidElement:
        return QStringLiteral("invalidElement");
    case Kind::staleReference:
        return QStringLiteral("staleReference");
    case Kind::apiDisabled:
        return QStringLiteral("apiDisabled");
    case Kind::illegalArgument:
        return QStringLiteral("illegalArgument");
    case Kind::notImplemented:
        return QStringLiteral("notImplemented");
    case Kind::cancelled:
        break;
    }
    return QStringLiteral("cancelled");
}

QString AXWakeOutcome::label() const
{
    switch (m_kind) {
    case Kind::failed:
        return QStringLiteral("failed(") + textForm(m_failure) + QStringLiteral(")");
    case Kind::notEligible:
        return QStringLiteral("notEligible");
    case Kind::suppressed:
        return QStringLiteral("suppressed");
    case Kind::cached:
        return QStringLiteral("cached");
    case Kind::awake:
        return QStringLiteral("awake");
    case Kind::awakeWithoutMaterializedTree:
        return QStringLiteral("awakeWithoutMaterializedTree");
    case Kind::attributeRejected:
        break;
    }
    return QStringLiteral("attributeRejected");
}

AXWakeLedger::Decision AXWakeLedger::decide(qint32 pid, const QString& bundleId, Instant now)
{
    const auto rejected = m_rejectedBundleIds.constFind(bundleId);
    if (rejected != m_rejectedBundleIds.constEnd()) {
        if (now - *rejected < m_timings.rejectionTTL)
            return Suppressed{};
        m_rejectedBundleIds.erase(rejected);
    }
    const auto entry = m_entries.constFind(pid);
    if (entry != m_entries.constEnd()) {
        if (const auto* settled = std::get_if<Settled>(&*entry)) {
            const bool failed = settled->report.outcome.kind() == AXWakeOutcome::Kind::failed;
            const fdn::Duration ttl = failed ? m_timings.failureTTL : m_timings.successTTL;
            if (now - settled->at < ttl)
                return Cached{
                    AXWakeReport{pid, bundleId, AXWakeOutcome::Kind::cached, settled->report.isTreeMaterialized, 0}};
        } else if (const auto* running = std::get_if<InFlight>(&*entry)) {
            if (running->attempt && now - running->startedAt < m_timings.inFlightTTL)
                return Join{*running->attempt};
        }
    }
    const QUuid token = QUuid::createUuid();
    m_entries.insert(pid, InFlight{now, token, std::nullopt});
    return Start{token};
}

void AXWakeLedger::attach(AXWakeTask attempt, qint32 pid, const QUuid& token)
{
    const auto entry = m_entries.find(pid);
    if (entry == m_entries.end())
        return;
    auto* running = std::get_if<InFlight>(&*entry);
    if (running && running->token == token)
        running->attempt = std::move(attempt);
}

bool AXWakeLedger::settle(const AXWakeReport& report, const QUuid& token, Instant now)
{
    const auto entry = m_entries.find(report.pid);
    if (entry == m_entries.end())
        return false;
    const auto* running = std::get_if<InFlight>(&*entry);
    if (!running || running->token != token)
        return false;
    *entry = Settled{now, report};
    if (report.outcome.kind() == AXWakeOutcome::Kind::attributeRejected && report.bundleId)
        m_rejectedBundleIds.insert(*report.bundleId, now);
    return true;
}

void AXWakeOutcomeLedger::record(const QString& label, const std::optional<QString>& bundleId)
{
    if (!bundleId)
        return;
    std::lock_guard lock(m_mutex);
    m_outcomes.insert(*bundleId, label);
}

std::optional<QString> AXWakeOutcomeLedger::lastOutcome(const std::optional<QString>& bundleId) const
{
    if (!bundleId)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    const auto found = m_outcomes.constFind(*bundleId);
    if (found == m_outcomes.constEnd())
        return std::nullopt;
    return *found;
}

void AXWakeOutcomeLedger::forget(const QString& bundleId)
{
    std::lock_guard lock(m_mutex);
    m_outcomes.remove(bundleId);
}

} // namespace AccessibilityKit
