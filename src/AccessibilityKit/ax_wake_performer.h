// The work of one wake. Applications here have no switch that builds their tree on request: a
// toolkit exposes its tree when applications are asked to expose themselves (the bus's IsEnabled
// flag) at its start, and some only with a flag of their own. So the write step of a wake checks
// that flag, and never sets it (only the user's request does), and the probe then looks for a
// focused element; an application that stays empty is reported awake without a materialised
// tree. Every call runs on the target application's lane within the ritual's budget.
#pragma once

#include "AccessibilityKit/ax_backend.h"
#include "AccessibilityKit/ax_lane_registry.h"
#include "AccessibilityKit/ax_wake_outcomes.h"

#include <functional>

namespace AccessibilityKit {

class AXWakePerforming
{
public:
    virtual ~AXWakePerforming() = default;
    // Never fails: every failure is an outcome of the report.
    virtual QCoro::Task<AXWakeReport> perform(AXWakeRequest request) = 0;
};

// The numbers of one wake.
struct AXWakeRitual
{
    AXWakeRitual() = default;
    // `manualAccessibilityAttempts` below 1 is raised to 1.
    AXWakeRitual(float messagingTimeout, fdn::Duration callBudget, int manualAccessibilityAttempts,
                 fdn::Duration retryDelay, QList<fdn::Duration> materializationBackoff);

    // Seconds, carried by each call.
    float messagingTimeout = 0.5F;
    // Budget of each lane run (write step or probe).
    fdn::Duration callBudget = std::chrono::milliseconds(750);
    // Write steps allowed while the application refuses.
    int manualAccessibilityAttempts = 3;
    fdn::Duration retryDelay = std::chrono::milliseconds(120);
    // The pause before each tree probe, in order.
    QList<fdn::Duration> materializationBackoff = {std::chrono::milliseconds(50), std::chrono::milliseconds(100),
                                                   std::chrono::milliseconds(200), std::chrono::milliseconds(400),
                                                   std::chrono::milliseconds(800)};
};

class AXSystemWakePerformer final : public AXWakePerforming
{
public:
    using Sleeper = std::function<QCoro::Task<void>(fdn::Duration)>;

    AXSystemWakePerformer(Platform::Accessibility::AccessibilityBus& bus, AXLaneRegistry& lanes,
                          AXWakeRitual ritual = {}, Sleeper sleeper = clockSleeper(fdn::defaultClock()));

    // Sleeps on `clock`; a cancelled sleep ends early without an error.
    static Sleeper clockSleeper(fdn::Clock& clock);

    QCoro::Task<AXWakeReport> perform(AXWakeRequest request) override;
    const AXWakeRitual& ritual() const { return m_ritual; }

private:
    // Where the wake's calls run, and the application element when the bus knows it.
    struct Target
    {
        AXCallTarget::Placement placement;
        std::optional<Platform::Accessibility::ElementHandle> application;
    };

    // Nothing when the registry did not answer within the budget.
    QCoro::Task<std::optional<Target>> locate(qint32 pid);
    QCoro::Task<std::optional<AXResult<AXSuccess>>> write(Target target);
    QCoro::Task<bool> probe(qint32 pid, Target target);

    Platform::Accessibility::AccessibilityBus* m_bus;
    AXLaneRegistry* m_lanes;
    AXWakeRitual m_ritual;
    Sleeper m_sleeper;
};

} // namespace AccessibilityKit
