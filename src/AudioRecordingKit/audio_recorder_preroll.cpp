// Prewarm, preroll, cue suppression and the sample handler of the recorder.
#include "AudioRecordingKit/audio_recorder_implementation.h"

#include "AudioRecordingKit/recorder_support_p.h"

#include "AudioRecordingKit/audio_sample_utilities.h"
#include "AudioRecordingKit/cue_canceller.h"
#include "AudioRecordingKit/recorder_samples_p.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"
#include "Foundation/log.h"

#include <algorithm>
#include <array>

namespace AudioRecordingKit {

namespace {

// How far from its expected place the held cue is looked for, and how long past its end the
// capture takes to have heard it (the capture's own buffering and the server's latency).
constexpr double cueSearchReachSeconds = 0.25;
constexpr double cueCaptureLagSeconds = 0.2;

QString cueCancellationLine(const CueCancellation& result)
{
    static constexpr std::array<const char*, 4> outcomes{"subtracted", "absent", "notCancelled", "outOfReach"};
    return QStringLiteral("Start cue in the held capture: ")
        + QString::fromLatin1(outcomes[std::size_t(result.outcome)]) + QStringLiteral(" at ")
        + QString::number(result.offset, 'f', 2) + QStringLiteral(" gain=") + QString::number(result.gain, 'f', 3)
        + QStringLiteral(" presence=") + QString::number(result.presence, 'f', 3) + QStringLiteral(" leftover=")
        + QString::number(result.leftover, 'f', 4) + QStringLiteral(" rival=") + QString::number(result.rival, 'f', 3);
}

QString prerollStartFailedLine(const QString& description)
{
    return QStringLiteral("beginPreroll start failed: ") + description;
}

QString suppressionArmedLine(std::int64_t samples, double seconds, double rate)
{
    return QStringLiteral("Cue suppression armed: ") + QString::number(samples) + QStringLiteral(" samples (")
        + detail::shortestDecimal(seconds) + QStringLiteral("s @ ") + QString::number(static_cast<qint64>(rate))
        + QStringLiteral("Hz) (MAC-3405)");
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
        auto manager = m_deviceManager;
        auto resolve = [manager] { return detail::defaultDeviceQuietly(*manager); };
        device = co_await m_worker->run(std::move(resolve));
        if (!device || !ready())
            co_return;
    }
    try {
        auto recorder = co_await buildRecorder(device->id, device->sampleRate.value_or(48000), 16000, 1, 100);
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
    yieldToAll(m_prewarmErrorContinuations, error);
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
    m_prerollBuffer.clear();
    m_pendingPrerollData.reset();
    m_prerollSampleRate = prewarmed.sampleRate;
    m_prerollStarting = true;
    installCallbacks(*prewarmed.recorder);
    try {
        co_await startOnWorker(prewarmed.recorder);
    } catch (...) {
        m_prerollStarting = false;
        m_prerollBuffer.clear();
        auto error = std::current_exception();
        detail::recorderLog().error(prerollStartFailedLine(detail::describe(error)));
        reportPrewarmError(error);
        co_return;
    }
    m_prerollStarting = false;
    m_lastStreamStartDuration = prewarmed.recorder->lastOutputStartDuration();
    if (m_prerollToken != activation || token.stop_requested()) {
        m_prerollBuffer.clear();
        m_prewarmState.reset();
        co_await stopOnWorker(prewarmed.recorder);
        co_return;
    }
    m_audioUnitRecorder = prewarmed.recorder;
    m_prewarmState.reset();
    m_prerollDeviceId = prewarmed.deviceId;
    m_prerollChannels = prewarmed.channels;
    m_pendingPrerollData.reset();
    m_smoothedLevel = 0;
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
    if (!recordingActive()) {
        m_holdsDelivery = false;
        m_holdRelease = nullptr;
        m_heldCut.reset();
    }
    if (!m_isPrerolling)
        co_return;
    m_isPrerolling = false;
    m_prerollDeviceId.reset();
    m_prerollBuffer.clear();
    m_pendingPrerollData.reset();
    if (auto recorder = std::exchange(m_audioUnitRecorder, nullptr))
        co_await stopOnWorker(recorder);
    m_smoothedLevel = 0;
}

QCoro::Task<void> AudioRecorderImplementation::suppressCapture(double seconds)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    if (!(seconds > 0))
        co_return;
    const double rate = m_configuration ? m_configuration->sampleRate : 16000;
    const std::int64_t samples = detail::samplesForDuration(seconds, rate);
    m_suppressionSamplesRemaining = samples;
    m_suppressionDroppedSampleCount = 0;
    detail::recorderLog().info(suppressionArmedLine(samples, seconds, rate));
}

QCoro::Task<void> AudioRecorderImplementation::holdCapture(CaptureHoldRelease release)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    m_holdsDelivery = true;
    m_holdRelease = std::move(release);
}

