// Starting a recording, with fallback to the next ranked device, and the delayed output duck.
#include "AudioRecordingKit/audio_recorder_implementation.h"

#include "AudioRecordingKit/recorder_support_p.h"

#include "Foundation/attempt.h"
#include "Foundation/clock.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/log.h"

#include <cmath>
#include <limits>
#include <set>

namespace AudioRecordingKit {

using namespace std::chrono_literals;

namespace {

// A Bluetooth device's name is its owner's: the log gets the kind.
QString deviceText(const AudioInputDevice& device)
{
    return AudioDeviceManager::loggedName(device) + QStringLiteral(" (id=") + QString::number(device.id)
        + QStringLiteral(")");
}

QString startFailedLine(const AudioInputDevice& device, const QString& description)
{
    return QStringLiteral("AudioUnit start failed for ") + deviceText(device) + QStringLiteral(": ") + description
        + QStringLiteral(" — trying next available input device");
}

QString recoveredLine(const AudioInputDevice& device, std::size_t failures)
{
    return QStringLiteral("startRecording recovered on fallback device ") + deviceText(device)
        + QStringLiteral(" after ") + QString::number(failures) + QStringLiteral(" device(s) failed to start");
}

QString allFailedLine(std::size_t tried, const QString& description, const AudioInputDevice& primary)
{
    return QStringLiteral("startRecording failed on all ") + QString::number(tried)
        + QStringLiteral(" candidate device(s): ") + description + QStringLiteral(" — primary=")
        + AudioDeviceManager::loggedName(primary) + QStringLiteral(" id=") + QString::number(primary.id);
}

QString reusedStillRecordingLine(const AudioInputDevice& device)
{
    return QStringLiteral("Reused prewarmed recorder for ") + deviceText(device)
        + QStringLiteral(" was still recording — stopping and rebuilding to recover (MAC-3434)");
}

// The capture accumulation of a configuration; a non-finite or oversized interval is refused
// before anything starts.
int accumulationMs(const AudioRecordingConfiguration& configuration)
{
    const double ms = configuration.levelUpdateInterval * 1000.0;
    if (!std::isfinite(ms) || ms < 0 || ms > double(std::numeric_limits<int>::max()))
        throw AudioRecordingError::invalidFormat(QStringLiteral("level update interval out of range"));
    return static_cast<int>(ms);
}

void checkFormat(const AudioRecordingConfiguration& configuration)
{
    if (!std::isfinite(configuration.sampleRate) || configuration.sampleRate < 1
        || configuration.sampleRate > 1'000'000)
        throw AudioRecordingError::invalidFormat(QStringLiteral("sample rate out of range"));
    if (configuration.channels < 1 || configuration.channels > 32)
        throw AudioRecordingError::invalidFormat(QStringLiteral("channel count out of range"));
}

// The ranking's pick among the devices not tried yet.
} // namespace

QCoro::Task<void> AudioRecorderImplementation::startRecording(AudioRecordingConfiguration configuration)
{
    auto self = shared_from_this();
    co_await fdn::resumeOn(fdn::mainExecutor());
    if (m_isMonitoringLevels)
        co_await stopMonitoringLevels();
    if (activationPending()) {
        auto activation = m_prerollActivationTask;
        co_await activation.finished();
    }
    if (m_state.stateCase() != RecordingState::Case::idle)
        throw AudioRecordingError::alreadyRecording();
    switch (currentPermissionStatus()) {
    case MicrophonePermissionStatus::granted:
        break;
    case MicrophonePermissionStatus::notDetermined:
        throw AudioRecordingError::permissionNotDetermined();
    case MicrophonePermissionStatus::restricted:
        throw AudioRecordingError::permissionRestricted();
    case MicrophonePermissionStatus::denied:
        throw AudioRecordingError::permissionDenied();
    }
    checkFormat(configuration);
    const int accumMs = accumulationMs(configuration);

    const bool resolvesDefault = !m_currentDevice;
    const AudioInputDevice primary = co_await chosenOrDefaultDevice();
    if (resolvesDefault) {
        if (activationPending()) {
            auto activation = m_prerollActivationTask;
            co_await activation.finished();
        }
        if (m_state.stateCase() != RecordingState::Case::idle)
            throw AudioRecordingError::alreadyRecording();
    }

    m_capture->disarmSuppression();
    const double targetRate = configuration.sampleRate;
    const int channels = configuration.channels;
    if (m_isPrerolling) {
        if (m_prerollDeviceId && *m_prerollDeviceId == primary.id && m_capture->prerollSampleRate() == targetRate
            && m_prerollChannels == channels) {
            m_currentDevice = primary;
            commitRecordingStart(configuration);
            m_deviceManager->watchDeviceAlive(primary.id);
            co_return;
        }
        co_await cancelPreroll();
    }

    setState(RecordingState::starting());
    m_configuration = configuration;
    m_capture->beginRecording(configuration.sampleRate);
    m_pausedDuration = 0;
    std::shared_ptr<AudioUnitRecorder> reusable;
    if (m_prewarmState && m_prewarmState->deviceId == primary.id && m_prewarmState->sampleRate == targetRate
        && m_prewarmState->channels == channels && m_prewarmState->accumMs == accumMs)
        reusable = m_prewarmState->recorder;
    m_prewarmState.reset();

    std::set<std::uint32_t> tried;
    std::optional<std::vector<AudioInputDevice>> available;
    std::exception_ptr lastError;
    std::optional<AudioInputDevice> candidate = primary;
    while (candidate) {
        std::shared_ptr<AudioUnitRecorder> started;
        auto tryStartRecorderCall = [&] {
            return tryStartRecorder(*candidate, targetRate, channels, accumMs,
                                    candidate->id == primary.id ? reusable : nullptr);
        };
        auto tryStartRecorderAttempt = co_await fdn::attempt(tryStartRecorderCall);
        lastError = std::move(tryStartRecorderAttempt).into(started);
        reusable.reset();
        if (started) {
            m_audioUnitRecorder = std::move(started);
            if (candidate->id != primary.id)
                m_currentDevice = *candidate;
            m_recordingStartTime = clock().wallNow();
            m_capture->anchorAt(*m_recordingStartTime);
            setState(RecordingState::recording());
            m_deviceManager->watchDeviceAlive(candidate->id);
            if (!tried.empty())
                detail::recorderLog().notice(recoveredLine(*candidate, tried.size()));
            scheduleOutputDucking();
            co_return;
        }
        tried.insert(candidate->id);
        detail::recorderLog().warning(startFailedLine(*candidate, detail::describe(lastError)));
        if (!available) {
            available = co_await m_worker->listDevices();
            if (!available)
                available = std::vector<AudioInputDevice>();
        }
        candidate = AudioDeviceManager::selectDevice(*available, tried, m_audioLogger);
    }

    m_deviceManager->unwatchDeviceAlive();
    cancelDuckingTask();
    m_ducking->stopDucking();
    m_audioUnitRecorder.reset();
    setState(RecordingState::idle());
    std::exception_ptr error = lastError;
    if (available && available->empty())
        error = std::make_exception_ptr(AudioRecordingError::noDevicesAvailable());
    detail::recorderLog().error(allFailedLine(tried.size(), detail::describe(error), primary));
    std::rethrow_exception(error);
}

QCoro::Task<std::shared_ptr<AudioUnitRecorder>> AudioRecorderImplementation::tryStartRecorder(
    AudioInputDevice device, double targetRate, int channels, int accumMs, std::shared_ptr<AudioUnitRecorder> reusing)
{
    std::shared_ptr<AudioUnitRecorder> recorder;
    if (reusing && reusing->isRecording()) {
        detail::recorderLog().notice(reusedStillRecordingLine(device));
        co_await m_worker->stop(reusing);
    } else if (reusing) {
        recorder = reusing;
    }
    if (!recorder)
        recorder = co_await m_worker->build(device.id, device.sampleRate.value_or(48000), targetRate, channels,
                                            accumMs);
    installCallbacks(*recorder);
    try {
        co_await m_worker->start(recorder);
    } catch (...) {
        auto error = std::current_exception();
        try {
            (void)recorder->stop();
        } catch (...) {
        }
        std::rethrow_exception(error);
    }
    m_lastStreamStartDuration = recorder->lastOutputStartDuration();
    co_return recorder;
}

void AudioRecorderImplementation::cancelDuckingTask()
{
    m_duckingTask.cancel();
    m_duckingTask = {};
}

void AudioRecorderImplementation::scheduleOutputDucking()
{
    if (!m_configuration || !m_configuration->duckingConfiguration)
        return;
    m_duckingTask.cancel();
    const AudioDuckingConfiguration duck = *m_configuration->duckingConfiguration;
    std::weak_ptr<AudioRecorderImplementation> weak = weak_from_this();
    auto ducking = m_ducking;
    fdn::Clock* clock = &this->clock();
    m_duckingTask = fdn::spawn(fdn::mainExecutor(),
                               [weak, ducking, duck, clock](std::stop_token token) -> QCoro::Task<void> {
                                   try {
                                       co_await clock->sleepContinuous(500ms, token);
                                   } catch (const fdn::CancellationError&) {
                                   }
                                   if (token.stop_requested())
                                       co_return;
                                   auto self = weak.lock();
                                   if (!self)
                                       co_return;
                                   if (self->m_state.stateCase() == RecordingState::Case::recording)
                                       ducking->startDucking(duck);
                               });
}

} // namespace AudioRecordingKit
