// Construction, the event streams, permission polling, the sleep notice, level metering,
// device selection and the small queries of the recorder.
#include "AudioRecordingKit/audio_recorder_implementation.h"

#include "AudioRecordingKit/recorder_samples_p.h"
#include "AudioRecordingKit/recorder_support_p.h"

#include "Platform/AudioInput/audio_input.h"
#include "Platform/Workspace/workspace_notifications.h"

#include "Foundation/clock.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/follow.h"

#include <limits>
#include <stdexcept>

namespace AudioRecordingKit {

using namespace std::chrono_literals;

std::shared_ptr<AudioRecorder> AudioRecorderFactory::create(std::shared_ptr<AudioRecordingLogging> logger,
                                                            std::shared_ptr<AudioDucking> ducking)
{
    return AudioRecorderImplementation::create(std::move(logger), std::move(ducking));
}

std::shared_ptr<AudioRecorderImplementation> AudioRecorderImplementation::create(
    std::shared_ptr<AudioRecordingLogging> logger, std::shared_ptr<AudioDucking> ducking,
    AudioRecorderEnvironment environment)
{
    auto recorder = std::make_shared<AudioRecorderImplementation>(Passkey{}, std::move(logger), std::move(ducking),
                                                                  std::move(environment));
    recorder->start();
    return recorder;
}

AudioRecorderImplementation::AudioRecorderImplementation(Passkey, std::shared_ptr<AudioRecordingLogging> logger,
                                                         std::shared_ptr<AudioDucking> ducking,
                                                         AudioRecorderEnvironment environment)
    : m_audioLogger(std::move(logger))
    , m_ducking(std::move(ducking))
    , m_environment(std::move(environment))
{
    if (!m_environment.audioInput)
        m_environment.audioInput = systemAudioInput();
    if (!m_environment.workspace)
        m_environment.workspace = Platform::systemWorkspaceNotifications();
    m_permissionManager = std::make_shared<MicrophonePermissionManager>(m_environment.audioInput);
    m_streams = std::make_unique<RecorderStreams>(m_environment.audioInput, m_permissionManager);
    m_capture = std::make_unique<RecordedCapture>(clock(), m_streams->sampleSubscribers(),
                                                  m_streams->levelSubscribers());
    m_deviceManager = std::make_shared<AudioDeviceManager>(m_audioLogger, m_environment.audioInput);
    m_worker = std::make_unique<CaptureUnitWorker>(m_environment.audioInput, m_deviceManager);
    m_follower = std::make_unique<RecorderDeviceFollower>(*m_deviceManager, *m_worker, m_audioLogger);
}

void AudioRecorderImplementation::start()
{
    // Sharing the recorder's ownership: the host is a private base.
    m_follower->attach(std::shared_ptr<RecorderDeviceHost>(shared_from_this(), static_cast<RecorderDeviceHost*>(this)));
    m_deviceManager->startListening();
    std::weak_ptr<AudioRecorderImplementation> weak = weak_from_this();
    m_deviceObservationTask = fdn::spawn(fdn::mainExecutor(), [this, weak](std::stop_token token) -> QCoro::Task<void> {
        if (weak.expired())
            co_return;
        auto stream = m_deviceManager->deviceChangeStream();
        auto dispatch = [](AudioRecorderImplementation& self, const DeviceChangeEvent& event) {
            self.m_streams->yieldDeviceChange(event);
            self.m_follower->follow(event);
        };
        co_await fdn::forEachWhileAlive(weak, std::move(stream), token, dispatch);
    });
    m_sleepObserver = m_environment.workspace->observe(Platform::WorkspaceNotification::willSleep, [weak] {
        fdn::mainExecutor().post([weak] {
            if (auto self = weak.lock())
                self->handleSystemSleep();
        });
    });
}

AudioRecorderImplementation::~AudioRecorderImplementation()
{
    m_sleepObserver.cancel();
    m_streams->stopPermissionWatch();
    m_prewarmState.reset();
    m_streams->finishAll();
    m_deviceObservationTask.cancel();
    m_duckingTask.cancel();
    m_prerollActivationTask.cancel();
}

// --- Streams ---------------------------------------------------------------------------------

fdn::AsyncStream<float> AudioRecorderImplementation::audioLevelStream()
{
    return m_streams->levels(weak_from_this());
}

fdn::AsyncStream<AudioSampleChunk> AudioRecorderImplementation::audioSampleStream()
{
    return m_streams->samples(weak_from_this());
}

fdn::AsyncStream<RecordingState> AudioRecorderImplementation::stateStream()
{
    return m_streams->states(weak_from_this(), [this] { return m_state; });
}

fdn::AsyncStream<DeviceChangeEvent> AudioRecorderImplementation::deviceChangeStream()
{
    return m_streams->deviceChanges(weak_from_this());
}

fdn::AsyncStream<MicrophonePermissionStatus> AudioRecorderImplementation::permissionStream()
{
    return m_streams->permissions(weak_from_this());
}

fdn::AsyncStream<AudioRecordingError> AudioRecorderImplementation::prewarmErrorStream()
{
    return m_streams->prewarmErrors(weak_from_this());
}

// --- State -------------------------------------------------------------------------------------

void AudioRecorderImplementation::setState(RecordingState state)
{
    if (m_state.stateCase() == RecordingState::Case::recording && AudioDuckingPolicy::shouldStopDucking(state)) {
        cancelDuckingTask();
        m_ducking->stopDucking();
    }
    m_state = state;
    m_streams->yieldState(state);
}

bool AudioRecorderImplementation::isCapturing() const
{
    return !(m_state.stateCase() == RecordingState::Case::idle && !m_isPrerolling && !activationPending()
             && !m_isMonitoringLevels);
}

double AudioRecorderImplementation::currentDuration() const
{
    if (!m_recordingStartTime)
        return 0;
    const QDateTime now = clock().wallNow();
    double d = double(m_recordingStartTime->msecsTo(now)) / 1000.0 - m_pausedDuration;
    if (m_pauseStartTime)
        d -= double(m_pauseStartTime->msecsTo(now)) / 1000.0;
    return d >= 0 ? d : 0;
}

std::optional<std::uint32_t> AudioRecorderImplementation::prewarmedDeviceId() const
{
    if (!m_prewarmState)
        return std::nullopt;
    return m_prewarmState->deviceId;
}

void AudioRecorderImplementation::setDeviceValidator(std::function<void(const AudioInputDevice&)> validator)
{
    m_deviceValidator = std::move(validator);
}

// --- Permission --------------------------------------------------------------------------------

MicrophonePermissionStatus AudioRecorderImplementation::currentPermissionStatus() const
{
    return m_permissionManager->authorizationStatus();
}

QCoro::Task<MicrophonePermissionStatus> AudioRecorderImplementation::permissionStatus()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    co_return currentPermissionStatus();
}