QCoro::Task<void> AudioRecorderImplementation::releaseCapture(std::optional<CaptureSpan> cut)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    releaseHeldAudio(cut);
}

void AudioRecorderImplementation::releaseHeldAudio(std::optional<CaptureSpan> cut)
{
    m_holdRelease = nullptr;
    m_heldCut.reset();
    if (!std::exchange(m_holdsDelivery, false) || !m_configuration)
        return;
    const double rate = m_configuration->sampleRate;
    if (cut && m_anchorTime.isValid()) {
        // Sample i of the recording was captured (anchorSamples - i) / rate before the anchor.
        const auto unclamped = [&](const QDateTime& at) {
            const double before = double(at.msecsTo(m_anchorTime)) / 1000.0 * rate;
            return m_anchorSamples - std::llround(before);
        };
        const auto sampleAt = [&](const QDateTime& at) {
            return std::clamp<std::int64_t>(unclamped(at), 0, m_totalSamplesRecorded);
        };
        const std::int64_t first = sampleAt(cut->from);
        const std::int64_t last = sampleAt(cut->to);
        bool cancelled = false;
        if (cut->cue) {
            // The cue is looked for well around its span: its times are the wall times at which
            // buffers arrived, not when their samples were heard.
            const auto reach = std::llround(cueSearchReachSeconds * rate);
            const auto length = std::llround(double(cut->cue->samples.size()) / cut->cue->sampleRate * rate);
            auto earliest = unclamped(cut->from) - reach;
            if (cut->started)
                earliest = std::min(earliest, unclamped(*cut->started) - reach);
            const CueCancellation cancellation = cancelCue(m_accumulatedPCMData, rate, *cut->cue, earliest,
                                                           unclamped(cut->to) - length + reach);
            cancelled = cancellation.outcome == CueCancellation::Outcome::subtracted
                || cancellation.outcome == CueCancellation::Outcome::absent;
            detail::recorderLog().info(cueCancellationLine(cancellation));
        }
        if (!cancelled) {
            if (last > first) {
                m_accumulatedPCMData.remove(qsizetype(2 * first), qsizetype(2 * (last - first)));
                m_totalSamplesRecorded -= last - first;
                m_suppressionDroppedSampleCount += last - first;
            }
            detail::recorderLog().info(QStringLiteral("Held capture released without ")
                                       + QString::number(std::max<std::int64_t>(last - first, 0))
                                       + QStringLiteral(" samples from ") + QString::number(first));
        }
    }
    // Nothing of the recording was delivered yet: all of it goes out now, timed from 0.
    if (!m_audioSampleContinuations.empty())
        deliverPendingAudio(m_accumulatedPCMData, rate);
    else if (!m_accumulatedPCMData.isEmpty())
        m_pendingPrerollData = m_accumulatedPCMData;
}

void AudioRecorderImplementation::installCallbacks(AudioUnitRecorder& recorder)
{
    std::weak_ptr<AudioRecorderImplementation> weak = weak_from_this();
    recorder.context().onAudioData = [weak](const QByteArray& pcm, const std::vector<float>& floats, float level) {
        if (auto self = weak.lock())
            self->handleAudioData(pcm, floats, level);
    };
    recorder.context().onError = [weak](const AudioRecordingError& error) {
        if (auto self = weak.lock())
            self->handleRecorderError(error);
    };
}

void AudioRecorderImplementation::handleTail(const QByteArray& tail)
{
    if (tail.isEmpty())
        return;
    auto floats = AudioSampleUtilities::int16ToFloat(tail);
    const float level = AudioSampleUtilities::peakLevel(floats);
    handleAudioData(tail, std::move(floats), level);
}

