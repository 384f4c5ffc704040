#pragma once

// The state the main tap's callback shares with the rest of the system. Every field is read or
// written under one lock, one short hold per access; closures, the logger and the consumed
// combinations are copied out under the lock and used after it is released.

#include "ShortcutsKit/consumed_combos.h"
#include "ShortcutsKit/internal_event.h"
#include "ShortcutsKit/keys.h"
#include "ShortcutsKit/tap_event.h"

#include "Foundation/clock.h"
#include "Foundation/stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ShortcutsKit {

class ShortcutLogging;

class EventTapContext final
{
public:
    using KeyReport = std::function<void(int keyCode, int carbonModifiers, std::uint64_t rawFlags,
                                         std::optional<std::uint64_t> eventTimestampNs)>;
    using ObservedKeyDownReport = std::function<void(int keyCode, int carbonModifiers, std::uint64_t rawFlags)>;
    using HidRecord = std::function<void(std::int64_t pid, int keyCode, int carbonModifiers)>;
    using SideMismatchReport = std::function<void(Modifier modifier, KeySide expected, KeySide observed)>;
    using Continuation = fdn::StreamContinuation<InternalEvent>;

    // `clock` dates the tap's events and outlives the context.
    explicit EventTapContext(fdn::Clock& clock = fdn::defaultClock()) : m_clock(clock) {}
    EventTapContext(const EventTapContext&) = delete;
    EventTapContext& operator=(const EventTapContext&) = delete;

    fdn::Clock& clock() const { return m_clock; }
    std::shared_ptr<TapPort> tapPort() const;
    void setTapPort(std::shared_ptr<TapPort> port);
    bool consumeFnKey() const;
    void setConsumeFnKey(bool consume);
    bool fnKeyHeld() const;
    void setFnKeyHeld(bool held);
    bool isRecordingActive() const;
    void setRecordingActive(bool active);
    int timeoutCount() const;
    void incrementTimeoutCount();
    int userInputDisabledCount() const;
    void incrementUserInputDisabledCount();
    void resetUserInputDisabledCount();
    // Continuous time (it keeps counting while the system sleeps).
    std::optional<fdn::ContinuousInstant> lastEventDate() const;
    void setLastEventDate(std::optional<fdn::ContinuousInstant> date);
    std::optional<fdn::ContinuousInstant> lastPassedEventDate() const;
    void setLastPassedEventDate(std::optional<fdn::ContinuousInstant> date);
    bool hasPendingStandaloneModifierTap() const;
    void setHasPendingStandaloneModifierTap(bool pending);
    std::shared_ptr<ShortcutLogging> shortcutLogger() const;
    void setShortcutLogger(std::shared_ptr<ShortcutLogging> logger);
    ConsumedComboSet consumedCombos() const;
    ConsumedSpecStore consumedSpecStore() const;
    // Both in one hold, so a callback never sees a set from one update and a store from another.
    void setConsumed(ConsumedComboSet combos, ConsumedSpecStore store);
    std::optional<Continuation> eventContinuation() const;
    void setEventContinuation(std::optional<Continuation> continuation);
    std::optional<Continuation> takeEventContinuation();

    ObservedKeyDownReport onObservedNonModifierKeyDown() const;
    void setOnObservedNonModifierKeyDown(ObservedKeyDownReport report);
    KeyReport onKeyDown() const;
    void setOnKeyDown(KeyReport report);
    KeyReport onKeyUp() const;
    void setOnKeyUp(KeyReport report);
    HidRecord recordHidKeyDown() const;
    void setRecordHidKeyDown(HidRecord record);
    HidRecord recordHidKeyUp() const;
    void setRecordHidKeyUp(HidRecord record);
    SideMismatchReport onSideMismatchSuppressed() const;
    void setOnSideMismatchSuppressed(SideMismatchReport report);

    // Whether the system's secure event input is on; a tap disabled by user input stays off
    // while it is. Answers false until the owner installs the query.
    bool secureEventInputActive() const;
    void setSecureEventInputQuery(std::function<bool()> query);

    // Whether a key event of this combination is swallowed. A consumed combination held with
    // the wrong side's modifier passes and reports its first side mismatch.
    bool shouldConsume(int keyCode, int carbonModifiers, std::uint64_t rawFlags) const;
    // The same answer without reporting a side mismatch, for a second look at an event whose
    // decision is reported elsewhere.
    bool wouldConsume(int keyCode, int carbonModifiers, std::uint64_t rawFlags) const;
    // Notes the time of a passed key-down or flags-changed event; other types are ignored.
    void markEventPassed(TapEventType type);

private:
    template<typename T>
    T read(const T& field) const
    {
        std::lock_guard lock(m_lock);
        return field;
    }
    template<typename T, typename V>
    void write(T& field, V&& value)
    {
        std::lock_guard lock(m_lock);
        field = std::forward<V>(value);
    }

    fdn::Clock& m_clock;
    mutable std::mutex m_lock;
    std::shared_ptr<TapPort> m_tapPort;
    bool m_consumeFnKey = false;
    bool m_fnKeyHeld = false;
    bool m_isRecordingActive = false;
    int m_timeoutCount = 0;
    int m_userInputDisabledCount = 0;
    std::optional<fdn::ContinuousInstant> m_lastEventDate;
    std::optional<fdn::ContinuousInstant> m_lastPassedEventDate;
    bool m_hasPendingStandaloneModifierTap = false;
    std::shared_ptr<ShortcutLogging> m_shortcutLogger;
    ConsumedComboSet m_consumedCombos;
    ConsumedSpecStore m_consumedSpecStore;
    std::optional<Continuation> m_eventContinuation;
    ObservedKeyDownReport m_onObservedNonModifierKeyDown;
    KeyReport m_onKeyDown;
    KeyReport m_onKeyUp;
    HidRecord m_recordHidKeyDown;
    HidRecord m_recordHidKeyUp;
    SideMismatchReport m_onSideMismatchSuppressed;
    std::function<bool()> m_secureEventInputQuery;
};

} // namespace ShortcutsKit
