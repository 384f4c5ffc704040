// What device losses, interruptions and a silent microphone do to a running recording session.
#include "Dictation/Input/Recording/record_session.h"

#include "AudioRecordingKit/audio_device_manager.h"

#include <cmath>

namespace vorela {

using AudioRecordingKit::DeviceChangeEvent;
using AudioRecordingKit::InterruptionReason;

QCoro::Task<void> RecordSession::monitorDeviceChanges(std::weak_ptr<RecordSession> weak,
                                                      fdn::AsyncStream<DeviceChangeEvent> events, std::stop_token token)
{
    while (true) {
        auto event = co_await events.next(token);
        if (!event || token.stop_requested())
            co_return;
        auto self = weak.lock();
        if (!self)
            co_return;
        co_await self->handleDeviceEvent(std::move(*event));
    }
}

bool RecordSession::isLive() const
{
    return m_state == RecordSessionState::recording() || m_state == RecordSessionState::noMicSignal()
        || m_state == RecordSessionState::microphoneDisconnected();
}

QCoro::Task<void> RecordSession::handleDeviceEvent(DeviceChangeEvent event)
{
    auto self = shared_from_this();
    log(SessionLogCategory::audio, QStringLiteral("device event"),
        {{QStringLiteral("event"), AudioRecordingKit::caseName(event)}, {QStringLiteral("state"), m_state.textForm()}});
    switch (event.eventCase()) {
    case DeviceChangeEvent::Case::deviceDisconnected:
        if (event.device())
            handleDeviceDisconnected(*event.device());
        co_return;
    case DeviceChangeEvent::Case::recordingInterrupted:
        break;
    case DeviceChangeEvent::Case::audioServiceRestarted:
        if (isLive())
            co_await escalateToError(QStringLiteral("audioServiceRestarted"),
                                     QStringLiteral("Audio service restarted"));
        co_return;
    default:
        co_return;
    }
    if (!isLive() || !event.reason())
        co_return;
    switch (event.reason()->reasonCase()) {
    case InterruptionReason::Case::deviceDisconnected:
    case InterruptionReason::Case::systemSleep:
        setState(RecordSessionState::microphoneDisconnected());
        break;
    case InterruptionReason::Case::systemInterruption:
        co_await escalateToError(QStringLiteral("systemInterruption"), QStringLiteral("System audio interruption"));
        break;
    case InterruptionReason::Case::exclusiveAccess:
        co_await escalateToError(QStringLiteral("exclusiveAccess"),
                                 QStringLiteral("Another app is using the microphone"));
        break;
    case InterruptionReason::Case::audioHardwareNotRunning:
        co_await escalateToError(QStringLiteral("audioHardwareNotRunning"), QStringLiteral("Audio hardware stopped"));
        break;
    case InterruptionReason::Case::permissionRevoked:
        co_await handlePermissionRevoked();
        break;
    case InterruptionReason::Case::unknown:
        co_await escalateToError(QStringLiteral("unknown"), QStringLiteral("Recording interrupted"));
        break;
    }
}

void RecordSession::handleDeviceDisconnected(const AudioRecordingKit::AudioInputDevice& device)
{
    if (m_state != RecordSessionState::recording() && m_state != RecordSessionState::noMicSignal())
        return;
    const auto current = m_recorder->currentDevice();
    if (!current) {
        log(SessionLogCategory::audio, QStringLiteral("plain deviceDisconnected - current device unknown, ignoring"),
            {{QStringLiteral("event_device_id"), QString::number(device.id)}});
        return;
    }
    bool isCurrent = device.id == current->id;
    if (isCurrent && device.uid && current->uid)
        isCurrent = *device.uid == *current->uid;
    // A Bluetooth uid holds its address and its name the owner's: logs get a hash and the kind.
    const auto loggedUid = [](const std::optional<QString>& uid) {
        return uid ? AudioRecordingKit::AudioDeviceManager::uidHash(*uid) : QStringLiteral("nil");
    };
    log(SessionLogCategory::audio, QStringLiteral("plain deviceDisconnected evaluated"),
        {{QStringLiteral("event_device_id"), QString::number(device.id)},
         {QStringLiteral("current_device_id"), QString::number(current->id)},
         {QStringLiteral("event_device_uid"), loggedUid(device.uid)},
         {QStringLiteral("current_device_uid"), loggedUid(current->uid)},
         {QStringLiteral("isCurrentDevice"), isCurrent ? QStringLiteral("true") : QStringLiteral("false")}});
    if (!isCurrent)
        return;
    log(SessionLogCategory::audio, QStringLiteral("current recording device disconnected - escalating"),
        {{QStringLiteral("device_name"), AudioRecordingKit::AudioDeviceManager::loggedName(device)}});
    setState(RecordSessionState::microphoneDisconnected());
}

QCoro::Task<void> RecordSession::escalateToError(QString reason, QString message)
{
    log(SessionLogCategory::audio, QStringLiteral("device event → error state"), {{QStringLiteral("reason"), reason}});
    co_await abortCapture();
    setState(RecordSessionState::error(RecordSessionError::interruptedWithNoRecovery(message)));
}

QCoro::Task<void> RecordSession::handlePermissionRevoked()
{
    log(SessionLogCategory::audio, QStringLiteral("device event → permission revoked mid-session"),
        {{QStringLiteral("reason"), QStringLiteral("permissionRevoked")}});
    co_await abortCapture();
    setState(RecordSessionState::error(RecordSessionError::permissionDenied()));
}

QCoro::Task<void> RecordSession::abortCapture()
{
    ++m_teardownGeneration;
    m_processingTask.cancel();
    m_processingTask = {};
    co_await m_recorder->cancelRecording();
    m_processedChunkContinuations.finish();
    co_await m_vad->reset();
    m_segmentAccumulator.reset();
    if (m_transportAccumulator)
        m_transportAccumulator->reset();
    m_accumulatedPCMData.clear();
}

void RecordSession::evaluateMicrophoneSignal(const RecordChunkResult& result)
{
    if (result.floatSamples.empty())
        return;
    const float rms = rootMeanSquare(result.floatSamples);
    if (result.endTime < NoMicrophoneSignalPolicy::warmUpEnd)
        return;
    auto& policy = m_noMicrophoneSignalState;
    if (rms > NoMicrophoneSignalPolicy::silenceThreshold) {
        const bool wasReported = policy.didEmit;
        policy = {};
        if (wasReported && m_state == RecordSessionState::noMicSignal())
            setState(RecordSessionState::recording());
        return;
    }
    if (policy.didEmit)
        return;
    if (!policy.lowSignalStartTime)
        policy.lowSignalStartTime = std::max(NoMicrophoneSignalPolicy::warmUpEnd, result.startTime);
    policy.didEmit = result.endTime - *policy.lowSignalStartTime >= NoMicrophoneSignalPolicy::runLength;
    if (!policy.didEmit)
        return;
    log(SessionLogCategory::audio, QStringLiteral("No microphone signal detected"),
        {{QStringLiteral("rms"), QString::asprintf("%.6f", double(rms))},
         {QStringLiteral("threshold"), QString::asprintf("%.6f", double(NoMicrophoneSignalPolicy::silenceThreshold))},
         {QStringLiteral("chunkEndTime"), QString::asprintf("%.2fs", result.endTime)}});
    // Only a live recording reports it: a stop under way or a failed session keeps its state.
    if (isLive())
        setState(RecordSessionState::noMicSignal());
}

} // namespace vorela
