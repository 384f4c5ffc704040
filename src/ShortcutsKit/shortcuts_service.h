#pragma once

// The object through which the application receives global keyboard shortcuts. One per
// consumer, created on the main thread; it owns the taps, the health monitor, the gesture
// detector, the fn-key suppressor and the hot-key path, and lets them reach back only through
// weak references.

#include "ShortcutsKit/carbon_hot_key_delivery.h"
#include "ShortcutsKit/consumed_combos.h"
#include "ShortcutsKit/gesture_detector.h"
#include "ShortcutsKit/held_keys.h"
#include "ShortcutsKit/internal_event.h"
#include "ShortcutsKit/key_combo.h"
#include "ShortcutsKit/secure_input_holder.h"
#include "ShortcutsKit/shortcut_diagnostics.h"
#include "ShortcutsKit/shortcut_events.h"
#include "ShortcutsKit/tap_health_monitor.h"
#include "ShortcutsKit/tap_start_retry.h"
#include "ShortcutsKit/event_tap_manager.h"
#include "ShortcutsKit/flags_changed_tap.h"
#include "ShortcutsKit/frontmost_application_cache.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"
#include "Foundation/user_defaults.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Platform::Keyboard {
class KeyboardLayer;
}

namespace ShortcutsKit {

class FnKeySuppressor;

using RawFnKeyStateCallback = std::function<void(bool)>;
using HealthEventCallback = ShortcutsHealthEventHandler;
using SecureInputEpisodeEndCallback = std::function<void(const SecureInputEpisodeSummary&)>;

// What the application sees of a shortcut service. Conformers have reference semantics.
class ShortcutsServiceProtocol
{
public:
    virtual ~ShortcutsServiceProtocol() = default;