void AudioRecorderImplementation::handleAudioData(QByteArray pcm, std::vector<float> floatSamples, float level)
{
    const QDateTime arrived = clock().wallNow();
    if (m_isPrerolling || m_prerollStarting) {
        appendToPrerollBuffer(pcm);
        m_anchorTime = arrived;
        m_smoothedLevel = detail::smoothLevel(m_smoothedLevel, level);
        yieldToAll(m_audioLevelContinuations, m_smoothedLevel);
        return;
    }
    const double rate = m_configuration ? m_configuration->sampleRate : 16000;
    if (m_pendingPrerollData && !m_audioSampleContinuations.empty() && !m_holdsDelivery) {
        const QByteArray pending = std::move(*m_pendingPrerollData);
        m_pendingPrerollData.reset();
        deliverPendingAudio(pending, rate);
    }
    if (m_suppressionSamplesRemaining > 0) {
        const std::int64_t before = m_suppressionSamplesRemaining;
        const auto split = detail::splitSuppression(before, pcm.size());
        m_suppressionDroppedSampleCount += before - split.remaining;
        m_suppressionSamplesRemaining = split.remaining;
        if (split.dropsWholeBuffer)
            return;
        if (split.droppedSamples > 0) {
            const qsizetype n = pcm.size();
            pcm = pcm.mid(2 * split.droppedSamples);
            const auto drop = static_cast<std::size_t>(split.droppedSamples);
            const auto half = static_cast<std::size_t>(n / 2);
            if (floatSamples.size() >= half)
                floatSamples = std::vector<float>(floatSamples.begin() + std::ptrdiff_t(drop),
                                                  floatSamples.begin() + std::ptrdiff_t(half));
            else
                floatSamples = AudioSampleUtilities::int16ToFloat(pcm);
        }
    }
    const std::int64_t samples = pcm.size() / 2;
    const double startTime = double(m_totalSamplesRecorded) / rate;
    const double endTime = double(m_totalSamplesRecorded + samples) / rate;
    m_totalSamplesRecorded += samples;
    m_accumulatedPCMData.append(pcm);
    m_anchorTime = arrived;
    m_anchorSamples = m_totalSamplesRecorded;
    m_smoothedLevel = detail::smoothLevel(m_smoothedLevel, level);
    yieldToAll(m_audioLevelContinuations, m_smoothedLevel);
    if (m_holdsDelivery) {
        // The release delivers everything recorded so far, this buffer included. A cue to be taken
        // out waits until the capture has caught up with its end.
        if (!m_heldCut && m_holdRelease) {
            m_heldCut = m_holdRelease(arrived);
            if (m_heldCut)
                m_holdRelease = nullptr;
        }
        if (m_heldCut && (!m_heldCut->cue || arrived >= m_heldCut->to.addMSecs(qint64(cueCaptureLagSeconds * 1000))))
            releaseHeldAudio(m_heldCut);
        return;
    }
    if (!m_audioSampleContinuations.empty())
        yieldToAll(m_audioSampleContinuations,
                   AudioSampleChunk{std::move(pcm), std::move(floatSamples), startTime, endTime, level});
    else
        holdPendingAudio(pcm);
}

void AudioRecorderImplementation::appendToPrerollBuffer(const QByteArray& pcm)
{
    m_prerollBuffer.append(pcm);
    detail::trimToNewestWindow(m_prerollBuffer, m_prerollSampleRate);
}

void AudioRecorderImplementation::holdPendingAudio(const QByteArray& pcm)
{
    if (pcm.isEmpty())
        return;
    if (!m_pendingPrerollData)
        m_pendingPrerollData = pcm;
    else
        m_pendingPrerollData->append(pcm);
    detail::trimToNewestWindow(*m_pendingPrerollData, m_prerollSampleRate);
}

void AudioRecorderImplementation::deliverPendingAudio(const QByteArray& data, double sampleRate)
{
    if (data.isEmpty())
        return;
    const qsizetype pieceBytes = detail::leadInPieceSamples(sampleRate) * 2;
    std::int64_t samplesBefore = 0;
    for (qsizetype offset = 0; offset < data.size(); offset += pieceBytes) {
        QByteArray piece = data.mid(offset, pieceBytes);
        auto floats = AudioSampleUtilities::int16ToFloat(piece);
        const float level = AudioSampleUtilities::peakLevel(floats);
        const std::int64_t samples = piece.size() / 2;
        const double startTime = double(samplesBefore) / sampleRate;
        const double endTime = double(samplesBefore + samples) / sampleRate;
        samplesBefore += samples;
        yieldToAll(m_audioSampleContinuations,
                   AudioSampleChunk{std::move(piece), std::move(floats), startTime, endTime, level});
    }
}

void AudioRecorderImplementation::commitRecordingStart(const AudioRecordingConfiguration& configuration)
{
    m_configuration = configuration;
    QByteArray lead = std::exchange(m_prerollBuffer, QByteArray());
    const qsizetype d = lead.size();
    const QDateTime now = clock().wallNow();
    if (configuration.replaysPrerollLeadIn) {
        m_accumulatedPCMData = lead;
        m_totalSamplesRecorded = d / 2;
        // The lead-in ends with the newest preroll buffer.
        m_anchorSamples = d / 2;
        if (!m_anchorTime.isValid())
            m_anchorTime = now;
        if (d >= 2 && !m_holdsDelivery)
            m_pendingPrerollData = lead;
        else
            m_pendingPrerollData.reset();
        const double leadSeconds = double(d / 2) / configuration.sampleRate;
        m_recordingStartTime = now.addMSecs(-qint64(std::llround(leadSeconds * 1000.0)));
    } else {
        m_accumulatedPCMData.clear();
        m_totalSamplesRecorded = 0;
        m_pendingPrerollData.reset();
        m_recordingStartTime = now;
        m_anchorSamples = 0;
        m_anchorTime = now;
    }
    m_pausedDuration = 0;
    m_smoothedLevel = 0;
    m_isPrerolling = false;
    m_prerollDeviceId.reset();
    setState(RecordingState::recording());
    scheduleOutputDucking();
}

} // namespace AudioRecordingKit
