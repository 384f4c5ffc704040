#pragma once
// The stand-ins for the optional contracts a host leaves out: empty or default answers, never a
// failure, streams that end at once, nothing stored.

#include "OnboardingFlow/onboarding_services.h"

#include "Platform/KeyboardLayout/xkb_keyboard_layout_source.h"
#include "ShortcutsKit/key_code_transformer.h"

namespace OnboardingFlow {

class NoOpAuthenticationService final : public OnboardingAuthenticationService
{
public:
    using OnboardingAuthenticationService::OnboardingAuthenticationService;
    OnboardingAuthenticationState authenticationState() const override { return m_authenticationState; }
    // At once, as a new user with an empty id.
    QCoro::Task<OnboardingAuthResult> signIn(OnboardingAuthMethod method, QWindow* window) override;
    QCoro::Task<void> cancelSignIn() override;

private:
    OnboardingAuthenticationState m_authenticationState = OnboardingAuthenticationState::idle();
};

class NoOpDictationService final : public OnboardingDictationService
{
public:
    fdn::AsyncStream<OnboardingDictationState> states() override;
    fdn::AsyncStream<float> audioLevels() override;
    QCoro::Task<void> startDictation(QString demoApplicationName) override;
    QCoro::Task<QString> stopDictation() override;
    void cancelDictation() override {}
};

class NoOpLanguageService final : public OnboardingLanguageService
{
public:
    QCoro::Task<std::optional<OnboardingLanguageSelection>> loadLanguages() override;
    QCoro::Task<bool> saveLanguages(QStringList codes) override;
};

class NoOpMicrophoneService final : public OnboardingMicrophoneService
{
public:
    fdn::AsyncStream<float> audioLevels() override;
    fdn::AsyncStream<DeviceChange> deviceChanges() override;
    QCoro::Task<QList<OnboardingAudioDevice>> availableDevices() override;
    QCoro::Task<void> selectDevice(QString deviceID) override;
    QCoro::Task<std::optional<QString>> savedDeviceUID() override;
    QCoro::Task<void> saveDeviceUID(QString deviceID) override;
    QCoro::Task<bool> isClamshellModeActive() override;
    QCoro::Task<void> startLevelMonitoring() override;
    QCoro::Task<void> stopLevelMonitoring() override;
    bool isMicrophoneAuthorized() override { return true; }
    void openMicrophoneSettings() override {}
};

class NoOpSpeedService final : public OnboardingSpeedService
{
public:
    QCoro::Task<float> loadSpeed() override;
    QCoro::Task<void> saveSpeed(float factor) override;
};

// Speaks nothing; its state streams end at once.
class NoOpReadingService final : public OnboardingReadingService
{
public:
    void speak(const QString&, const QString&) override {}
    void pause() override {}
    void resume() override {}
    void stop() override {}
    fdn::AsyncStream<SpeechState> speechStates() override;
    QCoro::Task<void> preload(QList<PreloadItem> items) override;
};

// For a host that gives the voice steps no voices: an empty list, a default voice without an id,
// no changes (the stream ends at once).
class NoOpVoiceService final : public OnboardingVoiceService
{
public:
    QCoro::Task<QList<OnboardingVoice>> recommendedVoices() override;
    QCoro::Task<OnboardingVoice> voicesForSetup() override;
    fdn::AsyncStream<std::monostate> voicesChanged() override;
};

// Plays nothing; its streams end at once.
class NoOpVoicePreviewService final : public OnboardingVoicePreviewService
{
public:
    fdn::AsyncStream<VoicePreviewPlayback> playbackStates() override;
    fdn::AsyncStream<float> audioLevels() override;
    QCoro::Task<void> playAtCurrentRate(OnboardingVoice voice) override;
    QCoro::Task<void> play(OnboardingVoice voice, float rate) override;
    void stop() override {}
};

class NoOpScreenshotService final : public OnboardingScreenshotService
{
public:
    // Cancelled, without calling either callback.
    QCoro::Task<OnboardingScreenshotResult> captureAndRead(std::function<void()> onReadingStarted,
                                                           std::function<void()> onReadingFinished) override;
    void stop() override {}
};

class NoOpOnboardingShortcutObservability final : public OnboardingShortcutObservability
{
public:
    void recordPhase(const OnboardingShortcutObservation&) override {}
    void recordEvent(const OnboardingShortcutObservation&) override {}
};

// Dictation: fn held; reading: Option-A tapped; screenshot: Option-X tapped. None modifiable;
// a new combination on every call; applying accepts anything and stores nothing.
// Never records: a start does nothing.
class NoOpShortcutRecording final : public OnboardingShortcutRecording
{
public:
    void startRecording(bool) override {}
    void stopRecording() override {}
    bool isRecording() const override { return false; }
};

class NoOpShortcutService final : public OnboardingShortcutService
{
public:
    QCoro::Task<ShortcutsKit::ShortcutSetting> currentDictationShortcut() override;
    ShortcutsKit::ShortcutSetting defaultDictationShortcut() override;
    QCoro::Task<std::optional<DictationShortcutAdvisory>> applyDictationShortcut(
        ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<ShortcutsKit::ShortcutSetting> currentListeningShortcut() override;
    ShortcutsKit::ShortcutSetting defaultListeningShortcut() override;
    QCoro::Task<std::optional<ListeningShortcutAdvisory>> applyListeningShortcut(
        ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<ShortcutsKit::ShortcutSetting> currentScreenshotShortcut() override;
    ShortcutsKit::ShortcutSetting defaultScreenshotShortcut() override;
    QCoro::Task<std::optional<ScreenshotShortcutAdvisory>> applyScreenshotShortcut(
        ShortcutsKit::ShortcutSetting setting) override;
    // Over the fixed U.S. layout: a stand-in follows no desktop.
    ShortcutsKit::KeyCodeTransformer& keyLabels() override { return m_keyLabels; }
    fdn::AsyncStream<ShortcutsKit::ShortcutEvent> events() override;
    void startListening() override {}
    void stopListening() override {}
    void setRecordingActive(bool) override {}

private:
    ShortcutsKit::KeyCodeTransformer m_keyLabels{Platform::XkbKeyboardLayoutSource::fixed(QStringLiteral("us"))};
};

} // namespace OnboardingFlow
