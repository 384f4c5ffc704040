#pragma once

// The session-level tap's state and callback. It sees what other software made of the
// keyboard's events: it reports every modifier change, and the key events that the main tap
// never saw or saw with other modifiers, comparing against the main tap's last records within
// a 0.05-second window.

#include "ShortcutsKit/consumed_combos.h"
#include "ShortcutsKit/internal_event.h"
#include "ShortcutsKit/tap_event.h"

#include "Foundation/clock.h"
#include "Foundation/stream.h"
#include "Foundation/sync.h"

#include <QHash>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ShortcutsKit {

class ShortcutLogging;

class FlagsChangedTapContext final
{
public:
    using Continuation = fdn::StreamContinuation<InternalEvent>;

    // A key-down this tap reported with modifiers other than the main tap's.
    struct RedispatchedDown
    {
        int mergedCarbonMods;
        std::uint64_t rawFlags;
        fdn::ContinuousInstant recordedAt;
    };
    struct DeferredKeyUp
    {
        int keyCode;
        int carbonMods;
        std::uint64_t rawFlags;
        friend bool operator==(const DeferredKeyUp&, const DeferredKeyUp&) = default;
    };

    // The main tap's last records of a key-down and a key-up.
    struct HidRecord
    {
        std::int64_t pid = -1;
        int keyCode = -1;
        int carbonMods = -1;
        std::optional<fdn::ContinuousInstant> timestamp;
    };
    // The records as they stood when the main tap handed an event over, and when that was.
    struct HidRecords
    {
        HidRecord down;
        HidRecord up;
        fdn::ContinuousInstant at;
    };

    // How long a main-tap record counts as the same press (exclusive).
    static constexpr fdn::Duration hidMatchWindow = std::chrono::milliseconds(50);
    static constexpr std::size_t redispatchedDownLimit = 32;

    // `clock` dates the main tap's records and outlives the context.
    explicit FlagsChangedTapContext(std::shared_ptr<ShortcutLogging> shortcutLogger,
                                    fdn::Clock& clock = fdn::defaultClock());
    FlagsChangedTapContext(const FlagsChangedTapContext&) = delete;
    FlagsChangedTapContext& operator=(const FlagsChangedTapContext&) = delete;

    const std::shared_ptr<ShortcutLogging>& shortcutLogger() const { return m_shortcutLogger; }

    // What the main tap saw; called on its thread.
    void recordHidKeyDown(std::int64_t pid, int keyCode, int carbonMods);
    void recordHidKeyUp(std::int64_t pid, int keyCode, int carbonMods);
    bool isModifierMismatchedDown(std::int64_t pid, int keyCode, int carbonMods) const;
    bool isUnseenAtHidDown(std::int64_t pid, int keyCode) const;
    bool isModifierMismatchedUp(std::int64_t pid, int keyCode, int carbonMods) const;
    bool isUnseenAtHidUp(std::int64_t pid, int keyCode) const;
    HidRecords hidRecords() const;
    std::optional<RedispatchedDown> takeRedispatchedDown(std::int64_t pid, int keyCode);
    std::size_t redispatchedDownCount() const;
    void clearRedispatchedDowns();

    // The same content as the main tap's consumed combinations.
    void setConsumeConfig(ConsumedComboSet combos, ConsumedSpecStore store);
    void setRecordingActive(bool active);
    bool isRecordingActive() const;

    std::optional<DeferredKeyUp> pendingDeferredKeyUp() const;
    std::optional<DeferredKeyUp> takePendingDeferredKeyUp();

    std::shared_ptr<TapPort> tapPort() const;
    void setTapPort(std::shared_ptr<TapPort> port);
    void setContinuation(std::optional<Continuation> continuation);
    // Finishes the stored continuation, if any, and clears it.
    void finishContinuation();

    // Posts a flags-changed event carrying `flags`, with the key code of its highest-ranked
    // modifier, through the installed poster (none: nothing is posted).
    void postSyntheticFlagsChanged(std::uint64_t flags);
    void setEventPoster(std::function<void(const TapEvent&)> poster);

    TapVerdict callback(const TapEvent& event);
    // For an event of the same input stream as the main tap's, handed over right after the main
    // tap handled it: judged against the records of that moment. A burst of keys can run ahead
    // of this thread, and the live records would then describe a later key.
    TapVerdict callback(const TapEvent& event, const HidRecords& seen);

private:
    struct RedispatchedDownKey
    {
        std::int64_t pid;
        int keyCode;
        friend bool operator==(const RedispatchedDownKey&, const RedispatchedDownKey&) = default;
        friend size_t qHash(const RedispatchedDownKey& key, size_t seed = 0)
        {
            return ::qHashMulti(seed, key.pid, key.keyCode);
        }
    };
    struct ConsumeConfig
    {
        ConsumedComboSet combos;
        ConsumedSpecStore specStore;
    };

    static bool isRecent(const HidRecord& record, fdn::ContinuousInstant now);
    static bool mismatched(const HidRecord& record, fdn::ContinuousInstant at, std::int64_t pid, int keyCode,
                           int carbonMods);
    static bool unseen(const HidRecord& record, fdn::ContinuousInstant at, std::int64_t pid, int keyCode);
    TapVerdict dispatch(const TapEvent& event, const HidRecords& seen);
    void recordRedispatch(std::int64_t pid, int keyCode, int carbonMods, std::uint64_t flags);
    // (consumed, sided-ok) of a combination under the current configuration.
    std::pair<bool, bool> consumption(int keyCode, int carbonMods, std::uint64_t flags) const;
    void yield(InternalEvent event);
    void flushPending();
    TapVerdict handleKeyDown(const TapEvent& event, const HidRecords& seen);
    TapVerdict handleKeyUp(const TapEvent& event, const HidRecords& seen);
    TapVerdict handleFlagsChanged(const TapEvent& event);
    TapVerdict handleDisabled(const TapEvent& event);

    const std::shared_ptr<ShortcutLogging> m_shortcutLogger;
    fdn::Clock& m_clock;

    mutable std::mutex m_dedupLock;
    HidRecord m_lastHidKeyDown;
    HidRecord m_lastHidKeyUp;
    QHash<RedispatchedDownKey, RedispatchedDown> m_redispatchedDowns;

    fdn::Mutexed<ConsumeConfig> m_consumeConfig;

    mutable std::mutex m_pendingDeferredKeyUpLock;
    std::optional<DeferredKeyUp> m_pendingDeferredKeyUp;

    fdn::Mutexed<bool> m_isRecordingActive;

    mutable std::mutex m_tapPortLock;
    std::shared_ptr<TapPort> m_tapPort;

    fdn::Mutexed<std::optional<Continuation>> m_continuation;

    fdn::Mutexed<std::function<void(const TapEvent&)>> m_eventPoster;
};

} // namespace ShortcutsKit
