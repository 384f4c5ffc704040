// The one place that asks for another application's dormant accessibility tree to be woken:
// checks the application's wake policy, keeps one wake per process (later requests join it),
// answers from a recent result, leaves alone an application that recently refused, and has
// the rest done by its performer. Every request is answered with a report; nothing fails.
#pragma once

#include "AccessibilityKit/ax_wake_performer.h"

#include <memory>

namespace AccessibilityKit {

class AXWakeForgetting
{
public:
    virtual ~AXWakeForgetting() = default;
    virtual QCoro::Task<void> forget(qint32 pid) = 0;
};

class AXWakeRequesting : public AXWakeForgetting
{
public:
    virtual QCoro::Task<AXWakeReport> requestWake(qint32 pid, std::optional<QString> bundleId,
                                                  AXWakeContext context) = 0;
};

// Confined to the thread that made it (the main thread): its ledger is used without locks, and
// nothing suspends between a decision and the start it leads to, so no other request can find
// a started wake without its task. Wakes run as tasks of their own on that thread's executor
// while the coordinator serves other requests.
class AXWakeCoordinator final : public AXWakeRequesting
{
public:
    using Now = std::function<fdn::ContinuousInstant()>;

    AXWakeCoordinator(std::shared_ptr<AXWakePerforming> performer, AXWakeOutcomeLedger& outcomes,
                      AXWakeTimings timings = {}, Now now = clockNow(fdn::defaultClock()));
    // Wakes by the system performer over `bus` and `lanes`, timed by `clock`.
    AXWakeCoordinator(Platform::Accessibility::AccessibilityBus& bus, AXLaneRegistry& lanes, AXWakeRitual ritual,
                      AXWakeOutcomeLedger& outcomes, fdn::Clock& clock = fdn::defaultClock());

    static Now clockNow(fdn::Clock& clock);

    QCoro::Task<AXWakeReport> requestWake(qint32 pid, std::optional<QString> bundleId, AXWakeContext context) override;
    // A running wake is not cancelled; its end then only records its label.
    QCoro::Task<void> forget(qint32 pid) override;
    // From any thread, without waiting for the coordinator.
    std::optional<QString> lastOutcome(const std::optional<QString>& bundleId) const;

    const AXWakeLedger& ledger() const { return m_ledger; }

private:
    AXWakeTask startWake(qint32 pid, const QString& bundleId, AXWakeContext context);
    void settle(const AXWakeReport& report, const QUuid& token);

    std::shared_ptr<AXWakePerforming> m_performer;
    AXWakeOutcomeLedger& m_outcomes;
    Now m_now;
    AXWakeLedger m_ledger;
};

} // namespace AccessibilityKit
