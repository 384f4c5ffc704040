// Start, stop, cancel and start-cue suppression of a recording session, in the order of their steps.
#include "Dictation/Input/Recording/record_session.h"

#include "DictationSession/dictation_startup_trace.h"

#include "AudioRecordingKit/audio_sample_utilities.h"
#include "AudioRecordingKit/wav_export.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"
#include "Foundation/type_name.h"

#include <cmath>
#include <typeinfo>

namespace vorela {

using AudioRecordingKit::AudioRecordingError;
using AudioRecordingKit::MicrophonePermissionStatus;
using AudioRecordingKit::AudioSampleUtilities::rateText;

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString secondsText(const char* format, double seconds)
{
    return QString::asprintf(format, seconds);
}

void beginTraceSpan(const QString& label)
{
    if (auto trace = DictationStartupTrace::current())
        trace->beginSpan(label);
}

RecordSessionError cancelledWhileWaiting(const char* during)
{
    return RecordSessionError::invalidState(QStringLiteral("Recording was cancelled during ") + QLatin1String(during));
}

struct ThrownText
{
    QString description;
    QString typeName;
};

ThrownText describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AudioRecordingError& e) {
        return {e.description(), fdn::typeName(typeid(e))};
    } catch (const RecordSessionError& e) {
        return {e.description(), fdn::typeName(typeid(e))};
    } catch (const std::exception& e) {
        return {QString::fromUtf8(e.what()), fdn::typeName(typeid(e))};
    } catch (...) {
        return {QStringLiteral("unknown error"), QStringLiteral("unknown")};
    }
}

} // namespace

std::shared_ptr<RecordSession> RecordSession::create(std::shared_ptr<Recorder> recorder, std::shared_ptr<Detector> vad,
                                                     RecordSessionConfiguration configuration)
{
    return std::make_shared<RecordSession>(Private{}, std::move(recorder), std::move(vad), std::move(configuration));
}

bool RecordSession::isRecording() const
{
    return m_state.isRecording();
}

bool RecordSession::isRecordingNormally() const
{
    return m_state == RecordSessionState::recording();
}

double RecordSession::currentDuration() const
{
    return m_recorder->currentDuration();
}

std::optional<AudioRecordingKit::AudioInputDevice> RecordSession::currentDevice() const
{
    return m_recorder->currentDevice();
}

RecordSessionError RecordSession::mapRecorderError(std::exception_ptr error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const AudioRecordingError& e) {
        using Case = AudioRecordingError::Case;
        switch (e.errorCase()) {
        case Case::deviceSelectionFailed:
        case Case::audioUnitCreationFailed:
        case Case::audioUnitInitializationFailed:
        case Case::audioUnitStartFailed:
        case Case::audioCallbackError:
            return RecordSessionError::audioHardwareFailure(e.osStatus());
        case Case::invalidFormat:
            return RecordSessionError::hardwareRateUnsupported(m_configuration.audioConfiguration.sampleRate);
        case Case::permissionDenied:
        case Case::permissionNotDetermined:
            return RecordSessionError::permissionDenied();
        case Case::permissionRestricted:
            return RecordSessionError::permissionRestricted();
        case Case::noDevicesAvailable:
            return RecordSessionError::noDevicesAvailable();
        case Case::alreadyRecording:
            return RecordSessionError::deviceBusy();
        default:
            return RecordSessionError::recordingStartFailed(error);
        }
    } catch (...) {
        return RecordSessionError::recordingStartFailed(error);
    }
}

