// Moving a recording to another device, as the device follower decides.
#include "AudioRecordingKit/audio_recorder_implementation.h"

#include "AudioRecordingKit/recorder_support_p.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"

namespace AudioRecordingKit {

void AudioRecorderImplementation::announce(const InterruptionReason& reason)
{
    m_streams->yieldDeviceChange(DeviceChangeEvent::recordingInterrupted(reason));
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

} // namespace AudioRecordingKit
