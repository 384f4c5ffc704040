#include "OnboardingFlow/no_op_services.h"

#include "ShortcutsKit/key_combo.h"
#include "ShortcutsKit/keys.h"

#include "Foundation/executor.h"

namespace OnboardingFlow {
namespace {

using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutSetting;

// Created already finished: a consumer's first next() ends the iteration.
template<typename T>
fdn::AsyncStream<T> finishedStream()
{
    auto [stream, continuation] = fdn::makeStream<T>(fdn::Buffering::unbounded());
    continuation.finish();
    return std::move(stream);
}

ShortcutSetting fixedSetting(ShortcutActivationType type, ShortcutsKit::KeyComboPtr combo)
{
    return ShortcutSetting{type, std::move(combo), false, {type}};
}

// Answers come from the main thread, whoever awaits them.
fdn::ResumeOn onMain()
{
    return fdn::resumeOn(fdn::mainExecutor());
}

constexpr int fnKeyCode = 63;
constexpr int aKeyCode = 0;
constexpr int xKeyCode = 7;

} // namespace

QCoro::Task<OnboardingAuthResult> NoOpAuthenticationService::signIn(OnboardingAuthMethod, QWindow*)
{
    co_await onMain();
    co_return OnboardingAuthResult{true, QString(), false};
}

QCoro::Task<void> NoOpAuthenticationService::cancelSignIn()
{
    co_await onMain();
    co_return;
}

fdn::AsyncStream<OnboardingDictationState> NoOpDictationService::states()
{
    return finishedStream<OnboardingDictationState>();
}

fdn::AsyncStream<float> NoOpDictationService::audioLevels()
{
    return finishedStream<float>();
}

QCoro::Task<void> NoOpDictationService::startDictation(QString)
{
    co_await onMain();
    co_return;
}

QCoro::Task<QString> NoOpDictationService::stopDictation()
{
    co_await onMain();
    co_return QString();
}

QCoro::Task<std::optional<OnboardingLanguageSelection>> NoOpLanguageService::loadLanguages()
{
    co_await onMain();
    co_return OnboardingLanguageSelection::storedCodes({});
}

QCoro::Task<bool> NoOpLanguageService::saveLanguages(QStringList)
{
    co_await onMain();
    co_return true;
}

fdn::AsyncStream<float> NoOpMicrophoneService::audioLevels()
{
    return finishedStream<float>();
}

fdn::AsyncStream<DeviceChange> NoOpMicrophoneService::deviceChanges()
{
    return finishedStream<DeviceChange>();
}

QCoro::Task<QList<OnboardingAudioDevice>> NoOpMicrophoneService::availableDevices()
{
    co_await onMain();
    co_return QList<OnboardingAudioDevice>();
}

QCoro::Task<void> NoOpMicrophoneService::selectDevice(QString)
{
    co_await onMain();
    co_return;
}

QCoro::Task<std::optional<QString>> NoOpMicrophoneService::savedDeviceUID()
{
    co_await onMain();
    co_return std::nullopt;
}

QCoro::Task<void> NoOpMicrophoneService::saveDeviceUID(QString)
{
    co_await onMain();
    co_return;
}

QCoro::Task<bool> NoOpMicrophoneService::isClamshellModeActive()
{
    co_await onMain();
    co_return false;
}

QCoro::Task<void> NoOpMicrophoneService::startLevelMonitoring()
{
    co_await onMain();
    co_return;
}

QCoro::Task<void> NoOpMicrophoneService::stopLevelMonitoring()
{
    co_await onMain();
    co_return;
}

QCoro::Task<QList<OnboardingVoice>> NoOpVoiceService::recommendedVoices()
{
    co_await onMain();
    co_return {};
}

QCoro::Task<OnboardingVoice> NoOpVoiceService::voicesForSetup()
{
    co_await onMain();
    co_return OnboardingVoice{};
}

fdn::AsyncStream<std::monostate> NoOpVoiceService::voicesChanged()
{
    return finishedStream<std::monostate>();
}

fdn::AsyncStream<VoicePreviewPlayback> NoOpVoicePreviewService::playbackStates()
{
    return finishedStream<VoicePreviewPlayback>();
}

fdn::AsyncStream<float> NoOpVoicePreviewService::audioLevels()
{
    return finishedStream<float>();
}

QCoro::Task<void> NoOpVoicePreviewService::playAtCurrentRate(OnboardingVoice)
{
    co_await onMain();
    co_return;
}

QCoro::Task<void> NoOpVoicePreviewService::play(OnboardingVoice, float)
{
    co_await onMain();
    co_return;
}

QCoro::Task<float> NoOpSpeedService::loadSpeed()
{
    co_await onMain();
    co_return 1.0F;
}

QCoro::Task<void> NoOpSpeedService::saveSpeed(float)
{
    co_await onMain();
    co_return;
}

fdn::AsyncStream<SpeechState> NoOpReadingService::speechStates()
{
    auto pair = fdn::makeStream<SpeechState>();
    pair.continuation.finish();
    return std::move(pair.stream);
}

QCoro::Task<void> NoOpReadingService::preload(QList<PreloadItem>)
{
    co_return;
}

QCoro::Task<OnboardingScreenshotResult> NoOpScreenshotService::captureAndRead(std::function<void()>,
                                                                              std::function<void()>)
{
    co_await onMain();
    co_return OnboardingScreenshotResult::cancelled;
}

ShortcutSetting NoOpShortcutService::defaultDictationShortcut()
{
    return fixedSetting(ShortcutActivationType::hold, ShortcutsKit::KeyCombo::make(fnKeyCode, 0));
}

ShortcutSetting NoOpShortcutService::defaultListeningShortcut()
{
    return fixedSetting(ShortcutActivationType::tap,
                        ShortcutsKit::KeyCombo::fromRawModifiers(aKeyCode, ShortcutsKit::EventModifierFlag::option));
}

ShortcutSetting NoOpShortcutService::defaultScreenshotShortcut()
{
    return fixedSetting(ShortcutActivationType::tap,
                        ShortcutsKit::KeyCombo::fromRawModifiers(xKeyCode, ShortcutsKit::EventModifierFlag::option));
}

QCoro::Task<ShortcutSetting> NoOpShortcutService::currentDictationShortcut()
{
    co_await onMain();
    co_return defaultDictationShortcut();
}

QCoro::Task<ShortcutSetting> NoOpShortcutService::currentListeningShortcut()
{
    co_await onMain();
    co_return defaultListeningShortcut();
}

QCoro::Task<ShortcutSetting> NoOpShortcutService::currentScreenshotShortcut()
{
    co_await onMain();
    co_return defaultScreenshotShortcut();
}

QCoro::Task<std::optional<DictationShortcutAdvisory>> NoOpShortcutService::applyDictationShortcut(ShortcutSetting)
{
    co_await onMain();
    co_return std::nullopt;
}

QCoro::Task<std::optional<ListeningShortcutAdvisory>> NoOpShortcutService::applyListeningShortcut(ShortcutSetting)
{
    co_await onMain();
    co_return std::nullopt;
}

QCoro::Task<std::optional<ScreenshotShortcutAdvisory>> NoOpShortcutService::applyScreenshotShortcut(ShortcutSetting)
{
    co_await onMain();
    co_return std::nullopt;
}

fdn::AsyncStream<ShortcutsKit::ShortcutEvent> NoOpShortcutService::events()
{
    return finishedStream<ShortcutsKit::ShortcutEvent>();
}

} // namespace OnboardingFlow
