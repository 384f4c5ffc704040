#include "AudioRecordingKit/recorder_device_follower.h"

#include "AudioRecordingKit/audio_device_manager.h"
#include "AudioRecordingKit/capture_unit_worker.h"
#include "AudioRecordingKit/intelligent_device_selection.h"

#include "Platform/AudioInput/audio_input.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"
#include "Foundation/task.h"

namespace AudioRecordingKit {

namespace {

QCoro::Task<void> pauseQuietly(RecorderDeviceHost& host)
{
    auto pauseRecordingCall = [&] { return host.pauseRecording(); };
    co_await fdn::attempt(pauseRecordingCall);
}

} // namespace

RecorderDeviceFollower::RecorderDeviceFollower(AudioDeviceManager& devices, CaptureUnitWorker& worker,
                                               std::shared_ptr<AudioRecordingLogging> logger)
    : m_devices(devices)
    , m_worker(worker)
    , m_logger(std::move(logger))
{
}

void RecorderDeviceFollower::follow(const DeviceChangeEvent& event)
{
    switch (event.eventCase()) {
    case DeviceChangeEvent::Case::deviceConnected:
        deviceConnected(*event.device());
        break;
    case DeviceChangeEvent::Case::deviceDisconnected:
        deviceDisconnected(*event.device());
        break;
    case DeviceChangeEvent::Case::defaultDeviceChanged:
        defaultDeviceChanged(*event.device());
        break;
    case DeviceChangeEvent::Case::dataSourceChanged:
        dataSourceChanged(event.deviceId());
        break;
    case DeviceChangeEvent::Case::recordingInterrupted:
    case DeviceChangeEvent::Case::recordingResumed:
    case DeviceChangeEvent::Case::audioServiceRestarted:
        break;
    }
}

void RecorderDeviceFollower::deviceDisconnected(const AudioInputDevice& device)
{
    auto self = m_host.lock();
    if (!self)
        return;
    const auto current = self->currentDevice();
    if (!current || current->id != device.id || !self->recordingActive())
        return;
    const auto& configuration = self->recordingConfiguration();
    const bool switchToDefault = configuration && configuration->autoSwitchToDefaultOnDisconnect;
    // The host owns this: `follower` is alive while `self` is.
    fdn::spawn(fdn::mainExecutor(), [self, follower = this, switchToDefault]() -> QCoro::Task<void> {
        if (!switchToDefault) {
            if (self->state().stateCase() == RecordingState::Case::recording) {
                co_await pauseQuietly(*self);
                self->announce(InterruptionReason::deviceDisconnected());
            }
            co_return;
        }
        const auto fallback = co_await follower->m_worker.defaultDeviceQuietly();
        if (fallback && !fallback->isContinuityDevice()) {
            co_await self->switchRecordingDevice(*fallback, InterruptionReason::deviceDisconnected());
            co_return;
        }
        co_await pauseQuietly(*self);
        self->announce(InterruptionReason::deviceDisconnected());
    });
}

void RecorderDeviceFollower::defaultDeviceChanged(const AudioInputDevice& device)
{
    auto self = m_host.lock();
    if (!self)
        return;
    const auto& configuration = self->recordingConfiguration();
    if (!(configuration && configuration->autoSwitchOnDefaultChange))
        return;
    const auto current = self->currentDevice();
    if (current && !current->isDefault)
        return;
    if (!self->recordingActive() || device.isContinuityDevice())
        return;
    fdn::spawn(fdn::mainExecutor(), [self, device]() -> QCoro::Task<void> {
        co_await self->switchRecordingDevice(
            device, InterruptionReason::unknown(QStringLiteral("Failed to switch to default input device")));
    });
}

void RecorderDeviceFollower::deviceConnected(const AudioInputDevice& device)
{
    auto host = m_host.lock();
    if (!host)
        return;
    const auto& configuration = host->recordingConfiguration();
    if (!(configuration && configuration->autoSwitchOnDeviceConnect) || !host->recordingActive())
        return;
    if (const auto current = host->currentDevice(); current && current->id == device.id)
        return;
    auto* worker = &m_worker;
    fdn::spawn(fdn::mainExecutor(), [weak = m_host, logger = m_logger, worker, device]() -> QCoro::Task<void> {
        std::vector<AudioInputDevice> devices;
        {
            auto self = weak.lock();
            if (!self)
                co_return;
            devices = co_await worker->devices();
        }
        const auto chosen = IntelligentDeviceSelection(logger).selectDevice(devices);
        auto self = weak.lock();
        if (!chosen || chosen->id != device.id || !self || !self->recordingActive())
            co_return;
        if (const auto current = self->currentDevice(); current && current->id == device.id)
            co_return;
        co_await self->switchRecordingDevice(
            device, InterruptionReason::unknown(QStringLiteral("Failed to switch to connected input device")));
    });
}

void RecorderDeviceFollower::dataSourceChanged(std::uint32_t deviceId)
{
    auto self = m_host.lock();
    if (!self)
        return;
    const auto& configuration = self->recordingConfiguration();
    if (!(configuration && configuration->autoSwitchOnDeviceConnect) || !self->recordingActive())
        return;
    const auto record = m_devices.deviceInfo(deviceId, false);
    if (!record || !record->isHeadphones())
        return;
    if (const auto current = self->currentDevice(); current && current->id == deviceId) {
        self->setCurrentDevice(*record);
        return;
    }
    const AudioInputDevice device = *record;
    fdn::spawn(fdn::mainExecutor(), [self, device]() -> QCoro::Task<void> {
        co_await self->switchRecordingDevice(
            device, InterruptionReason::unknown(QStringLiteral("Failed to switch input data source")));
    });
}

void RecorderDeviceFollower::unitFailed(const AudioRecordingError& error)
{
    auto self = m_host.lock();
    if (!self)
        return;
    InterruptionReason reason = InterruptionReason::unknown(error.description());
    if (error.errorCase() == AudioRecordingError::Case::audioCallbackError
        && error.osStatus() == Platform::AudioInputStatus::hardwareNotRunning) {
        const auto status = self->currentPermissionStatus();
        reason = status == MicrophonePermissionStatus::restricted || status == MicrophonePermissionStatus::denied
            ? InterruptionReason::permissionRevoked()
            : InterruptionReason::audioHardwareNotRunning();
    }
    const std::optional<AudioInputDevice> device = self->currentDevice();
    fdn::spawn(fdn::mainExecutor(), [self, follower = this, reason, device]() -> QCoro::Task<void> {
        co_await pauseQuietly(*self);
        // The server ends a stream whose source goes before it tells of the removal: a stream
        // that died with its device is a lost device, which keeps the recording so far.
        InterruptionReason announced = reason;
        if (device) {
            const bool listed = co_await follower->m_worker.isListed(device->id);
            if (!listed)
                announced = InterruptionReason::deviceDisconnected();
        }
        self->announce(announced);
    });
}

} // namespace AudioRecordingKit
