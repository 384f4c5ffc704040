#pragma once

// Records one new key combination for one settings field while the user presses it. Keys reach
// the recorder from the application's own key monitor and from its recording tap, which takes
// the keyboard ahead of every other program. A recording ends with a committed combination, a
// cancellation (Escape, the time-out, stopRecording()) or, when the keys make no combination,
// silently. Main thread only.

#include "ShortcutsKit/key_combo.h"
#include "ShortcutsKit/local_key_monitor.h"
#include "ShortcutsKit/recording_event_tap.h"
#include "ShortcutsKit/shortcut_event_broadcaster.h"

#include "Platform/Keyboard/keyboard_layer.h"

#include "Foundation/clock.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"
#include "Foundation/value.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace fdn {
class NotificationCenter;
} // namespace fdn

namespace ShortcutsKit {

// Posted on the default notification centre, without sender, when a committed combination
// carries a modifier of one side.
const QString& shortcutRecorderSidedCommit();

namespace ShortcutRecorderSidedCommitNotificationKey {
inline constexpr const char* modifier = "modifier";
inline constexpr const char* side = "side";
} // namespace ShortcutRecorderSidedCommitNotificationKey

// What a recorder reads the keyboard through.
struct ShortcutRecorderPlatform
{
    std::shared_ptr<LocalKeyMonitors> localMonitors;
    // Where the recording tap takes the keyboard. Null: recordings run on the local monitor alone.
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard;
    // The modifier flags held right now; the keyboard layer's when null.
    std::function<EventModifierFlags()> modifierSnapshot;
    // The default clock when null.
    fdn::Clock* clock = nullptr;
    // Where a commit with a modifier of one side is told; nowhere when null.
    std::shared_ptr<fdn::NotificationCenter> notices;

    // The application's key events and the session's keyboard layer.
    static ShortcutRecorderPlatform system(std::shared_ptr<fdn::NotificationCenter> notices = nullptr);
};

// Everything of the recorder that does not depend on the field type.
class ShortcutRecorderCore
{
public:
    static constexpr std::chrono::seconds recordingTimeout{30};

    ShortcutRecorderCore(const ShortcutRecorderCore&) = delete;
    ShortcutRecorderCore& operator=(const ShortcutRecorderCore&) = delete;

    // Cancels the active recording: finishes it, then calls onCancelled. Nothing when idle.
    void stopRecording();

    void setOnCancelled(std::function<void()> handler) { m_onCancelled = std::move(handler); }
    // True when a recording starts, false when it ends, whatever the ending.
    void setOnRecordingActiveChanged(std::function<void(bool)> handler)
    {
        m_onRecordingActiveChanged = std::move(handler);
    }
    void setModifierSnapshotProvider(std::function<EventModifierFlags()> provider)
    {
        m_modifierSnapshotProvider = std::move(provider);
    }

    // Display texts of the modifiers held now, in press order.
    fdn::CurrentValue<QStringList>& currentComboKeys() { return m_currentComboKeys; }
    bool isRecording() const { return m_recording; }
    bool hasRecordingTap() const { return m_tap != nullptr; }

protected:
    explicit ShortcutRecorderCore(ShortcutRecorderPlatform platform);
    virtual ~ShortcutRecorderCore();

    void beginRecording(bool allowsModifierOnly);
    // Sends the pair of the active field and `combo`.
    virtual void publish(const KeyComboPtr& combo) = 0;
    virtual void clearActiveField() = 0;

private:
    using Alive = std::shared_ptr<ShortcutRecorderCore*>;

    bool handleLocalEvent(const LocalKeyEvent& event);
    void handleFlagsChanged(EventModifierFlags flags, int keyCode);
    void trackModifierChange(EventModifierFlags flags, int keyCode);
    void commitKeyDown(const LocalKeyEvent& event);
    void handleTapKeyDown(int keyCode, std::vector<EventModifierFlags> orderedMods,
                          std::vector<ModifierSpec> orderedSpecs);
    void commitCombo(const KeyComboPtr& combo);
    void commitFnKey();
    void commitModifierOnly(const std::vector<EventModifierFlags>& flags, const std::vector<ModifierSpec>& specs);
    void postSidedCommitIfNeeded(const KeyCombo& combo);
    void finishRecording();
    void startTimeout();
    void installRecordingTap();
    void removeRecordingTap();

    const std::shared_ptr<LocalKeyMonitors> m_localMonitors;
    const std::shared_ptr<Platform::Keyboard::KeyboardLayer> m_keyboard;
    fdn::Clock* const m_clock;
    const std::shared_ptr<fdn::NotificationCenter> m_notices;
    Alive m_alive;

    bool m_recording = false;
    fdn::CurrentValue<QStringList> m_currentComboKeys;
    std::function<void()> m_onCancelled;
    std::function<void(bool)> m_onRecordingActiveChanged;
    std::optional<fdn::Subscription> m_eventMonitor;
    fdn::TaskHandle<void> m_timeoutTask;
    std::vector<EventModifierFlags> m_pendingModifierFlags;
    std::vector<ModifierSpec> m_pendingModifierSpecs;
    std::vector<EventModifierFlags> m_orderedPressedModifiers;
    std::vector<ModifierSpec> m_orderedPressedSpecs;
    EventModifierFlags m_prevTrackedModifiers = 0;
    bool m_allowsModifierOnly = false;
    std::function<EventModifierFlags()> m_modifierSnapshotProvider;
    // The tap's callback holds the context too, for as long as it can be called.
    const std::shared_ptr<RecordingTapContext> m_tapCtx = std::make_shared<RecordingTapContext>();
    std::unique_ptr<Platform::Keyboard::KeyboardGrab> m_tap;
    // Non-zero while the tap's callback runs on this thread.
    const std::shared_ptr<int> m_tapCallbackDepth = std::make_shared<int>(0);
    std::optional<fdn::StreamContinuation<RecordingTapEvent>> m_tapEventContinuation;
    fdn::TaskHandle<void> m_tapDrainTask;
};

// `Field` names the settings field being recorded: any copyable, equality-comparable value.
template<typename Field>
class ShortcutRecorder final : public ShortcutRecorderCore
{
    static_assert(std::equality_comparable<Field> && std::copy_constructible<Field>);

public:
    using Pair = std::pair<Field, KeyComboPtr>;

    explicit ShortcutRecorder(ShortcutRecorderPlatform platform = ShortcutRecorderPlatform::system())
        : ShortcutRecorderCore(std::move(platform))
    {
    }

    // Ignored while any recording is active.
    void startRecording(const Field& field, bool allowsModifierOnly)
    {
        if (m_activeField.get())
            return;
        m_activeField.set(field);
        beginRecording(allowsModifierOnly);
    }

    // Every pair committed after the call.
    fdn::AsyncStream<Pair> combos() { return m_comboBroadcaster.subscribe(); }

    // The field being recorded; none when idle.
    fdn::CurrentValue<std::optional<Field>>& activeField() { return m_activeField; }

private:
    void publish(const KeyComboPtr& combo) override
    {
        if (const std::optional<Field> field = m_activeField.get())
            m_comboBroadcaster.yield(Pair(*field, combo));
    }
    void clearActiveField() override { m_activeField.set(std::nullopt); }

    fdn::CurrentValue<std::optional<Field>> m_activeField;
    ShortcutEventBroadcaster<Pair> m_comboBroadcaster;
};

} // namespace ShortcutsKit
