#pragma once
// The composition over a real bus for desktop tests and benchmarks: the lifecycle stays quiet,
// trust is granted, and the writers and tree sessions are the caller's choice.
#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/ax_observation_center_system.h"

#include <memory>

namespace AccessibilityKit::testing {

class QuietLifecycleSource final : public AXApplicationLifecycleSource
{
public:
    void start(Handler) override {}
    void stop() override {}
};

class GrantedTrust final : public AccessibilityTrust
{
public:
    bool accessGranted() const override { return true; }
    fdn::AsyncStream<bool> trustUpdates() override { return m_dispatcher.subscribe(true); }
    void requestTrust() override {}
    void recheck() override {}
    void openTrustSettings() override {}
    void noteSuspectedRevocation() override {}
    void noteObservedRevocation() override {}
    void setExpeditedRegrantWatch(bool) override {}

private:
    TrustChangeDispatcher m_dispatcher;
};

inline std::unique_ptr<AccessibilityKitComposition> grantedComposition(
    AXProcessAccess& access, const std::shared_ptr<AXFrontmostApplicationTracker>& frontmost,
    AXTextWriterFactory makeWriter, AppTreeSessionFactory makeTreeSession)
{
    AccessibilityKitComposition::Parts parts;
    parts.access = &access;
    parts.lifecycleSource = std::make_unique<QuietLifecycleSource>();
    const auto wakeOutcomes = std::make_shared<AXWakeOutcomeLedger>();
    parts.observation = systemObservationDependencies(access.bus(), *access.events(), access.lanes(), frontmost,
                                                      nullptr, wakeOutcomes);
    parts.makeTrust = [] { return std::make_shared<GrantedTrust>(); };
    parts.wake = std::shared_ptr<AXWakeCoordinator>(
        new AXWakeCoordinator(access.bus(), access.lanes(), AXWakeRitual{}, *wakeOutcomes),
        [wakeOutcomes](AXWakeCoordinator* coordinator) { delete coordinator; });
    parts.makeWriter = std::move(makeWriter);
    parts.makeTreeSession = std::move(makeTreeSession);
    parts.frontmostApplication = [tracker = frontmost] { return tracker->frontmostApplication(); };
    parts.ownProcessFocus = [] { return DictationOwnProcessFocus{}; };
    parts.isSecureInputActive = [] { return false; };
    parts.profileForBundleId = [](std::optional<QString> bundleId) { return AXAppProfileRegistry::profile(bundleId); };
    return std::make_unique<AccessibilityKitComposition>(std::move(parts));
}

} // namespace AccessibilityKit::testing
