#pragma once
// The contracts through which onboarding screens reach the application's services. All run on
// the main thread; only signIn and the three shortcut apply requirements throw. Streams are
// unbounded and end only when their producer finishes them.

#include "OnboardingFlow/onboarding_service_types.h"

#include "AppUI/shortcut_conflict.h"
#include "ShortcutsKit/key_combo.h"
#include "ShortcutsKit/session_shortcut_keys.h"
#include "ShortcutsKit/shortcut_events.h"

#include "Foundation/stream.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QWindow;

namespace ShortcutsKit {
struct ShortcutRecorderPlatform;
} // namespace ShortcutsKit

namespace OnboardingFlow {

enum class DictationShortcutField { dictation };
enum class ListeningShortcutField { listening };
enum class ScreenshotShortcutField { screenshot };

using DictationShortcutConflict = AppUI::ShortcutConflict<DictationShortcutField>;
using DictationShortcutAdvisory = AppUI::ShortcutAdvisory<DictationShortcutField>;
using ListeningShortcutConflict = AppUI::ShortcutConflict<ListeningShortcutField>;
using ListeningShortcutAdvisory = AppUI::ShortcutAdvisory<ListeningShortcutField>;
using ScreenshotShortcutConflict = AppUI::ShortcutConflict<ScreenshotShortcutField>;
using ScreenshotShortcutAdvisory = AppUI::ShortcutAdvisory<ScreenshotShortcutField>;

// Observable: the sign-in screen follows authenticationState through its signal.
class OnboardingAuthenticationService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual OnboardingAuthenticationState authenticationState() const = 0;
    // One attempt presented over `window`; throws the host's error, a cancellation that should
    // pass silently as fdn::CancellationError.
    virtual QCoro::Task<OnboardingAuthResult> signIn(OnboardingAuthMethod method, QWindow* window) = 0;
    virtual QCoro::Task<void> cancelSignIn() = 0;
    // Whether the keyring a sign-in is kept in was found locked: a sign-in running then waits for
    // its unlock. False where nothing tells.
    virtual bool isKeyringLocked() const { return false; }
    // Asks the desktop to unlock the keyring (its own prompt).
    virtual void unlockKeyring() {}

Q_SIGNALS:
    void authenticationStateChanged();
    void keyringLockedChanged();
};

class OnboardingDictationService
{
public:
    virtual ~OnboardingDictationService() = default;
    // Each read makes a new stream and finishes the previous one.
    virtual fdn::AsyncStream<OnboardingDictationState> states() = 0;
    virtual fdn::AsyncStream<float> audioLevels() = 0;
    virtual QCoro::Task<void> startDictation(QString demoApplicationName) = 0;
    // The transcript, inserted nowhere; empty when nothing was recording.
    virtual QCoro::Task<QString> stopDictation() = 0;
    virtual void cancelDictation() = 0;
};

class OnboardingLanguageService
{
public:
    virtual ~OnboardingLanguageService() = default;
    // None when no user is signed in or the user's settings cannot be read.
    virtual QCoro::Task<std::optional<OnboardingLanguageSelection>> loadLanguages() = 0;
    virtual QCoro::Task<bool> saveLanguages(QStringList codes) = 0;
};

class OnboardingMicrophoneService
{
public:
    virtual ~OnboardingMicrophoneService() = default;
    // Each read makes a new stream and finishes the previous one.
    virtual fdn::AsyncStream<float> audioLevels() = 0;
    virtual fdn::AsyncStream<DeviceChange> deviceChanges() = 0;
    virtual QCoro::Task<QList<OnboardingAudioDevice>> availableDevices() = 0;
    // An unknown id or a failed switch falls back to the default input; never fails.
    virtual QCoro::Task<void> selectDevice(QString deviceID) = 0;
    virtual QCoro::Task<std::optional<QString>> savedDeviceUID() = 0;
    virtual QCoro::Task<void> saveDeviceUID(QString deviceID) = 0;
    // The built-in microphone cannot hear the user (lid closed on an external display).
    virtual QCoro::Task<bool> isClamshellModeActive() = 0;
    virtual QCoro::Task<void> startLevelMonitoring() = 0;
    virtual QCoro::Task<void> stopLevelMonitoring() = 0;
    // Whether the sound server lets this program record; asked at each check.
    virtual bool isMicrophoneAuthorized() = 0;
    // Where the user grants access: the desktop's sound or privacy settings.
    virtual void openMicrophoneSettings() = 0;
};

class OnboardingReadingService
{
public:
    virtual ~OnboardingReadingService() = default;
    // An empty voice id leaves the voice to the implementation.
    virtual void speak(const QString& text, const QString& voiceID) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    // Only the most recent subscriber receives states.
    virtual fdn::AsyncStream<SpeechState> speechStates() = 0;
    // May do nothing; nobody relies on its effect.
    virtual QCoro::Task<void> preload(QList<PreloadItem> items) = 0;
};

class OnboardingScreenshotService
{
public:
    virtual ~OnboardingScreenshotService() = default;
    virtual QCoro::Task<OnboardingScreenshotResult> captureAndRead(std::function<void()> onReadingStarted,
                                                                   std::function<void()> onReadingFinished) = 0;
    // Stops a reading of captureAndRead; its onReadingFinished is then not called.
    virtual void stop() = 0;
};

class OnboardingShortcutObservability
{
public:
    virtual ~OnboardingShortcutObservability() = default;
    virtual void recordPhase(const OnboardingShortcutObservation& observation) = 0;
    virtual void recordEvent(const OnboardingShortcutObservation& observation) = 0;
};

