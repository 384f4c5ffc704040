// Whether this program may use the accessibility bus, followed while it runs. The system query
// is never taken at face value: a true answer after an observed revocation is stale until a
// capability probe confirms it, and a false answer while granted is confirmed before it counts.
#pragma once

#include "AccessibilityKit/accessibility_trust.h"
#include "AccessibilityKit/accessibility_trust_log.h"
#include "AccessibilityKit/accessibility_trust_probes.h"

#include "Foundation/notification_center.h"
#include "Foundation/task.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Platform::Accessibility {
class AccessibilityBus;
class AccessibilityStatusWatcher;
class ChildProcessLauncher;
} // namespace Platform::Accessibility

namespace AccessibilityKit {

// What the rest of the program sees of trust. Main thread only.
class AccessibilityTrust
{
public:
    virtual ~AccessibilityTrust() = default;

    virtual bool accessGranted() const = 0;
    // The current answer first, then every change. Each call gives a new stream.
    virtual fdn::AsyncStream<bool> trustUpdates() = 0;
    virtual void requestTrust() = 0;
    virtual void recheck() = 0;
    // Recheck; when still not granted, prompt and open the settings.
    virtual void requestTrustOrOpenSettings();
    virtual void openTrustSettings() = 0;
    virtual void noteSuspectedRevocation() = 0;
    virtual void noteObservedRevocation() = 0;
    virtual void setExpeditedRegrantWatch(bool expedited) = 0;

    // For callers about to use accessibility.
    bool recheckedAccessGranted();
};

struct AccessibilityTrustTimings
{
    fdn::Duration regrantProbeGrace = std::chrono::seconds(15);
    fdn::Duration regrantProbeInterval = std::chrono::seconds(3);
    fdn::Duration expeditedRegrantProbeGrace = std::chrono::seconds(2);
    fdn::Duration expeditedRegrantProbeInterval = std::chrono::seconds(1);
    fdn::Duration revokeProbeInterval = std::chrono::seconds(5);
    int revokeProbeBudget = 24;
    fdn::Duration trustAuditInterval = std::chrono::seconds(30);
    fdn::Duration axChangeDebounceInterval = std::chrono::milliseconds(200);
};

using FreshTrustVerdict = std::function<QCoro::Task<std::optional<bool>>()>;
// Calls its argument after each change notification, on the main thread, until the token goes.
using TrustChangeObserver = std::function<fdn::NotificationToken(std::function<void()>)>;

struct AccessibilityTrustDependencies
{
    // Main thread; never waits for the bus.
    std::function<bool()> isTrustedProbe;
    // Monotonic seconds.
    std::function<double()> now;
    CapabilityProbe capabilityProbe;
    FreshTrustVerdict freshTrustVerdict;
    std::function<void()> promptForTrust;
    std::function<void()> openSettings;
    TrustChangeObserver observeChanges;
    // Where capability probes run, one at a time; the probes and watchers run there too.
    std::shared_ptr<TrustProbeQueue> probeQueue;
    // The default clock when null.
    fdn::Clock* clock = nullptr;
    TrustLog log = TrustLog::channel();
    // What the functions above use; released only after the monitor's tasks were cancelled.
    std::shared_ptr<void> keepAlive;
    // Where every answer is written for the element cores; the monitor's own when null.
    std::shared_ptr<AccessibilityTrustState> state;
};

class AccessibilityTrustMonitor final : public AccessibilityTrust
{
public:
    // Main thread.
    AccessibilityTrustMonitor(AccessibilityTrustDependencies dependencies, AccessibilityTrustTimings timings);
    ~AccessibilityTrustMonitor() override;
    AccessibilityTrustMonitor(const AccessibilityTrustMonitor&) = delete;
    AccessibilityTrustMonitor& operator=(const AccessibilityTrustMonitor&) = delete;

    bool accessGranted() const override { return m_accessGranted; }
    const std::shared_ptr<AccessibilityTrustState>& state() const { return m_state; }
    fdn::AsyncStream<bool> trustUpdates() override;
    void requestTrust() override;
    void recheck() override;
    void openTrustSettings() override;
    void noteSuspectedRevocation() override;
    void noteObservedRevocation() override;
    void setExpeditedRegrantWatch(bool expedited) override;

    // The change notification's handler.
    void handleAXChange();

    // For tests: which background tasks are in place.
    struct Tasks
    {
        bool regrantWatch = false;
        bool trustAudit = false;
        bool suspectedRevokeProbe = false;
        bool capabilityGrantProbe = false;
        bool confirmRevocationProbe = false;
        bool axChangeDebounce = false;
        bool operator==(const Tasks&) const = default;
    };
    Tasks tasks() const;
    bool staleTrueSuppression() const { return m_staleTrueSuppression; }

private:
    using Anchor = std::weak_ptr<AccessibilityTrustMonitor*>;

    void setGranted(bool granted);
    void applyObservedGrant();
    void armWatchers();
    void scheduleDebouncedRecheck();

    void startCapabilityGrantProbe();
    void startConfirmRevocationProbe();
    void startSuspectedRevokeProber();
    void armRegrantWatcher();
    void armTrustAuditWatcher();

    template<typename F>
    fdn::TaskHandle<void> spawnProbeTask(F body);
    // Whether `task` still runs; then `notice` is logged.
    bool inFlight(const fdn::TaskHandle<void>& task, const char* notice) const;

    // Main thread: the monitor while it lives.
    static AccessibilityTrustMonitor* alive(const Anchor& anchor);

    const AccessibilityTrustDependencies m_dependencies;
    const AccessibilityTrustTimings m_timings;
    fdn::Clock& m_clock;
    TrustChangeDispatcher m_dispatcher;
    bool m_accessGranted = false;
    std::optional<double> m_lastProbeAt;
    bool m_staleTrueSuppression = false;
    bool m_expeditedRegrantWatch = false;
    fdn::TaskHandle<void> m_regrantWatchTask;
    fdn::TaskHandle<void> m_trustAuditTask;
    fdn::TaskHandle<void> m_suspectedRevokeProbeTask;
    fdn::TaskHandle<void> m_capabilityGrantProbeTask;
    fdn::TaskHandle<void> m_confirmRevocationProbeTask;
    fdn::TaskHandle<void> m_axChangeDebounceTask;
    fdn::NotificationToken m_changeObservation;
    // Tasks hold it weakly; it goes first in the destructor.
    std::shared_ptr<AccessibilityTrustMonitor*> m_anchor;
    std::shared_ptr<AccessibilityTrustState> m_state;
};

// The application's monitor: the cached bus status as the system query (its first answer awaited,
// briefly, before the monitor reads it), its change signals as the change notification, the bus
// capability check on the bus thread, a fresh verdict from this executable with 3 s, IsEnabled
// set on the user's request, no settings pane, and the standard timings; its answers go to
// `state`. The monitor keeps the pieces it is given alive.
std::unique_ptr<AccessibilityTrustMonitor> makeSystemAccessibilityTrustMonitor(
    std::shared_ptr<Platform::Accessibility::AccessibilityBus> bus,
    std::shared_ptr<Platform::Accessibility::AccessibilityStatusWatcher> status,
    std::shared_ptr<Platform::Accessibility::ChildProcessLauncher> launcher,
    std::shared_ptr<AccessibilityTrustState> state);

} // namespace AccessibilityKit
