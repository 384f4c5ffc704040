#include "DictationFlow/dictation_service_contracts.h"

#include "Foundation/executor.h"

namespace DictationFlow {

namespace {

QCoro::Task<void> onMain()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
}

} // namespace

QCoro::Task<void> PreviewAudioService::refreshDevices(std::shared_ptr<DictationSettingsState>)
{
    co_await onMain();
}

QCoro::Task<bool> PreviewAudioService::selectDevice(std::optional<QString>)
{
    co_await onMain();
    co_return true;
}

QCoro::Task<void> PreviewAudioService::startLevelMonitoring()
{
    co_await onMain();
}

QCoro::Task<void> PreviewAudioService::stopLevelMonitoring()
{
    co_await onMain();
}

QCoro::Task<void> PreviewSettingsService::loadSettings(std::shared_ptr<DictationSettingsState>)
{
    co_await onMain();
}

QCoro::Task<void> PreviewSettingsService::setMicrophoneDeviceUID(std::optional<QString>,
                                                                 DictationMicrophoneSelectionSource)
{
    co_await onMain();
}

QCoro::Task<void> PreviewSettingsService::setInputVolumeLevel(double)
{
    co_await onMain();
}

QCoro::Task<void> PreviewSettingsService::setEngine(DictationEngine)
{
    co_await onMain();
}

QCoro::Task<void> PreviewSettingsService::setPillMode(DictationPillMode)
{
    co_await onMain();
}

QCoro::Task<void> PreviewSettingsService::resetPillPosition()
{
    co_await onMain();
}

QCoro::Task<void> PreviewSettingsService::setSoundEffectsEnabled(bool)
{
    co_await onMain();
}

QCoro::Task<void> PreviewSettingsService::setAutoCopyEnabled(bool)
{
    co_await onMain();
}

QCoro::Task<void> PreviewSettingsService::setPolishEnabled(bool)
{
    co_await onMain();
}

QCoro::Task<void> PreviewSettingsService::setSaveHistoryEnabled(bool)
{
    co_await onMain();
}

QCoro::Task<std::int64_t> PreviewSettingsService::dictationHistoryCount()
{
    co_await onMain();
    co_return 0;
}

QCoro::Task<void> PreviewSettingsService::clearAllHistory()
{
    co_await onMain();
}

QCoro::Task<void> PreviewSettingsService::setPrivacyModeEnabled(bool)
{
    co_await onMain();
}

QCoro::Task<void> PreviewSettingsService::resetToDefaults()
{
    co_await onMain();
}

} // namespace DictationFlow