// A step's recording of a new key combination; behind it the application's recorder and its
// keyboard grab, which every end of a recording releases. Main thread.
class OnboardingShortcutRecording
{
public:
    virtual ~OnboardingShortcutRecording() = default;
    // Ignored while one runs.
    virtual void startRecording(bool allowsModifierOnly) = 0;
    // Cancels a running recording (onCancelled follows); nothing when idle.
    virtual void stopRecording() = 0;
    virtual bool isRecording() const = 0;

    // A completed combination; the recording has ended.
    std::function<void(ShortcutsKit::KeyComboPtr)> onCombo;
    // The user, the time-out or stopRecording() ended it without a combination.
    std::function<void()> onCancelled;
    // True when a recording starts, false when it ends, whatever the ending.
    std::function<void(bool)> onRecordingActiveChanged;
};

// The application's recorder with its keyboard grab, reading the keyboard through `platform`.
std::unique_ptr<OnboardingShortcutRecording> makeKeyboardShortcutRecording(
    ShortcutsKit::ShortcutRecorderPlatform platform);

class OnboardingShortcutService
{
public:
    virtual ~OnboardingShortcutService() = default;
    // Current: the user's setting, nothing written. Apply: stores the setting and answers an
    // advisory or none, or stores nothing and throws the field's conflict.
    virtual QCoro::Task<ShortcutsKit::ShortcutSetting> currentDictationShortcut() = 0;
    virtual ShortcutsKit::ShortcutSetting defaultDictationShortcut() = 0;
    virtual QCoro::Task<std::optional<DictationShortcutAdvisory>> applyDictationShortcut(
        ShortcutsKit::ShortcutSetting setting) = 0;
    virtual QCoro::Task<ShortcutsKit::ShortcutSetting> currentListeningShortcut() = 0;
    virtual ShortcutsKit::ShortcutSetting defaultListeningShortcut() = 0;
    virtual QCoro::Task<std::optional<ListeningShortcutAdvisory>> applyListeningShortcut(
        ShortcutsKit::ShortcutSetting setting) = 0;
    virtual QCoro::Task<ShortcutsKit::ShortcutSetting> currentScreenshotShortcut() = 0;
    virtual ShortcutsKit::ShortcutSetting defaultScreenshotShortcut() = 0;
    virtual QCoro::Task<std::optional<ScreenshotShortcutAdvisory>> applyScreenshotShortcut(
        ShortcutsKit::ShortcutSetting setting) = 0;
    // Labels the shortcuts' keys, and the conflicts' combinations, for the steps. Main thread.
    virtual ShortcutsKit::KeyCodeTransformer& keyLabels() = 0;
    // Which keys set the shortcuts off in this session (the desktop may bind others in their
    // place, or none); the shortcuts' own unless the host knows the session.
    virtual ShortcutsKit::SessionShortcutKeys sessionKeys()
    {
        return {std::shared_ptr<ShortcutsKit::KeyCodeTransformer>(std::shared_ptr<void>(), &keyLabels()), nullptr};
    }
    // Where no key sets `combo`'s shortcut off here, the table's `adviceKey` (one %@: where the
    // desktop binds the command); else nothing.
    QString bindAdvice(const ShortcutsKit::KeyComboPtr& combo, const QString& adviceKey);
    // Each read adds a subscriber; every subscriber receives every event.
    virtual fdn::AsyncStream<ShortcutsKit::ShortcutEvent> events() = 0;
    virtual void startListening() = 0;
    virtual void stopListening() = 0;
    // True while a step records a combination: presses are then not acted on as shortcuts.
    virtual void setRecordingActive(bool active) = 0;
    // Nothing while presses of the shortcuts reach us; else what the user can do instead, in
    // words for them (a desktop with no global shortcuts for applications), possibly empty.
    virtual std::optional<QString> whyShortcutsGoUnheard() { return std::nullopt; }
    // A recorder of its own for one step: the application's recorder and its keyboard grab
    // unless the host gives another.
    virtual std::unique_ptr<OnboardingShortcutRecording> makeRecording();
    // The flow that held this service is gone: its steps may still hold it, but it must not
    // keep the keyboard. For good; a service that grabs nothing has nothing to let go.
    virtual void invalidate() {}
};

class OnboardingSpeedService
{
public:
    virtual ~OnboardingSpeedService() = default;
    virtual QCoro::Task<float> loadSpeed() = 0;
    virtual QCoro::Task<void> saveSpeed(float factor) = 0;
};

class OnboardingVoicePreviewService
{
public:
    virtual ~OnboardingVoicePreviewService() = default;
    // Every subscriber receives every change, per voice id.
    virtual fdn::AsyncStream<VoicePreviewPlayback> playbackStates() = 0;
    virtual fdn::AsyncStream<float> audioLevels() = 0;
    // As play with the rate of the latest play call.
    virtual QCoro::Task<void> playAtCurrentRate(OnboardingVoice voice) = 0;
    // A sample that cannot be played reports failed, then idle, for its voice id.
    virtual QCoro::Task<void> play(OnboardingVoice voice, float rate) = 0;
    virtual void stop() = 0;
};

class OnboardingVoiceService
{
public:
    virtual ~OnboardingVoiceService() = default;
    // May be empty.
    virtual QCoro::Task<QList<OnboardingVoice>> recommendedVoices() = 0;
    // The default voice for set-up.
    virtual QCoro::Task<OnboardingVoice> voicesForSetup() = 0;
    // One value each time recommendedVoices() may answer otherwise (the catalogue's lists came or
    // changed), from the call on; it ends when dropped.
    virtual fdn::AsyncStream<std::monostate> voicesChanged() = 0;
};

} // namespace OnboardingFlow
