// Stopping with the WAV result, pausing, resuming and cancelling a recording.
#include "AudioRecordingKit/audio_recorder_implementation.h"

#include "AudioRecordingKit/wav_export.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"

namespace AudioRecordingKit {

QCoro::Task<AudioRecordingResult> AudioRecorderImplementation::stopRecording(AudioExportFormat exportFormat)
{
    auto self = shared_from_this();
    co_await fdn::resumeOn(fdn::mainExecutor());
    if (!recordingActive())
        throw AudioRecordingError::notRecording();
    const QDateTime endTime = clock().wallNow();
    setState(RecordingState::stopping());
    if (m_audioUnitRecorder) {
        QByteArray tail;
        try {
            tail = m_audioUnitRecorder->stop();
        } catch (...) {
        }
        takeTail(tail);
    }
    // A stop during a hold leaves out the cue once its span is known and otherwise keeps
    // everything: the subscribers get it before their stream ends.
    m_capture->release(m_capture->cutAtStop(endTime));
    m_audioUnitRecorder.reset();
    m_deviceManager->unwatchDeviceAlive();
    if (m_capture->recordedAudio().isEmpty()) {
        setState(RecordingState::idle());
        throw AudioRecordingError::noAudioData();
    }
    if (!m_configuration || !m_recordingStartTime) {
        setState(RecordingState::idle());
        throw AudioRecordingError::internalError(QStringLiteral("Missing recording configuration"));
    }
    const double sampleRate = m_configuration->sampleRate;
    const int channels = m_configuration->channels;
    const QDateTime startTime = *m_recordingStartTime;
    const double elapsed = double(startTime.msecsTo(endTime)) / 1000.0;
    const double pausedDuration = m_pausedDuration;
    setState(RecordingState::exporting(0));

    std::weak_ptr<AudioRecorderImplementation> weak = self;
    auto progress = [weak](float value) {
        fdn::mainExecutor().post([weak, value] {
            auto strong = weak.lock();
            // A value arriving after the export ended would put a finished recorder back into
            // exporting.
            if (!strong || strong->m_state.stateCase() != RecordingState::Case::exporting)
                return;
            strong->setState(RecordingState::exporting(value));
        });
    };
    QByteArray wav;
    try {
        wav = co_await AudioExportUtility::exportWAV(m_capture->recordedAudio(), sampleRate, channels,
                                                     std::move(progress));
    } catch (...) {
        setState(RecordingState::idle());
        throw;
    }
    AudioRecordingResult result;
    result.data = std::move(wav);
    result.format = exportFormat;
    result.duration = elapsed - pausedDuration;
    result.sampleRate = sampleRate;
    result.channels = channels;
    result.deviceUsed = m_currentDevice;
    result.recordingStartTime = startTime;
    result.recordingEndTime = endTime;
    resetAfterRecording();
    setState(RecordingState::idle());
    co_return result;
}

void AudioRecorderImplementation::resetAfterRecording()
{
    m_capture->reset();
    m_configuration.reset();
    m_recordingStartTime.reset();
    m_pausedDuration = 0;
    m_streams->finishSamples();
    cancelDuckingTask();
    m_ducking->stopDucking();
}

QCoro::Task<void> AudioRecorderImplementation::pauseRecording()
{
    auto self = shared_from_this();
    co_await fdn::resumeOn(fdn::mainExecutor());
    if (m_state.stateCase() != RecordingState::Case::recording)
        throw AudioRecordingError::cannotPause();
    if (m_audioUnitRecorder)
        m_audioUnitRecorder->pause();
    m_pauseStartTime = clock().wallNow();
    setState(RecordingState::paused());
}

QCoro::Task<void> AudioRecorderImplementation::resumeRecording()
{
    auto self = shared_from_this();
    co_await fdn::resumeOn(fdn::mainExecutor());
    if (m_state.stateCase() != RecordingState::Case::paused)
        throw AudioRecordingError::notPaused();
    if (auto unit = m_audioUnitRecorder) {
        if (!unit->isRecording() && !unit->isPaused()) {
            // A device switch made during the pause installed a unit that never ran: start it.
            co_await m_worker->start(unit);
            if (m_audioUnitRecorder != unit || m_state.stateCase() != RecordingState::Case::paused) {
                co_await m_worker->stop(unit);
                co_return;
            }
            m_lastStreamStartDuration = unit->lastOutputStartDuration();
        } else {
            unit->resume();
        }
    }
    if (m_pauseStartTime)
        m_pausedDuration += double(m_pauseStartTime->msecsTo(clock().wallNow())) / 1000.0;
    m_pauseStartTime.reset();
    setState(RecordingState::recording());
    scheduleOutputDucking();
}

QCoro::Task<void> AudioRecorderImplementation::cancelRecording()
{
    auto self = shared_from_this();
    co_await fdn::resumeOn(fdn::mainExecutor());
    if (activationPending()) {
        auto activation = m_prerollActivationTask;
        co_await activation.finished();
    }
    if (m_isPrerolling) {
        co_await cancelPreroll();
        co_return;
    }
    auto unit = std::exchange(m_audioUnitRecorder, nullptr);
    m_deviceManager->unwatchDeviceAlive();
    if (unit) {
        const QByteArray tail = co_await m_worker->stop(unit);
        takeTail(tail);
    }
    resetAfterRecording();
    setState(RecordingState::idle());
}

} // namespace AudioRecordingKit