    // Each call subscribes anew; the newest 100 undelivered events are kept per subscriber.
    virtual fdn::AsyncStream<ShortcutEvent> events() = 0;
    virtual QCoro::Task<void> updateThresholds(GestureThresholds thresholds) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // True while a start gave no keyboard tap where taps can be made and the start is tried again
    // (the shortcuts do nothing meanwhile); the current value first, then every change.
    virtual fdn::AsyncStream<bool> tapRetryUpdates() = 0;
    virtual void setConsumeFnKey(bool consume) = 0;
    virtual void setRecordingActive(bool active) = 0;
    // (key code, Carbon modifier mask) pairs, every side either.
    virtual void updateConsumedKeyCombos(const std::vector<std::pair<int, int>>& combos) = 0;
    virtual void updateConsumedShortcuts(const std::vector<KeyComboPtr>& combos) = 0;
    // What each (key code, Carbon modifier mask) does, in the user's words, for a desktop that
    // lists the shortcuts in its own settings; given before the combinations it names.
    virtual void describeShortcuts(const std::map<std::pair<int, int>, QString>& descriptions) = 0;
    virtual bool isSecureInputActive() const = 0;
    virtual RawFnKeyStateCallback onRawFnKeyStateChanged() const = 0;
    virtual void setOnRawFnKeyStateChanged(RawFnKeyStateCallback callback) = 0;
    virtual HealthEventCallback onHealthEvent() const = 0;
    virtual void setOnHealthEvent(HealthEventCallback callback) = 0;
    virtual SecureInputEpisodeEndCallback onSecureInputEpisodeEnd() const = 0;
    virtual void setOnSecureInputEpisodeEnd(SecureInputEpisodeEndCallback callback) = 0;
    virtual std::optional<QDateTime> secureInputActiveSince() const = 0;
    virtual void flushDiagnostics() = 0;
};

class ShortcutsService final : public ShortcutsServiceProtocol,
                               private CarbonHotKeyHost,
                               public std::enable_shared_from_this<ShortcutsService>
{
    struct Private
    {
    };

public:
    // `keyboard` is the keyboard layer both taps and the hot-key path read (the X11 one in the
    // application, a fake in tests). `defaults`, which outlives the service, keeps what the function
    // key's suppression must put back after an unclean exit. `clock`, which outlives the service
    // too, times and dates everything the service, its taps and its detector do.
    static std::shared_ptr<ShortcutsService> create(std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard,
                                                    std::shared_ptr<ShortcutLogging> shortcutLogger,
                                                    std::function<bool()> axProvider, GestureThresholds thresholds,
                                                    fdn::UserDefaults& defaults,
                                                    fdn::Clock& clock = fdn::defaultClock());

    ShortcutsService(Private, std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard,
                     std::shared_ptr<ShortcutLogging> shortcutLogger, std::function<bool()> axProvider,
                     GestureThresholds thresholds, fdn::UserDefaults& defaults, fdn::Clock& clock);
    ~ShortcutsService() override;

    fdn::AsyncStream<ShortcutEvent> events() override;
    QCoro::Task<void> updateThresholds(GestureThresholds thresholds) override;
    void start() override;
    void stop() override;
    bool isActive() const override { return m_isActive; }
    fdn::AsyncStream<bool> tapRetryUpdates() override { return m_startRetry.retryingUpdates(); }
    void setConsumeFnKey(bool consume) override;
    void setRecordingActive(bool active) override;
    void updateConsumedKeyCombos(const std::vector<std::pair<int, int>>& combos) override;
    void updateConsumedShortcuts(const std::vector<KeyComboPtr>& combos) override;
    void describeShortcuts(const std::map<std::pair<int, int>, QString>& descriptions) override;
    bool isSecureInputActive() const override { return m_secureInputActiveProvider(); }
    RawFnKeyStateCallback onRawFnKeyStateChanged() const override { return m_onRawFnKeyStateChanged; }
    void setOnRawFnKeyStateChanged(RawFnKeyStateCallback callback) override
    {
        m_onRawFnKeyStateChanged = std::move(callback);
    }
    HealthEventCallback onHealthEvent() const override { return m_onHealthEvent; }
    void setOnHealthEvent(HealthEventCallback callback) override { m_onHealthEvent = std::move(callback); }
    SecureInputEpisodeEndCallback onSecureInputEpisodeEnd() const override { return m_onSecureInputEpisodeEnd; }
    void setOnSecureInputEpisodeEnd(SecureInputEpisodeEndCallback callback) override
    {
        m_onSecureInputEpisodeEnd = std::move(callback);
    }
    std::optional<QDateTime> secureInputActiveSince() const override;
    void flushDiagnostics() override;

    const QString& instanceId() const { return m_instanceId; }
    void log(const QString& message, fdn::LogLevel level) const override;

    // Providers: production defaults read the keyboard layer and the wall clock; tests replace them.
    void setNowProvider(std::function<QDateTime()> provider) { m_nowProvider = std::move(provider); }
    void setKeyStateProvider(std::function<bool(int)> provider) { m_keyStateProvider = std::move(provider); }
    void setFlagsStateProvider(std::function<std::uint64_t()> provider) { m_flagsStateProvider = std::move(provider); }
    void setSecureInputActiveProvider(std::function<bool()> provider)
    {
        m_secureInputActiveProvider = std::move(provider);
    }
    void setSystemKeyboardIdleProvider(std::function<double()> provider)
    {
        m_systemKeyboardIdleProvider = std::move(provider);
    }
    // Where the frontmost application's id comes from; none until set.
    void setFrontmostApplicationProvider(std::function<std::optional<QString>()> provider)
    {
        m_frontmostApplication.setProvider(std::move(provider));
    }

    // Internal road, exposed for the health monitor's closures and tests.
    void reapPhantomHeldKeys();
    const HeldKeys& heldKeys() const { return m_heldKeys; }
    const ActiveModifierPresses& activeModifierPresses() const { return m_activeModifierPresses; }
    const std::optional<StandaloneModifierTap>& lastStandaloneModifierTap() const
    {
        return m_lastStandaloneModifierTap;
    }
    std::optional<int> activeMultiModifierCarbon() const { return m_activeMultiModifierCarbon; }
    EventTapManager& eventTapManager() const { return *m_eventTapManager; }
    TapHealthMonitor& tapHealthMonitor() const { return *m_tapHealthMonitor; }
    CarbonHotKeyRegistrar& carbonHotKeyRegistrar() const { return m_hotKeys->registrar(); }
    ShortcutGestureDetector& detector() const { return *m_detector; }

    // Hot-key path (secure input).
    bool admitDelivery(const QString& shortcutID, bool isKeyUp, ShortcutDeliverySource source,
                       std::optional<bool> secureInputActiveAtClaim)
    {
        return m_hotKeys->admitDelivery(shortcutID, isKeyUp, source, secureInputActiveAtClaim);
    }

    // The key identifier of a combination.
    static ShortcutIdentifier keyIdentifier(int keyCode, int carbonModifiers);

private:
    void installClosures();
    void emitHealth(ShortcutsHealthEvent event) const override;
    // What the hot-key path asks of the service.
    QDateTime now() const override { return m_nowProvider(); }
    EventTapContext& tapContext() const override { return *m_eventTapManager->tapContext(); }
    void secureInputEpisodeEnded(const SecureInputEpisodeSummary& summary) override
    {
        if (m_onSecureInputEpisodeEnd)
            m_onSecureInputEpisodeEnd(summary);
    }
    void scheduleDetectorReset();
    std::vector<ConsumedComboSpec> specsFor(const std::vector<KeyComboPtr>& combos) const;

    // Event handling.
    void startEventProcessing(fdn::AsyncStream<InternalEvent> stream);
    QCoro::Task<void> handle(InternalEvent event);
    QCoro::Task<void> pressHeldKey(int keyCode, int carbonModifiers, ShortcutDeliverySource source,
                                   std::optional<bool> claim, std::optional<std::uint64_t> observedFlags,
                                   std::optional<std::uint64_t> eventTimestampNs);
    QCoro::Task<void> releaseHeldKey(int keyCode, int carbonModifiers, ShortcutDeliverySource source,
                                     std::optional<bool> claim, std::optional<std::uint64_t> observedFlags,
                                     std::optional<std::uint64_t> eventTimestampNs);
    void handleDeferredKeyUp(int keyCode, int carbonModifiers, std::uint64_t rawFlags);
    std::optional<QString> frontmostBundleIdentifier() { return m_frontmostApplication.bundleIdentifier(); }
    std::vector<int> heldKeyCodes() const;

    // Modifier handling.
    QCoro::Task<void> handleFlagsChanged(std::uint64_t rawFlags, int keyCode,
                                         std::optional<std::uint64_t> eventTimestampNs);
    QCoro::Task<void> handleNonModifierKeyDown();
    QCoro::Task<void> modifierPress(std::uint64_t modifier, int keyCode, std::uint64_t rawFlags,
                                    std::optional<std::uint64_t> eventTimestampNs,
                                    const std::optional<QString>& frontmost);
    QCoro::Task<void> modifierRelease(std::uint64_t modifier, std::uint64_t current, std::uint64_t rawFlags,
                                      std::optional<std::uint64_t> eventTimestampNs,
                                      const std::optional<QString>& frontmost);
    QCoro::Task<void> emitDoubledModifier(std::uint64_t modifier, std::uint64_t rawFlags,
                                          std::optional<std::uint64_t> eventTimestampNs);
    QCoro::Task<void> startMultiModifierCombo(int carbon, std::uint64_t rawFlags,
                                              std::optional<std::uint64_t> eventTimestampNs,
                                              const std::optional<QString>& frontmost);
    QCoro::Task<void> endMultiModifierCombo(int carbon, std::uint64_t rawFlags,
                                            std::optional<std::uint64_t> eventTimestampNs,
                                            const std::optional<QString>& frontmost);
    QCoro::Task<void> resetLoneModifiers(std::uint64_t current);
    void clearPendingStandaloneModifierTap();
    void scheduleDoubleTapReset();

    fdn::Clock& m_clock;
    QString m_instanceId;
    fdn::Logger m_logger;
    std::shared_ptr<ShortcutDiagnostics> m_shortcutDiagnostics;
    std::shared_ptr<ShortcutLogging> m_shortcutLogger;
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> m_keyboard;
    std::shared_ptr<ShortcutGestureDetector> m_detector;
    bool m_isActive = false;
    RawFnKeyStateCallback m_onRawFnKeyStateChanged;
    HealthEventCallback m_onHealthEvent;
    SecureInputEpisodeEndCallback m_onSecureInputEpisodeEnd;
    std::function<bool()> m_secureInputActiveProvider;
    GestureThresholds m_thresholds;
    std::shared_ptr<FlagsChangedTapContext> m_flagsChangedTapContext;
    std::shared_ptr<EventTapManager> m_eventTapManager;
    std::shared_ptr<TapHealthMonitor> m_tapHealthMonitor;
    fdn::TaskHandle<void> m_eventProcessingTask;
    fdn::TaskHandle<void> m_doubleTapResetTask;
    fdn::TaskHandle<void> m_pendingDetectorResetTask;
    FrontmostApplicationCache m_frontmostApplication;
    TapStartRetry m_startRetry;
    std::shared_ptr<FnKeySuppressor> m_fnKeySuppressor;
    std::unique_ptr<CarbonHotKeyDelivery> m_hotKeys;
    ActiveModifierPresses m_activeModifierPresses;
    std::optional<StandaloneModifierTap> m_lastStandaloneModifierTap;
    HeldKeys m_heldKeys;
    std::uint64_t m_heldModifierFlags = 0;
    std::function<std::uint64_t()> m_flagsStateProvider;
    std::function<QDateTime()> m_nowProvider;
    std::function<bool(int)> m_keyStateProvider;
    std::function<double()> m_systemKeyboardIdleProvider;
    std::function<bool()> m_axProvider;
    std::optional<int> m_activeMultiModifierCarbon;
    bool m_multiModifierComboDirtied = false;
};

} // namespace ShortcutsKit
