// Prewarm, preroll, cue suppression and the hold of the recorder.
#include "AudioRecordingKit/audio_recorder_implementation.h"

#include "AudioRecordingKit/recorder_support_p.h"

#include "Foundation/executor.h"
#include "Foundation/log.h"

namespace AudioRecordingKit {

namespace {

QString prerollStartFailedLine(const QString& description)
{
    return QStringLiteral("beginPreroll start failed: ") + description;
}

} // namespace

QCoro::Task<void> AudioRecorderImplementation::prewarm()
{
    auto self = shared_from_this();
    co_await fdn::resumeOn(fdn::mainExecutor());
    auto ready = [this] {
        return m_state.stateCase() != RecordingState::Case::recording
            && m_state.stateCase() != RecordingState::Case::paused && !m_isMonitoringLevels && !m_isPrerolling
            && !m_prewarmState;
    };
    if (!isAuthorized(currentPermissionStatus()) || !ready())
        co_return;
    std::optional<AudioInputDevice> device = m_currentDevice;
    if (!device) {
        device = co_await m_worker->defaultDeviceQuietly();
        if (!device || !ready())
            co_return;
    }
    try {
        auto recorder = co_await m_worker->build(device->id, device->sampleRate.value_or(48000), 16000, 1, 100);
        m_prewarmState = PrewarmState{std::move(recorder), device->id, 16000, 1, 100};
    } catch (...) {
        m_prewarmState.reset();
        reportPrewarmError(std::current_exception());
    }
}

void AudioRecorderImplementation::reportPrewarmError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AudioRecordingError& e) {
        reportPrewarmError(e);
    } catch (...) {
        reportPrewarmError(AudioRecordingError::internalError(detail::describe(error)));
    }
}

void AudioRecorderImplementation::reportPrewarmError(const AudioRecordingError& error)
{
    m_streams->yieldPrewarmError(error);
}

QCoro::Task<void> AudioRecorderImplementation::beginPreroll()
{
    auto self = shared_from_this();
    co_await fdn::resumeOn(fdn::mainExecutor());
    if (!isAuthorized(currentPermissionStatus()) || m_state.stateCase() != RecordingState::Case::idle
        || m_isMonitoringLevels || m_isPrerolling || activationPending())
        co_return;
    std::weak_ptr<AudioRecorderImplementation> weak = self;
    auto activation = fdn::spawn(fdn::mainExecutor(), [weak](std::stop_token token) -> QCoro::Task<void> {
        if (auto strong = weak.lock())
            co_await strong->activatePreroll(token);
    });
    m_prerollActivationTask = activation;
    co_await activation.finished();
    // Another activation may have been stored meanwhile only after this one ended.
    if (m_prerollActivationTask.isFinished())
        m_prerollActivationTask = {};
}

QCoro::Task<void> AudioRecorderImplementation::activatePreroll(std::stop_token token)
{
    const std::int64_t activation = ++m_prerollToken;
    if (!m_prewarmState) {
        co_await prewarm();
        if (m_prerollToken != activation || token.stop_requested())
            co_return;
    } else if (token.stop_requested()) {
        co_return;
    }
    if (!m_prewarmState)
        co_return;
    const PrewarmState prewarmed = *m_prewarmState;
    // The server may hand over audio (a running source's backlog, heard since the press) before
    // the start returns here: it is kept as the head of the preroll.
    m_capture->beginPreroll(prewarmed.sampleRate);
    m_prerollStarting = true;
    installCallbacks(*prewarmed.recorder);
    try {
        co_await m_worker->start(prewarmed.recorder);
    } catch (...) {
        m_prerollStarting = false;
        m_capture->clearPreroll();
        auto error = std::current_exception();
        detail::recorderLog().error(prerollStartFailedLine(detail::describe(error)));
        reportPrewarmError(error);
        co_return;
    }
    m_prerollStarting = false;
    m_lastStreamStartDuration = prewarmed.recorder->lastOutputStartDuration();
    if (m_prerollToken != activation || token.stop_requested()) {
        m_capture->clearPreroll();
        m_prewarmState.reset();
        co_await m_worker->stop(prewarmed.recorder);
        co_return;
    }
    m_audioUnitRecorder = prewarmed.recorder;
    m_prewarmState.reset();
    m_prerollDeviceId = prewarmed.deviceId;
    m_prerollChannels = prewarmed.channels;
    m_capture->clearPending();
    m_capture->resetLevel();
    m_isPrerolling = true;
}

QCoro::Task<void> AudioRecorderImplementation::cancelPreroll()
{
    auto self = shared_from_this();
    co_await fdn::resumeOn(fdn::mainExecutor());
    ++m_prerollToken;
    if (activationPending()) {
        auto activation = m_prerollActivationTask;
        co_await activation.finished();
    }
    if (!recordingActive())
        m_capture->forgetHold();
    if (!m_isPrerolling)
        co_return;
    m_isPrerolling = false;
    m_prerollDeviceId.reset();
    m_capture->clearPreroll();
    m_capture->clearPending();
    if (auto recorder = std::exchange(m_audioUnitRecorder, nullptr))
        co_await m_worker->stop(recorder);
    m_capture->resetLevel();
}

QCoro::Task<void> AudioRecorderImplementation::suppressCapture(double seconds)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    if (seconds > 0)
        m_capture->suppress(seconds);
}

QCoro::Task<void> AudioRecorderImplementation::holdCapture(CaptureHoldRelease release)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    m_capture->hold(std::move(release));
}

QCoro::Task<void> AudioRecorderImplementation::releaseCapture(std::optional<CaptureSpan> cut)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    m_capture->release(cut);
}

void AudioRecorderImplementation::installCallbacks(AudioUnitRecorder& recorder)
{
    std::weak_ptr<AudioRecorderImplementation> weak = weak_from_this();
    recorder.context().onAudioData = [weak](const QByteArray& pcm, const std::vector<float>& floats, float level) {
        if (auto self = weak.lock())
            self->m_capture->take(pcm, floats, level, self->collectsPreroll());
    };
    recorder.context().onError = [weak](const AudioRecordingError& error) {
        if (auto self = weak.lock())
            self->m_follower->unitFailed(error);
    };
}

void AudioRecorderImplementation::commitRecordingStart(const AudioRecordingConfiguration& configuration)
{
    m_configuration = configuration;
    m_recordingStartTime = m_capture->commitPreroll(configuration);
    m_pausedDuration = 0;
    m_isPrerolling = false;
    m_prerollDeviceId.reset();
    setState(RecordingState::recording());
    scheduleOutputDucking();
}

} // namespace AudioRecordingKit