QCoro::Task<bool> AudioRecorderImplementation::requestPermission()
{
    auto manager = m_permissionManager;
    co_return co_await manager->requestPermission();
}

// --- Device events and sleep -------------------------------------------------------------------

void AudioRecorderImplementation::handleSystemSleep()
{
    if (m_isPrerolling || activationPending()) {
        std::weak_ptr<AudioRecorderImplementation> weak = weak_from_this();
        fdn::spawn(fdn::mainExecutor(), [weak]() -> QCoro::Task<void> {
            if (auto self = weak.lock())
                co_await self->cancelPreroll();
        });
        return;
    }
    if (m_state.stateCase() == RecordingState::Case::recording || m_state.stateCase() == RecordingState::Case::paused)
        m_streams->yieldDeviceChange(DeviceChangeEvent::recordingInterrupted(InterruptionReason::systemSleep()));
}

// --- Level monitoring --------------------------------------------------------------------------

QCoro::Task<void> AudioRecorderImplementation::startMonitoringLevels()
{
    auto self = shared_from_this();
    if (m_isMonitoringLevels)
        co_return;
    if (activationPending()) {
        auto activation = m_prerollActivationTask;
        co_await activation.finished();
    }
    if (m_isPrerolling)
        co_await cancelPreroll();
    if (m_state.stateCase() == RecordingState::Case::recording || m_state.stateCase() == RecordingState::Case::paused)
        co_await cancelRecording();
    m_prewarmState.reset();

    switch (currentPermissionStatus()) {
    case MicrophonePermissionStatus::granted:
        break;
    case MicrophonePermissionStatus::notDetermined: {
        const bool granted = co_await requestPermission();
        if (!granted)
            throw AudioRecordingError::permissionDenied();
        break;
    }
    case MicrophonePermissionStatus::restricted:
        throw AudioRecordingError::permissionRestricted();
    case MicrophonePermissionStatus::denied:
        throw AudioRecordingError::permissionDenied();
    }

    const AudioInputDevice device = co_await chosenOrDefaultDevice();
    const double deviceRate = device.sampleRate.value_or(48000);
    auto recorder = co_await m_worker->build(device.id, deviceRate, 16000, 1, 100);
    co_await m_worker->start(recorder);

    m_monitoringSmoothedLevel = 0;
    std::weak_ptr<AudioRecorderImplementation> weak = weak_from_this();
    recorder->context().onAudioData = [weak](const QByteArray&, const std::vector<float>&, float level) {
        if (auto strong = weak.lock())
            strong->handleMonitoringLevel(level);
    };
    recorder->context().onError = [](const AudioRecordingError&) {};
    m_monitoringRecorder = std::move(recorder);
    m_isMonitoringLevels = true;
}