QCoro::Task<void> RecordSession::start(bool replaysPrerollLeadIn)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    auto self = shared_from_this();
    log(SessionLogCategory::audio, QStringLiteral("RecordSession.start called"),
        {{QStringLiteral("state"), m_state.textForm()},
         {QStringLiteral("replaysPrerollLeadIn"), flag(replaysPrerollLeadIn)}});
    if (m_state != RecordSessionState::idle()) {
        log(SessionLogCategory::audio, QStringLiteral("start rejected - invalid state"),
            {{QStringLiteral("state"), m_state.textForm()}});
        throw RecordSessionError::invalidState(QStringLiteral("Cannot start from state: ") + m_state.textForm());
    }
    const std::uint64_t generation = m_teardownGeneration;
    setState(RecordSessionState::starting());
    m_accumulatedPCMData.clear();
    m_previousVADState = VADKit::VADState::silence;
    m_cachedVADState = VADKit::VADState::silence;
    m_hasHeardSpeech = false;
    m_noMicrophoneSignalState = {};

    const QString permissionSpan = QStringLiteral("record.permissionCheck");
    beginTraceSpan(permissionSpan);
    const MicrophonePermissionStatus permission = co_await m_recorder->permissionStatus();
    if (auto trace = DictationStartupTrace::current())
        trace->endSpan(permissionSpan);
    if (m_teardownGeneration != generation)
        throw cancelledWhileWaiting("start");
    if (permission != MicrophonePermissionStatus::granted) {
        log(SessionLogCategory::audio, QStringLiteral("permission denied"));
        setState(RecordSessionState::error(RecordSessionError::permissionDenied()));
        throw RecordSessionError::permissionDenied();
    }

    const auto& audio = m_configuration.audioConfiguration;
    log(SessionLogCategory::audio, QStringLiteral("calling recorder.startRecording"),
        {{QStringLiteral("sampleRate"), rateText(audio.sampleRate)},
         {QStringLiteral("channels"), QString::number(audio.channels)}});
    AudioRecordingKit::AudioRecordingConfiguration recorderConfiguration = audio;
    recorderConfiguration.replaysPrerollLeadIn = replaysPrerollLeadIn;
    // Subscribed before the recorder starts, so chunks it hands out while starting (the preroll's
    // lead-in) reach the processing loop too.
    auto chunks = m_recorder->audioSampleStream();
    auto events = m_recorder->deviceChangeStream();

    const QString startSpan = QStringLiteral("record.recorderStart");
    auto startTrace = DictationStartupTrace::current();
    if (startTrace)
        startTrace->beginSpan(startSpan);
    auto startRecordingCall = [&] { return m_recorder->startRecording(std::move(recorderConfiguration)); };
    std::exception_ptr failure = co_await fdn::attempt(startRecordingCall);
    if (startTrace)
        startTrace->endSpan(startSpan);
    if (failure) {
        const ThrownText thrown = describe(failure);
        log(SessionLogCategory::audio, QStringLiteral("recorder.startRecording failed"),
            {{QStringLiteral("error"), thrown.description}, {QStringLiteral("errorType"), thrown.typeName}});
        if (m_teardownGeneration != generation)
            throw cancelledWhileWaiting("start");
        const RecordSessionError mapped = mapRecorderError(failure);
        setState(RecordSessionState::error(mapped));
        throw mapped;
    }
    if (m_teardownGeneration != generation) {
        // The cancel ran while the recorder was starting: what it started must not keep running.
        co_await m_recorder->cancelRecording();
        throw cancelledWhileWaiting("start");
    }
    log(SessionLogCategory::audio, QStringLiteral("recorder.startRecording succeeded"));
    std::weak_ptr<RecordSession> weak = self;
    m_processingTask = fdn::spawn(
        fdn::mainExecutor(), [weak, chunks = std::move(chunks)](std::stop_token token) mutable -> QCoro::Task<void> {
            return runProcessingLoop(weak, std::move(chunks), std::move(token));
        });
    m_deviceMonitorTask = fdn::spawn(
        fdn::mainExecutor(), [weak, events = std::move(events)](std::stop_token token) mutable -> QCoro::Task<void> {
            return monitorDeviceChanges(weak, std::move(events), std::move(token));
        });
    setState(RecordSessionState::recording());
}

