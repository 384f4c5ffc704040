#include "Onboarding/Adapters/app_onboarding_microphone_service.h"

#include "OnboardingFlow/Screens/permission_services.h"

#include "AudioRecordingKit/intelligent_device_selection.h"
#include "Dictation/Input/ClamshellDisplay/clamshell_display_state.h"
#include "DictationSession/dictation_device_selection_strategy.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/follow.h"

#include <utility>

namespace vorela {

using AudioRecordingKit::AudioInputDevice;
using OnboardingFlow::DeviceChange;
using OnboardingFlow::OnboardingAudioDevice;

namespace {

QString deviceKey(const AudioInputDevice& device)
{
    return device.uid ? *device.uid : QString::number(device.id);
}

SettingPtr<QString> savedMicrophoneSetting(const AppOnboardingMicrophoneService::Dependencies& dependencies)
{
    const std::shared_ptr<CurrentUserObservingService> users = dependencies.currentUserObserver
        ? dependencies.currentUserObserver()
        : nullptr;
    const std::shared_ptr<UserPreferencesInteractor> preferences = users ? users->preferencesInteractor() : nullptr;
    return preferences ? preferences->dictation()->microphoneDeviceUID : nullptr;
}

} // namespace

std::shared_ptr<AppOnboardingMicrophoneService> AppOnboardingMicrophoneService::create(Dependencies dependencies)
{
    return std::make_shared<AppOnboardingMicrophoneService>(Passkey{}, std::move(dependencies));
}

AppOnboardingMicrophoneService::AppOnboardingMicrophoneService(Passkey, Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

AppOnboardingMicrophoneService::~AppOnboardingMicrophoneService()
{
    m_levelTask.cancel();
    m_deviceChangeTask.cancel();
}

QList<OnboardingAudioDevice> AppOnboardingMicrophoneService::mapDevices(const std::vector<AudioInputDevice>& devices)
{
    std::vector<AudioInputDevice> direct;
    for (const AudioInputDevice& device : devices) {
        if (!device.isNonPhysicalDevice())
            direct.push_back(device);
    }
    QList<OnboardingAudioDevice> mapped;
    for (const AudioInputDevice& device : AudioRecordingKit::sortedForPicker(std::move(direct)))
        mapped.push_back({deviceKey(device), device.displayName(), device.isDefault, device.isInternalMicrophone()});
    return mapped;
}

fdn::AsyncStream<float> AppOnboardingMicrophoneService::audioLevels()
{
    if (m_levelContinuation)
        m_levelContinuation->finish();
    auto [stream, continuation] = fdn::makeStream<float>();
    m_levelContinuation = continuation;
    return std::move(stream);
}

fdn::AsyncStream<DeviceChange> AppOnboardingMicrophoneService::deviceChanges()
{
    if (m_deviceChangeContinuation)
        m_deviceChangeContinuation->finish();
    m_deviceChangeTask.cancel();
    auto [stream, continuation] = fdn::makeStream<DeviceChange>();
    m_deviceChangeContinuation = continuation;
    const std::weak_ptr<AppOnboardingMicrophoneService> weak = weak_from_this();
    m_deviceChangeTask = fdn::followWhileAlive(fdn::mainExecutor(), weak, m_dependencies.recorder->deviceChangeStream(),
                                               [](AppOnboardingMicrophoneService& self, const auto&) {
        if (self.m_deviceChangeContinuation)
            self.m_deviceChangeContinuation->yield(DeviceChange{});
    });
    return std::move(stream);
}

QCoro::Task<QList<OnboardingAudioDevice>> AppOnboardingMicrophoneService::availableDevices()
{
    const std::shared_ptr<AudioRecordingKit::AudioRecorder> recorder = m_dependencies.recorder;
    const std::vector<AudioInputDevice> devices = co_await recorder->availableDevices();
    co_return mapDevices(devices);
}

QCoro::Task<void> AppOnboardingMicrophoneService::selectDevice(QString deviceID)
{
    // Named first: g++ 12 mishandles a temporary built inside a co_await expression.
    std::optional<QString> requested;
    if (!deviceID.isNull())
        requested = std::move(deviceID);
    co_await selectDevice(std::move(requested));
}

QCoro::Task<void> AppOnboardingMicrophoneService::selectDevice(std::optional<QString> deviceID)
{
    const std::shared_ptr<AppOnboardingMicrophoneService> self = shared_from_this();
    const std::vector<AudioInputDevice> devices = co_await m_dependencies.recorder->availableDevices();
    std::optional<AudioInputDevice> device = DictationRecorderSelection::deviceMatchingUID(deviceID, devices);
    if (deviceID && !device) {
        m_dependencies.logger.warning(QStringLiteral("No exact match for saved microphone uid: ") + *deviceID
                                      + QStringLiteral("; falling back to default input device"));
    }
    if (!device)
        device = DictationRecorderSelection::firstDefaultDevice(devices);
    if (!device) {
        m_dependencies.logger.warning(QStringLiteral("No device found for uid: ")
                                      + deviceID.value_or(QStringLiteral("nil")));
        co_return;
    }
    try {
        co_await m_dependencies.recorder->selectDevice(*device);
    } catch (const AudioRecordingKit::AudioRecordingError& error) {
        m_dependencies.logger.error(QStringLiteral("selectDevice failed: ") + error.description());
    }
}

QCoro::Task<std::optional<QString>> AppOnboardingMicrophoneService::savedDeviceUID()
{
    const SettingPtr<QString> setting = savedMicrophoneSetting(m_dependencies);
    if (!setting)
        co_return std::nullopt;
    const QString value = co_await setting->currentValue();
    co_return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

QCoro::Task<void> AppOnboardingMicrophoneService::saveDeviceUID(QString deviceID)
{
    const SettingPtr<QString> setting = savedMicrophoneSetting(m_dependencies);
    if (!setting)
        co_return;
    const QString value = deviceID.isNull() ? QString(QLatin1String("")) : deviceID;
    co_await setting->set(value);
}

QCoro::Task<bool> AppOnboardingMicrophoneService::isClamshellModeActive()
{
    co_return m_dependencies.clamshellMonitor&& m_dependencies.clamshellMonitor->topology().isClamshellModeActive();
}

QCoro::Task<void> AppOnboardingMicrophoneService::startLevelMonitoring()
{
    const std::shared_ptr<AppOnboardingMicrophoneService> keepAlive = shared_from_this();
    m_levelTask.cancel();
    m_levelTask = {};
    try {
        co_await m_dependencies.recorder->startMonitoringLevels();
    } catch (const fdn::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        // The forwarding starts all the same and passes on whatever the recorder yields.
    }
    const std::weak_ptr<AppOnboardingMicrophoneService> weak = weak_from_this();
    m_levelTask = fdn::followWhileAlive(fdn::mainExecutor(), weak, m_dependencies.recorder->audioLevelStream(),
                                        [](AppOnboardingMicrophoneService& self, float level) {
        if (self.m_levelContinuation)
            self.m_levelContinuation->yield(level);
    });
}

QCoro::Task<void> AppOnboardingMicrophoneService::stopLevelMonitoring()
{
    const std::shared_ptr<AppOnboardingMicrophoneService> self = shared_from_this();
    m_levelTask.cancel();
    m_levelTask = {};
    co_await m_dependencies.recorder->stopMonitoringLevels();
    if (m_levelContinuation)
        m_levelContinuation->yield(0.0F);
}

bool AppOnboardingMicrophoneService::isMicrophoneAuthorized()
{
    return !m_dependencies.microphoneAccess
        || m_dependencies.microphoneAccess->authorization() == OnboardingFlow::PermissionAuthorization::authorized;
}

void AppOnboardingMicrophoneService::openMicrophoneSettings()
{
    if (m_dependencies.privacySettings)
        m_dependencies.privacySettings->open(OnboardingFlow::PrivacyPane::microphone);
}

} // namespace vorela
