// The observation center over the real bus: per-application observers, the focus reader, the
// value reader for attribution, the liveness probe of the wake rebuild, and the frontmost
// application as the desktop last announced it.
#pragma once

#include "AccessibilityKit/ax_app_observer.h"
#include "AccessibilityKit/ax_observation_center.h"
#include "AccessibilityKit/ax_wake_outcomes.h"
#include "Platform/Workspace/workspace_applications.h"

#include <memory>
#include <vector>

namespace AccessibilityKit {

// Observers made by AXAppObserver::make, seen through the center's seam.
AXObservedApplicationFactory makeAppObserverFactory(AXAppObserver::Dependencies dependencies,
                                                    AXAppObserverSettings settings = {});

// Finds the process's application on the registry's lane, then reads its role on its own lane,
// both within the one budget. No application on the bus for the process counts as gone.
AXProcessLivenessProbe makeProcessLivenessProbe(Platform::Accessibility::AccessibilityBus& bus,
                                                std::shared_ptr<AXObserverElementBackend> backend,
                                                AXLaneRegistry& lanes);

// The children of an element whose value embeds them (one U+FFFC each), read on the element's
// lane within the observed-value budget; none for any other element or on any failure.
AXEmbeddedPartsReader makeEmbeddedPartsReader(Platform::Accessibility::AccessibilityBus& bus, AXLaneRegistry& lanes);

// The application the desktop last announced as active; none until the first announcement and
// after that application quits. Main thread only.
class AXFrontmostApplicationTracker
{
public:
    explicit AXFrontmostApplicationTracker(std::shared_ptr<Platform::WorkspaceApplicationNotifications> applications);

    std::optional<AXFrontmostApplication> frontmostApplication() const { return m_frontmost; }
    void setFrontmostApplication(std::optional<AXFrontmostApplication> application)
    {
        m_frontmost = std::move(application);
    }

private:
    std::shared_ptr<Platform::WorkspaceApplicationNotifications> m_applications;
    std::vector<fdn::Subscription> m_subscriptions;
    std::optional<AXFrontmostApplication> m_frontmost;
};

// Everything the center needs over `bus`, its `events` and `lanes` (which run on the bus's
// executor). All three, `frontmost` and `wake` must outlive the center, and `bus` and `lanes` also
// the tear-down its stop leaves on the main executor (until each observed application's lane is
// released); the focus reads find the wakes' labels in `wakeOutcomes`, the ledger `wake` writes.
AXObservationCenter::Dependencies systemObservationDependencies(
    Platform::Accessibility::AccessibilityBus& bus, Platform::Accessibility::AccessibilityEventSource& events,
    AXLaneRegistry& lanes, std::shared_ptr<AXFrontmostApplicationTracker> frontmost, AXWakeRequesting* wake,
    std::shared_ptr<AXWakeOutcomeLedger> wakeOutcomes);

} // namespace AccessibilityKit