QCoro::Task<RecordSessionResult> RecordSession::stop()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    auto self = shared_from_this();
    log(SessionLogCategory::audio, QStringLiteral("RecordSession.stop called"),
        {{QStringLiteral("state"), m_state.textForm()}});
    if (!m_state.canStop()) {
        log(SessionLogCategory::audio, QStringLiteral("stop rejected - invalid state"),
            {{QStringLiteral("state"), m_state.textForm()}, {QStringLiteral("canStop"), flag(false)}});
        throw RecordSessionError::invalidState(QStringLiteral("Cannot stop from state: ") + m_state.textForm());
    }
    const std::uint64_t generation = m_teardownGeneration;
    setState(RecordSessionState::stopping());
    m_deviceMonitorTask.cancel();
    m_deviceMonitorTask = {};

    co_await m_recorder->cancelRecording();
    log(SessionLogCategory::audio, QStringLiteral("recorder.cancelRecording returned"));
    if (auto processing = std::exchange(m_processingTask, {}); processing.isValid())
        co_await processing.finished();
    log(SessionLogCategory::audio, QStringLiteral("processingTask drained"));
    // A cancel accepted while the stop waited has emptied the buffers: no result is built from them.
    if (m_teardownGeneration != generation)
        throw cancelledWhileWaiting("stop");

    if (auto last = m_segmentAccumulator.flush())
        emitSegment(*last);
    if (m_transportAccumulator) {
        if (auto chunk = m_transportAccumulator->flush())
            emitTransportChunk(*chunk);
    }
    m_processedChunkContinuations.finish();
    finishOutputStreams();

    const auto& audio = m_configuration.audioConfiguration;
    const qint64 bytes = m_accumulatedPCMData.size();
    const qint64 bytesPerSample = qint64(audio.channels) * 2;
    const qint64 samples = bytes / bytesPerSample;
    log(SessionLogCategory::audio, QStringLiteral("accumulator final size"),
        {{QStringLiteral("bytes"), QString::number(bytes)},
         {QStringLiteral("bytesPerSample"), QString::number(bytesPerSample)},
         {QStringLiteral("estimatedSamples"), QString::number(samples)},
         {QStringLiteral("estimatedDuration"), secondsText("%.2fs", double(samples) / audio.sampleRate)}});
    const qint64 dropped = m_recorder->suppressionDroppedSampleCount();
    log(SessionLogCategory::audio, QStringLiteral("start-cue suppression result"),
        {{QStringLiteral("droppedSamples"), QString::number(dropped)},
         {QStringLiteral("droppedMs"), QString::number(qint64(double(dropped) / audio.sampleRate * 1000))}});

    RecordSessionResult result;
    result.format = AudioRecordingKit::AudioExportFormat::wav;
    result.sampleRate = audio.sampleRate;
    result.channels = audio.channels;
    if (m_accumulatedPCMData.isEmpty()) {
        log(SessionLogCategory::audio, QStringLiteral("stop completed - no audio data (very short session)"));
        co_await resetDetectorAndAccumulators();
        if (m_teardownGeneration != generation)
            throw cancelledWhileWaiting("stop");
        setState(RecordSessionState::idle());
        result.duration = 0;
        co_return result;
    }
    log(SessionLogCategory::audio, QStringLiteral("computed duration"),
        {{QStringLiteral("samples"), QString::number(samples)},
         {QStringLiteral("duration"), secondsText("%.3fs", double(samples) / audio.sampleRate)},
         {QStringLiteral("sampleRate"), rateText(audio.sampleRate)}});
    // The WAV is made before the detector's reset hop, so nothing can empty the buffer under it.
    result.audioData = AudioRecordingKit::AudioExportUtility::exportToWAV(m_accumulatedPCMData, audio.sampleRate,
                                                                          audio.channels);
    result.duration = double(samples) / audio.sampleRate;
    m_accumulatedPCMData.clear();
    co_await resetDetectorAndAccumulators();
    if (m_teardownGeneration != generation)
        throw cancelledWhileWaiting("stop");
    setState(RecordSessionState::idle());
    co_return result;
}

QCoro::Task<void> RecordSession::cancel()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    auto self = shared_from_this();
    const bool canCancel = m_state.canCancel();
    log(SessionLogCategory::audio, QStringLiteral("RecordSession.cancel called"),
        {{QStringLiteral("state"), m_state.textForm()}, {QStringLiteral("canCancel"), flag(canCancel)}});
    if (!canCancel) {
        log(SessionLogCategory::audio, QStringLiteral("cancel no-op - cannot cancel from this state"),
            {{QStringLiteral("state"), m_state.textForm()}});
        co_return;
    }
    ++m_teardownGeneration;
    cancelBackgroundTasks();
    co_await m_recorder->cancelRecording();
    m_processedChunkContinuations.finish();
    finishOutputStreams();
    co_await m_vad->reset();
    m_segmentAccumulator.reset();
    if (m_transportAccumulator)
        m_transportAccumulator->reset();
    m_accumulatedPCMData.clear();
    setState(RecordSessionState::idle());
}

QCoro::Task<void> RecordSession::suppressCapture(double seconds)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    auto self = shared_from_this();
    // A non-finite length would arm nothing sensible in the recorder.
    if (!std::isfinite(seconds))
        co_return;
    co_await m_recorder->suppressCapture(seconds);
    log(SessionLogCategory::audio, QStringLiteral("start-cue suppression armed"),
        {{QStringLiteral("requestedMs"), QString::number(qint64(seconds * 1000))}});
}

QCoro::Task<void> RecordSession::holdCapture(AudioRecordingKit::CaptureHoldRelease release)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    auto self = shared_from_this();
    co_await m_recorder->holdCapture(std::move(release));
}

QCoro::Task<void> RecordSession::releaseCapture(std::optional<AudioRecordingKit::CaptureSpan> cue)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    auto self = shared_from_this();
    co_await m_recorder->releaseCapture(cue);
    if (cue)
        log(SessionLogCategory::audio, QStringLiteral("start-cue span left out"),
            {{QStringLiteral("spanMs"), QString::number(cue->from.msecsTo(cue->to))}});
}

QCoro::Task<void> RecordSession::resetDetectorAndAccumulators()
{
    co_await m_vad->reset();
    m_segmentAccumulator.reset();
    if (m_transportAccumulator)
        m_transportAccumulator->reset();
}

void RecordSession::cancelBackgroundTasks()
{
    m_processingTask.cancel();
    m_deviceMonitorTask.cancel();
    m_processingTask = {};
    m_deviceMonitorTask = {};
}

} // namespace vorela
