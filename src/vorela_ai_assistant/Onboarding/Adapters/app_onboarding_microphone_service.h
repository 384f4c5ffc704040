#pragma once
// The microphone test's devices, level meter and saved choice over the application's recorder,
// its device rules, the lid monitor and the signed-in user's dictation settings. Main thread;
// every task reaches the adapter weakly and ends once it is gone.

#include "OnboardingFlow/onboarding_services.h"

#include "AudioRecordingKit/audio_recorder.h"

#include "Foundation/log.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>
#include <vector>

namespace OnboardingFlow {
class OnboardingMicrophoneAccess;
class SystemPrivacySettings;
} // namespace OnboardingFlow

namespace vorela {

class ClamshellDisplayStateMonitoring;
class CurrentUserObservingService;

class AppOnboardingMicrophoneService final : public OnboardingFlow::OnboardingMicrophoneService,
                                             public std::enable_shared_from_this<AppOnboardingMicrophoneService>
{
    struct Passkey
    {
    };

public:
    struct Dependencies
    {
        std::shared_ptr<AudioRecordingKit::AudioRecorder> recorder;
        std::shared_ptr<ClamshellDisplayStateMonitoring> clamshellMonitor;
        // Asked on every read or write of the saved microphone: the signed-in user's settings.
        std::function<std::shared_ptr<CurrentUserObservingService>()> currentUserObserver;
        // Whether the sound server lets us record, and the desktop's sound panel.
        std::shared_ptr<OnboardingFlow::OnboardingMicrophoneAccess> microphoneAccess;
        std::shared_ptr<OnboardingFlow::SystemPrivacySettings> privacySettings;
        fdn::Logger logger{QStringLiteral("com.vorela.ai-assistant.AppOnboardingMicrophoneService")};
    };

    static std::shared_ptr<AppOnboardingMicrophoneService> create(Dependencies dependencies);
    AppOnboardingMicrophoneService(Passkey, Dependencies dependencies);
    ~AppOnboardingMicrophoneService() override;
    AppOnboardingMicrophoneService(const AppOnboardingMicrophoneService&) = delete;
    AppOnboardingMicrophoneService& operator=(const AppOnboardingMicrophoneService&) = delete;

    fdn::AsyncStream<float> audioLevels() override;
    fdn::AsyncStream<OnboardingFlow::DeviceChange> deviceChanges() override;
    QCoro::Task<QList<OnboardingFlow::OnboardingAudioDevice>> availableDevices() override;
    QCoro::Task<void> selectDevice(QString deviceID) override;
    QCoro::Task<std::optional<QString>> savedDeviceUID() override;
    QCoro::Task<void> saveDeviceUID(QString deviceID) override;
    QCoro::Task<bool> isClamshellModeActive() override;
    QCoro::Task<void> startLevelMonitoring() override;
    QCoro::Task<void> stopLevelMonitoring() override;
    bool isMicrophoneAuthorized() override;
    void openMicrophoneSettings() override;

    // The step's list: indirect inputs (phones, aggregates, foreign virtual devices) dropped, the
    // rest in picker order.
    static QList<OnboardingFlow::OnboardingAudioDevice> mapDevices(
        const std::vector<AudioRecordingKit::AudioInputDevice>& devices);

private:
    QCoro::Task<void> selectDevice(std::optional<QString> deviceID);

    Dependencies m_dependencies;
    fdn::TaskHandle<void> m_levelTask;
    std::optional<fdn::StreamContinuation<float>> m_levelContinuation;
    std::optional<fdn::StreamContinuation<OnboardingFlow::DeviceChange>> m_deviceChangeContinuation;
    fdn::TaskHandle<void> m_deviceChangeTask;
};

} // namespace vorela