void AudioRecorderImplementation::handleMonitoringLevel(float level)
{
    m_monitoringSmoothedLevel = detail::smoothLevel(m_monitoringSmoothedLevel, level);
    m_streams->yieldLevel(m_monitoringSmoothedLevel);
}

QCoro::Task<void> AudioRecorderImplementation::stopMonitoringLevels()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    if (!m_isMonitoringLevels)
        co_return;
    m_isMonitoringLevels = false;
    if (auto recorder = std::exchange(m_monitoringRecorder, nullptr)) {
        try {
            (void)recorder->stop();
        } catch (...) {
        }
    }
    m_monitoringSmoothedLevel = 0;
}

// --- Devices -----------------------------------------------------------------------------------

QCoro::Task<std::vector<AudioInputDevice>> AudioRecorderImplementation::availableDevices()
{
    co_return co_await m_worker->devices();
}

QCoro::Task<void> AudioRecorderImplementation::selectDevice(AudioInputDevice device)
{
    auto self = shared_from_this();
    if (m_selectDeviceToken == std::numeric_limits<std::int64_t>::max())
        throw std::overflow_error("device selection counter overflow");
    const std::int64_t token = ++m_selectDeviceToken;
    co_await m_worker->validate(device, m_deviceValidator);
    if (m_selectDeviceToken != token)
        co_return;
    m_currentDevice = device;
    if (!(m_prewarmState && m_prewarmState->deviceId == device.id))
        m_prewarmState.reset();
    if (m_isPrerolling && (!m_prerollDeviceId || *m_prerollDeviceId != device.id))
        co_await cancelPreroll();
    if (recordingActive())
        co_await restartCapture(device);
}

void AudioRecorderImplementation::clearSelectedDevice()
{
    ++m_selectDeviceToken;
    m_currentDevice.reset();
    m_prewarmState.reset();
}

bool AudioRecorderImplementation::recordingActive() const
{
    return m_state.stateCase() == RecordingState::Case::recording
        || m_state.stateCase() == RecordingState::Case::paused;
}

QCoro::Task<AudioInputDevice> AudioRecorderImplementation::chosenOrDefaultDevice()
{
    // A copy: QCoro's co_return of a member moves from it, which emptied the chosen device.
    if (m_currentDevice)
        co_return AudioInputDevice(*m_currentDevice);
    co_return co_await m_worker->defaultDevice();
}

} // namespace AudioRecordingKit
