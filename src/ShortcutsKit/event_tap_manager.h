#pragma once

// The two session-wide keyboard taps through which the shortcut service sees every key press:
// the device-level main tap (its callback decides what is swallowed and reports key activity)
// and the session-level flags-changed tap (modifier changes, and key events the device level
// saw otherwise). Each runs on a named thread of its own; their output reaches the service over
// one unbounded stream of InternalEvent, replaced by a new one whenever the taps are rebuilt.
//
// On X11 both taps read the one recorded input stream of the keyboard layer: the layer's tap
// thread is "ShortcutsKit.MainEventTap" and runs the main callback, then hands each event, in
// order, to "ShortcutsKit.FlagsChangedTap". Swallowing is the layer's passive grab answered by
// the main tap's consume decision.

#include "ShortcutsKit/consumed_combos.h"
#include "ShortcutsKit/event_tap_context.h"
#include "ShortcutsKit/flags_changed_tap.h"
#include "ShortcutsKit/internal_event.h"
#include "ShortcutsKit/tap_thread_host.h"

#include "Platform/Keyboard/keyboard_layer.h"

#include "Foundation/clock.h"
#include "Foundation/stream.h"
#include "Foundation/sync.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ShortcutsKit {

class ShortcutLogging;

inline constexpr const char* mainTapThreadName = "ShortcutsKit.MainEventTap";
inline constexpr const char* flagsChangedTapThreadName = "ShortcutsKit.FlagsChangedTap";

namespace EventTapCapability {
// Whether this process may create a keyboard tap at all; leaves no tap behind.
bool canCreateEventTap(Platform::Keyboard::KeyboardLayer& keyboard);
} // namespace EventTapCapability

// The event as the taps' callbacks see it.
TapEvent tapEventFrom(const Platform::Keyboard::KeyEvent& event);

class EventTapManager final
{
public:
    enum class LogLevel { trace, debug, info, notice, warning, error, critical };

    // `keyboard` and `clock` (which dates the main tap's events) outlive the manager.
    EventTapManager(std::shared_ptr<ShortcutLogging> shortcutLogger,
                    std::shared_ptr<FlagsChangedTapContext> flagsChangedTapCtx,
                    Platform::Keyboard::KeyboardLayer& keyboard, fdn::Clock& clock = fdn::defaultClock());
    // Asks both tap threads to stop, and releases the taps even when they were never stopped.
    ~EventTapManager();
    EventTapManager(const EventTapManager&) = delete;
    EventTapManager& operator=(const EventTapManager&) = delete;

    const std::shared_ptr<EventTapContext>& tapContext() const { return m_tapContext; }
    const std::shared_ptr<FlagsChangedTapContext>& flagsChangedTapCtx() const { return m_flagsChangedTapCtx; }
    const std::shared_ptr<ShortcutLogging>& shortcutLogger() const { return m_shortcutLogger; }
    // The main tap's port; present exactly while the main tap exists.
    std::shared_ptr<TapPort> eventTap() const { return m_eventTap; }
    bool hasFlagsChangedTap() const { return m_flagsTapHost != nullptr; }

    // Hooks the owner replaces after construction, before the first start; called on the
    // thread noted.
    std::function<void(const QString& message, LogLevel level)> log = [](const QString&, LogLevel) {};
    // Main thread.
    std::function<bool()> axProvider = [] { return false; };
    std::function<void(const QString& status, std::optional<QString> reason, std::optional<bool> secureInputActive)>
        emitHealthEvent = [](const QString&, std::optional<QString>, std::optional<bool>) {};
    std::function<void(const QString& reason)> emitRegistrationFailure = [](const QString&) {};
    std::function<void(fdn::AsyncStream<InternalEvent> stream)> startEventProcessing =
        [](fdn::AsyncStream<InternalEvent>) {};
    std::function<void()> stopEventProcessing = [] {};
    std::function<void(int keyCode, int carbonModifiers, std::uint64_t rawFlags)> onDeferredKeyUp =
        [](int, int, std::uint64_t) {};
    // Another client holds a consumed combination: it is observed but not swallowed. Once per
    // combination and tap.
    std::function<void(int keyCode, int carbonModifiers)> onConsumedCombinationUnavailable = [](int, int) {};
    // Start and end of another client's keyboard grab, on the main tap's thread.
    std::function<void(const Platform::Keyboard::ForeignGrab& grab)> onForeignGrabChanged =
        [](const Platform::Keyboard::ForeignGrab&) {};
    // During another client's keyboard grab: a hot-key combination pressed or released, on the
    // main tap's thread.
    std::function<void(int keyCode, int carbonModifiers, bool pressed)> onHotKey = [](int, int, bool) {};

    // Main thread, all of them.
    void startMainTap();
    // False when the main tap is missing or this tap's thread could not start; both taps are then
    // stopped.
    bool startFlagsChangedTap();
    void stopMainTap();
    void stopFlagsChangedTap();
    // Stops and starts both taps, handing a new stream to startEventProcessing, and reports the
    // outcome as a health event.
    void recreateTaps();
    // Only asks both threads to stop; nothing is waited for or cleared.
    void stopTapThreads();

    // The consumed combinations of both taps' contexts and of the keyboard layer's grabs, kept
    // for every later tap as well.
    void setConsumedCombinations(ConsumedComboSet combos, ConsumedSpecStore store);
    // The combinations delivered through onHotKey while another client grabs the keyboard.
    void setHotKeyCombinations(std::vector<ConsumedCombo> combos);
    // What the combinations do, for the keyboard layer's taps (now and later ones).
    void setCombinationDescriptions(std::map<Platform::Keyboard::Combination, std::string> descriptions);
    Platform::Keyboard::ForeignGrab foreignGrab() const;

    // Waits, at most `limit`, until the flags-changed tap has handled the events it was given.
    bool waitForFlagsChangedTap(std::chrono::milliseconds limit) const;

private:
    // The flags-changed tap the main tap feeds, swapped as that tap starts and stops.
    using FlagsTapSlot = fdn::Mutexed<std::shared_ptr<ForwardedEventTap>>;

    Platform::Keyboard::TapHandlers mainTapHandlers();
    void applyCombinations();

    const std::shared_ptr<EventTapContext> m_tapContext;
    const std::shared_ptr<FlagsChangedTapContext> m_flagsChangedTapCtx;
    const std::shared_ptr<ShortcutLogging> m_shortcutLogger;
    Platform::Keyboard::KeyboardLayer& m_keyboard;
    std::shared_ptr<Platform::Keyboard::EventTap> m_mainTap;
    // The main tap as the context's default secure-input query finds it from the tap's thread.
    const std::shared_ptr<fdn::Mutexed<std::weak_ptr<Platform::Keyboard::EventTap>>> m_currentMainTap =
        std::make_shared<fdn::Mutexed<std::weak_ptr<Platform::Keyboard::EventTap>>>();
    std::shared_ptr<TapPort> m_eventTap;
    std::shared_ptr<ForwardedEventTap> m_flagsChangedTapSource;
    std::unique_ptr<TapThreadHost> m_flagsTapHost;
    const std::shared_ptr<FlagsTapSlot> m_flagsTapSlot = std::make_shared<FlagsTapSlot>();
    std::vector<ConsumedCombo> m_hotKeyCombos;
    std::map<Platform::Keyboard::Combination, std::string> m_descriptions;
};

} // namespace ShortcutsKit
