#pragma once
// The four contracts through which the listening page reaches the application. The application
// implements them; the page never resolves a service of its own. Every requirement is called on
// the main thread and the asynchronous ones start there. None throws except the shortcut saves.

#include "TextToSpeechFlow/text_to_speech_flow_types.h"

#include "ShortcutsKit/shortcut_events.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace Platform::Keyboard {
class KeyboardLayer;
}

namespace TextToSpeechFlow {

class TextToSpeechSettingsState;
class TextToSpeechStatsState;

class TextToSpeechSettingsServiceType
{
public:
    virtual ~TextToSpeechSettingsServiceType() = default;

    // Writes the stored settings, the three voice lists and the avatar closures into `state`
    // and keeps rewriting each field when its stored value changes; returns once that is set up.
    virtual QCoro::Task<void> bind(std::shared_ptr<TextToSpeechSettingsState> state) = 0;
    // The setters below store and apply a value; none writes the state, which follows the
    // stored value through the observation `bind` set up.
    virtual QCoro::Task<void> setDoubleTapOptionEnabled(bool enabled) = 0;
    // An empty id changes nothing.
    virtual QCoro::Task<void> selectVoice(QString id) = 0;
    virtual QCoro::Task<void> setSpeed(float speed) = 0;
    // Records the opening and refreshes the voice catalogue; returns at once.
    virtual void voicePickerOpened() = 0;
    // Pauses the reading when it plays or buffers, before a voice preview sounds.
    virtual void pauseActivePlayback() = 0;
    virtual void speedPickerOpened() = 0;
    // "on" or "off".
    virtual void trackSubtitlesModeChanged(const QString& status) = 0;
    virtual void trackSettingChanged(ListeningSettingName setting, const QString& previousValue,
                                     const QString& currentValue) = 0;
    // Reconciles the selected voice with the engine, then stores it.
    virtual QCoro::Task<void> setEngine(TTSEngine engine) = 0;
    virtual QCoro::Task<void> setShowMiniPlayer(bool show) = 0;
    virtual QCoro::Task<void> setShowSubtitles(bool show) = 0;
    virtual QCoro::Task<void> setHideMiniPlayer(bool hide) = 0;
    virtual QCoro::Task<void> setAutoHideDelay(int seconds) = 0;
    virtual QCoro::Task<void> setShowPlayPauseInMenuBar(bool show) = 0;
    virtual QCoro::Task<void> setShowSpeedInMenuBar(bool show) = 0;
    virtual QCoro::Task<void> setShowSpeedAsWPM(bool show) = 0;
    virtual QCoro::Task<void> setEnqueueSelectedText(bool enqueue) = 0;
    virtual QCoro::Task<void> setSaveListeningHistoryEnabled(bool enabled) = 0;
    // The number of stored listening sessions; 0 when they cannot be counted.
    virtual QCoro::Task<int> historyCount() = 0;
    // Clears every session but the one being read; failures stay with the service.
    virtual QCoro::Task<void> clearAllHistory() = 0;
};

class TextToSpeechShortcutServiceType
{
public:
    virtual ~TextToSpeechShortcutServiceType() = default;

    // Each stores `setting` and answers an advisory or none, or stores nothing and throws
    // TextToSpeechConflict.
    virtual QCoro::Task<std::optional<TextToSpeechAdvisory>> updatePlayShortcut(ShortcutsKit::ShortcutSetting) = 0;
    virtual QCoro::Task<std::optional<TextToSpeechAdvisory>> updatePauseShortcut(ShortcutsKit::ShortcutSetting) = 0;
    virtual QCoro::Task<std::optional<TextToSpeechAdvisory>> updateScreenshotShortcut(
        ShortcutsKit::ShortcutSetting) = 0;
    virtual QCoro::Task<std::optional<TextToSpeechAdvisory>> updateDecreaseSpeedShortcut(
        ShortcutsKit::ShortcutSetting) = 0;
    virtual QCoro::Task<std::optional<TextToSpeechAdvisory>> updateIncreaseSpeedShortcut(
        ShortcutsKit::ShortcutSetting) = 0;
    virtual QCoro::Task<std::optional<TextToSpeechAdvisory>> updateBackwardShortcut(ShortcutsKit::ShortcutSetting) = 0;
    virtual QCoro::Task<std::optional<TextToSpeechAdvisory>> updateForwardShortcut(ShortcutsKit::ShortcutSetting) = 0;
    // Every listening shortcut back at its default; cannot fail.
    virtual QCoro::Task<void> resetShortcutsToDefaults() = 0;
    // While true no global shortcut fires, so the keys being recorded reach the recorder.
    virtual void setRecordingActive(bool active) = 0;
    // Labels the shortcuts' keys and the messages' combinations. Main thread.
    virtual std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels() const = 0;
    // Which keys set the shortcuts off in this session; none: their own keys.
    virtual std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard() const { return nullptr; }

    // The save requirement of `field`.
    QCoro::Task<std::optional<TextToSpeechAdvisory>> update(TextToSpeechField field,
                                                            ShortcutsKit::ShortcutSetting setting);
};

class TextToSpeechStatsServiceType
{
public:
    virtual ~TextToSpeechStatsServiceType() = default;

    // Writes the current totals into `state` at once and keeps them current until released.
    virtual void bind(std::shared_ptr<TextToSpeechStatsState> state) = 0;
};

class TextToSpeechAnalyticsService
{
public:
    virtual ~TextToSpeechAnalyticsService() = default;

    virtual void track(TextToSpeechAnalyticsEvent event, const AnalyticsProperties& properties) = 0;
    // With an empty property map.
    void track(TextToSpeechAnalyticsEvent event) { track(event, AnalyticsProperties{}); }
};

} // namespace TextToSpeechFlow
