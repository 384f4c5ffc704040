#pragma once

// Keeps the global shortcut taps working without the user's help: a check every 5 seconds
// (missing tap, lost trust, secure input, a disabled tap, a delivery wedge, a silent tap) with a
// fixed response to each, and, while modifiers are tracked as pressed, a 250 ms poll that has
// the release of a modifier the system reports up synthesized. Every status change goes out
// once as a health event.

#include "ShortcutsKit/held_keys.h"
#include "ShortcutsKit/keys.h"
#include "ShortcutsKit/secure_input_holder.h"
#include "ShortcutsKit/shortcut_diagnostics.h"
#include "ShortcutsKit/tap_event.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace ShortcutsKit {

class EventTapManager;

// Every health event of the shortcut subsystem.
struct ShortcutsHealthEvent
{
    struct RegistrationSucceeded
    {
        int consumedCombos = 0;
        bool consumeFnKey = false;
    };
    struct RegistrationFailed
    {
        QString reason;
    };
    struct HealthChanged
    {
        QString status;
        std::optional<QString> reason;
        bool secureInputActive = false;
    };
    struct StaleKeyRecovered
    {
        Modifier modifier;
        KeySide side;
        bool secureInputActive = false;
    };
    struct PhantomKeyReaped
    {
        int keyCode = 0;
        int carbonModifiers = 0;
        int ageSeconds = 0;
    };
    struct SideMismatchSuppressed
    {
        Modifier modifier;
        KeySide expectedSide;
        KeySide observedSide;
    };
    struct CodableMigrationEncountered
    {
        QString from;
        QString to;
    };
    struct SidedRecordingCommitted
    {
        Modifier modifier;
        KeySide side;
    };
    struct CarbonHotKeyRegistrationFailed
    {
        int keyCode = 0;
        int carbonModifiers = 0;
        int status = 0;
    };

    std::variant<RegistrationSucceeded, RegistrationFailed, HealthChanged, StaleKeyRecovered, PhantomKeyReaped,
                 SideMismatchSuppressed, CodableMigrationEncountered, SidedRecordingCommitted,
                 CarbonHotKeyRegistrationFailed>
        value;
};

using ShortcutsHealthEventHandler = std::function<void(const ShortcutsHealthEvent&)>;

// What the monitor needs of the tap manager.
class TapHealthTapManager
{
public:
    virtual ~TapHealthTapManager() = default;
    // The main tap's port; absent while there is no main tap.
    virtual std::shared_ptr<TapPort> eventTap() const = 0;
    // The last key event the main tap examined, and the last key-down or modifier change it let through.
    virtual std::optional<fdn::ContinuousInstant> lastEventDate() const = 0;
    virtual std::optional<fdn::ContinuousInstant> lastPassedEventDate() const = 0;
    virtual void recreateTaps() = 0;
    virtual void stopMainTap() = 0;
    virtual void stopFlagsChangedTap() = 0;

    // The service's tap manager, held strongly.
    static std::shared_ptr<TapHealthTapManager> of(std::shared_ptr<EventTapManager> manager);
};

// Main thread, except start/stop of the loops, which any thread may call. Both loops hold the
// monitor weakly: own it through a shared_ptr.
class TapHealthMonitor final : public std::enable_shared_from_this<TapHealthMonitor>
{
public:
    static constexpr fdn::Duration kHealthCheckPeriod = std::chrono::seconds(5);
    static constexpr fdn::Duration kStaleKeyPollPeriod = std::chrono::milliseconds(250);
    static constexpr double kKeyboardIdleLimit = 30;
    static constexpr double kWedgeMargin = 10;
    static constexpr double kTapSilenceLimit = 30;
    static constexpr int kAXFalseTicksBeforeTearDown = 2;
    static constexpr int kNilTapTicksBeforeRebuild = 6;
    static constexpr int kVetoTicksBeforeRecreation = 6;
    static constexpr int kWedgeRecreationsBeforePersistentReport = 3;

    struct VetoLogFields
    {
        int heldKeys = 0;
        std::uint64_t heldModifiers = 0;
        int activePresses = 0;
        bool multiMod = false;
        bool pendingTap = false;
    };

