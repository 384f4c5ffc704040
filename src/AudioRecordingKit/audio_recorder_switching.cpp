// Following devices during a recording: loss of the recording device, a new default input, a
// newly connected device, a changed data source, and failures of the capture unit itself.
#include "AudioRecordingKit/audio_recorder_implementation.h"

#include "AudioRecordingKit/recorder_support_p.h"

#include "AudioRecordingKit/intelligent_device_selection.h"
#include "AudioRecordingKit/recorder_samples_p.h"

#include "Platform/AudioInput/audio_input.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"

namespace AudioRecordingKit {

void AudioRecorderImplementation::announce(const InterruptionReason& reason)
{
    m_streams->yieldDeviceChange(DeviceChangeEvent::recordingInterrupted(reason));
}

void AudioRecorderImplementation::handleDeviceDisconnected(const AudioInputDevice& device)
{
    if (!m_currentDevice || m_currentDevice->id != device.id || !recordingActive())
        return;
    auto self = shared_from_this();
    const bool switchToDefault = m_configuration && m_configuration->autoSwitchToDefaultOnDisconnect;
    fdn::spawn(fdn::mainExecutor(), [self, switchToDefault]() -> QCoro::Task<void> {
        if (!switchToDefault) {
            if (self->m_state.stateCase() == RecordingState::Case::recording) {
                auto pauseRecordingCall = [&] { return self->pauseRecording(); };
                co_await fdn::attempt(pauseRecordingCall);
                self->announce(InterruptionReason::deviceDisconnected());
            }
            co_return;
        }
        const auto fallback = co_await self->m_worker->defaultDeviceQuietly();
        if (fallback && !fallback->isContinuityDevice()) {
            co_await self->switchRecordingDevice(*fallback, InterruptionReason::deviceDisconnected());
            co_return;
        }
        auto pauseRecordingCall = [&] { return self->pauseRecording(); };
        co_await fdn::attempt(pauseRecordingCall);
        self->announce(InterruptionReason::deviceDisconnected());
    });
}

void AudioRecorderImplementation::handleDefaultDeviceChanged(const AudioInputDevice& device)
{
    if (!(m_configuration && m_configuration->autoSwitchOnDefaultChange))
        return;
    if (m_currentDevice && !m_currentDevice->isDefault)
        return;
    if (!recordingActive() || device.isContinuityDevice())
        return;
    auto self = shared_from_this();
    fdn::spawn(fdn::mainExecutor(), [self, device]() -> QCoro::Task<void> {
        co_await self->switchRecordingDevice(
            device, InterruptionReason::unknown(QStringLiteral("Failed to switch to default input device")));
    });
}

void AudioRecorderImplementation::handleDeviceConnected(const AudioInputDevice& device)
{
    if (!(m_configuration && m_configuration->autoSwitchOnDeviceConnect) || !recordingActive())
        return;
    if (m_currentDevice && m_currentDevice->id == device.id)
        return;
    std::weak_ptr<AudioRecorderImplementation> weak = weak_from_this();
    auto logger = m_audioLogger;
    auto* worker = m_worker.get();
    fdn::spawn(fdn::mainExecutor(), [weak, logger, worker, device]() -> QCoro::Task<void> {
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
        if (self->m_currentDevice && self->m_currentDevice->id == device.id)
            co_return;
        co_await self->switchRecordingDevice(
            device, InterruptionReason::unknown(QStringLiteral("Failed to switch to connected input device")));
    });
}

void AudioRecorderImplementation::handleDataSourceChanged(std::uint32_t deviceId)
{
    if (!(m_configuration && m_configuration->autoSwitchOnDeviceConnect) || !recordingActive())
        return;
    const auto record = m_deviceManager->deviceInfo(deviceId, false);
    if (!record || !record->isHeadphones())
        return;
    if (m_currentDevice && m_currentDevice->id == deviceId) {
        m_currentDevice = record;
        return;
    }
    auto self = shared_from_this();
    const AudioInputDevice device = *record;
    fdn::spawn(fdn::mainExecutor(), [self, device]() -> QCoro::Task<void> {
        co_await self->switchRecordingDevice(
            device, InterruptionReason::unknown(QStringLiteral("Failed to switch input data source")));
    });
}

QCoro::Task<void> AudioRecorderImplementation::switchRecordingDevice(AudioInputDevice device, InterruptionReason reason)
{
    auto self = shared_from_this();
    std::exception_ptr failure;
    bool installed = false;
    auto restartCaptureCall = [&] { return restartCapture(device); };
    auto restartCaptureAttempt = co_await fdn::attempt(restartCaptureCall);
    failure = std::move(restartCaptureAttempt).into(installed);
    if (!failure) {
        // An overtaken or abandoned switch leaves the device of the unit that did get installed.
        if (installed)
            m_currentDevice = device;
        co_return;
    }
    if (m_audioLogger) {
        AudioRecordingLogMetadata metadata;
        metadata[QStringLiteral("deviceId")] = QString::number(device.id);
        metadata[QStringLiteral("deviceName")] = device.displayName();
        metadata[QStringLiteral("error")] = detail::describe(failure);
        m_audioLogger->log(AudioRecordingLogCategory::error, QStringLiteral("Failed to switch recording device"),
                           metadata);
    }
    auto pauseRecordingCall = [&] { return pauseRecording(); };
    co_await fdn::attempt(pauseRecordingCall);
    announce(reason);
}

QCoro::Task<bool> AudioRecorderImplementation::restartCapture(AudioInputDevice device)
{
    auto self = shared_from_this();
    const std::int64_t token = ++m_deviceSwitchToken;
    const bool wasRecording = m_state.stateCase() == RecordingState::Case::recording;
    const std::optional<AudioRecordingConfiguration> configuration = m_configuration;
    auto current = [this, token] { return m_deviceSwitchToken == token && recordingActive() && !m_audioUnitRecorder; };
    if (auto old = std::exchange(m_audioUnitRecorder, nullptr)) {
        const QByteArray tail = co_await m_worker->stop(old);
        if (!tail.isEmpty() && current())
            takeTail(tail);
    }
    if (!configuration || !current())
        co_return false;
    const double ms = configuration->levelUpdateInterval * 1000.0;
    auto unit = co_await m_worker->build(device.id, device.sampleRate.value_or(48000), configuration->sampleRate,
                                         configuration->channels, static_cast<int>(ms));
    if (!current()) {
        co_await m_worker->stop(unit);
        co_return false;
    }
    installCallbacks(*unit);
    if (wasRecording && m_state.stateCase() == RecordingState::Case::recording) {
        auto startOnWorkerCall = [&] { return m_worker->start(unit); };
        std::exception_ptr startError = co_await fdn::attempt(startOnWorkerCall);
        if (startError) {
            co_await m_worker->stop(unit);
            std::rethrow_exception(startError);
        }
        m_lastStreamStartDuration = unit->lastOutputStartDuration();
    }
    if (!current()) {
        co_await m_worker->stop(unit);
        co_return false;
    }
    m_audioUnitRecorder = unit;
    m_deviceManager->watchDeviceAlive(device.id);
    co_return true;
}

void AudioRecorderImplementation::handleRecorderError(const AudioRecordingError& error)
{
    InterruptionReason reason = InterruptionReason::unknown(error.description());
    if (error.errorCase() == AudioRecordingError::Case::audioCallbackError
        && error.osStatus() == Platform::AudioInputStatus::hardwareNotRunning) {
        const auto status = currentPermissionStatus();
        reason = status == MicrophonePermissionStatus::restricted || status == MicrophonePermissionStatus::denied
            ? InterruptionReason::permissionRevoked()
            : InterruptionReason::audioHardwareNotRunning();
    }
    auto self = shared_from_this();
    const std::optional<AudioInputDevice> device = m_currentDevice;
    fdn::spawn(fdn::mainExecutor(), [self, reason, device]() -> QCoro::Task<void> {
        auto pauseRecordingCall = [&] { return self->pauseRecording(); };
        co_await fdn::attempt(pauseRecordingCall);
        // The server ends a stream whose source goes before it tells of the removal: a stream
        // that died with its device is a lost device, which keeps the recording so far.
        InterruptionReason announced = reason;
        if (device) {
            const bool listed = co_await self->m_worker->isListed(device->id);
            if (!listed)
                announced = InterruptionReason::deviceDisconnected();
        }
        self->announce(announced);
    });
}

} // namespace AudioRecordingKit