    TapHealthMonitor(std::shared_ptr<TapHealthTapManager> eventTapManager,
                     std::shared_ptr<ShortcutLogging> shortcutLogger, fdn::Clock& clock = fdn::defaultClock());
    ~TapHealthMonitor();
    TapHealthMonitor(const TapHealthMonitor&) = delete;
    TapHealthMonitor& operator=(const TapHealthMonitor&) = delete;

    // Installed by the owner right after construction.
    std::function<bool()> isActive = [] { return false; };
    std::function<bool()> axProvider = [] { return false; };
    std::function<bool()> isSecureInputActiveProvider = [] { return false; };
    // Not read by the checks; the service leaves it.
    std::function<std::optional<SecureInputHolder>()> secureInputHolderProvider = [] {
        return std::optional<SecureInputHolder>();
    };
    // Seconds since the session last saw a key-down or a modifier change.
    std::function<double()> systemKeyboardIdleProvider = [] { return 0.0; };
    std::function<bool(const std::shared_ptr<TapPort>&)> tapIsEnabledProvider = [](const std::shared_ptr<TapPort>&) {
        return false;
    };
    std::function<bool()> isAnyShortcutInProgress = [] { return false; };
    // Not read by the checks.
    std::function<VetoLogFields()> vetoLogFields = [] { return VetoLogFields{}; };
    std::function<ShortcutsHealthEventHandler()> onHealthEventProvider = [] { return ShortcutsHealthEventHandler(); };
    std::function<QCoro::Task<void>()> reapPhantomHeldKeys;
    std::function<void()> onDeliveryPathsTornDown;
    std::function<ActiveModifierPresses()> activeModifierPresses = [] { return ActiveModifierPresses(); };
    // The current flag word, side bits included.
    std::function<std::uint64_t()> flagsStateProvider = [] { return std::uint64_t(0); };
    // The service's flags-changed handling; key code -1 for a synthesized change.
    std::function<QCoro::Task<void>(std::uint64_t flags, int keyCode)> handleFlagsChanged;

    void start();
    void stop();
    void startStaleKeyPollIfNeeded();
    void stopStaleKeyPoll();
    void resetCounters();
    // Absent `secureInputActive` asks the provider. A repeat of the last report is dropped.
    void reportHealth(const QString& status, const std::optional<QString>& reason,
                      std::optional<bool> secureInputActive = std::nullopt);

    // One round of each loop, for the loops and for tests.
    void runHealthCheck();
    QCoro::Task<void> runStaleKeyPoll();

    // Written by the service too.
    std::optional<QString> lastReportedHealthStatus;
    QHash<std::uint64_t, fdn::ContinuousInstant> firstMissingObservation;
    double staleKeyThreshold = 0.5;
    double deliveryWedgeRecreationCooldown = 60;

    std::optional<QDateTime> secureInputActiveSince() const { return m_secureInputActiveSince; }
    int consecutiveDeliveryWedgeRecreations() const { return m_consecutiveDeliveryWedgeRecreations; }
    bool isHealthCheckRunning() const;
    bool isStaleKeyPollRunning() const;

private:
    void handleMissingTap();
    void handleDeliveryWedge(bool secureInputActive);
    void recordIncident(ShortcutDiagnosticIncident incident);
    // The poll up to the synthesized change: the flags to hand on when a modifier was stale.
    std::optional<std::uint64_t> synthesizeStaleReleases();

    const std::shared_ptr<TapHealthTapManager> m_eventTapManager;
    const std::shared_ptr<ShortcutLogging> m_shortcutLogger;
    fdn::Clock& m_clock;

    mutable std::mutex m_healthCheckTaskLock;
    fdn::TaskHandle<void> m_healthCheckTask;
    mutable std::mutex m_staleKeyPollTaskLock;
    fdn::TaskHandle<void> m_staleKeyPollTask;

    int m_consecutiveDeliveryWedgeRecreations = 0;
    std::optional<fdn::ContinuousInstant> m_lastDeliveryWedgeRecreationDate;
    bool m_deliveryWedgePersistentReported = false;
    int m_consecutiveTapDisabledTicks = 0;
    int m_consecutiveAXFalseTicks = 0;
    int m_consecutiveNilTapTicks = 0;
    int m_consecutiveShortcutVetoTicks = 0;
    std::optional<QDateTime> m_secureInputActiveSince;
};

} // namespace ShortcutsKit
