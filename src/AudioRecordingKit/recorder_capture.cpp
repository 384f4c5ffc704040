#include "AudioRecordingKit/recorder_capture.h"

#include "AudioRecordingKit/audio_sample_utilities.h"
#include "AudioRecordingKit/cue_canceller.h"
#include "AudioRecordingKit/recorder_samples_p.h"
#include "AudioRecordingKit/recorder_support_p.h"

#include "Foundation/log.h"

#include <algorithm>
#include <array>
#include <cmath>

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

QString suppressionArmedLine(std::int64_t samples, double seconds, double rate)
{
    return QStringLiteral("Cue suppression armed: ") + QString::number(samples) + QStringLiteral(" samples (")
        + detail::shortestDecimal(seconds) + QStringLiteral("s @ ") + QString::number(static_cast<qint64>(rate))
        + QStringLiteral("Hz) (MAC-3405)");
}

} // namespace

RecordedCapture::RecordedCapture(fdn::Clock& clock, const detail::Subscribers<AudioSampleChunk>& samples,
                                 const detail::Subscribers<float>& levels)
    : m_clock(clock)
    , m_samples(samples)
    , m_levels(levels)
{
}

void RecordedCapture::beginPreroll(double sampleRate)
{
    m_prerollBuffer.clear();
    m_pendingPrerollData.reset();
    m_prerollSampleRate = sampleRate;
}

void RecordedCapture::beginRecording(double sampleRate)
{
    m_recordingRate = sampleRate;
    m_accumulatedPCMData.clear();
    m_pendingPrerollData.reset();
    m_smoothedLevel = 0;
    m_totalSamplesRecorded = 0;
}

void RecordedCapture::anchorAt(const QDateTime& at)
{
    m_anchorTime = at;
    m_anchorSamples = 0;
}

QDateTime RecordedCapture::commitPreroll(const AudioRecordingConfiguration& configuration)
{
    m_recordingRate = configuration.sampleRate;
    QByteArray lead = std::exchange(m_prerollBuffer, QByteArray());
    const qsizetype d = lead.size();
    const QDateTime now = m_clock.wallNow();
    QDateTime started = now;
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
        started = now.addMSecs(-qint64(std::llround(leadSeconds * 1000.0)));
    } else {
        m_accumulatedPCMData.clear();
        m_totalSamplesRecorded = 0;
        m_pendingPrerollData.reset();
        m_anchorSamples = 0;
        m_anchorTime = now;
    }
    m_smoothedLevel = 0;
    return started;
}

void RecordedCapture::suppress(double seconds)
{
    const double rate = m_recordingRate.value_or(16000);
    const std::int64_t samples = detail::samplesForDuration(seconds, rate);
    m_suppressionSamplesRemaining = samples;
    m_suppressionDroppedSampleCount = 0;
    detail::recorderLog().info(suppressionArmedLine(samples, seconds, rate));
}

void RecordedCapture::hold(CaptureHoldRelease release)
{
    m_holdsDelivery = true;
    m_holdRelease = std::move(release);
}

void RecordedCapture::forgetHold()
{
    m_holdsDelivery = false;
    m_holdRelease = nullptr;
    m_heldCut.reset();
}

std::optional<CaptureSpan> RecordedCapture::cutAtStop(const QDateTime& endTime)
{
    std::optional<CaptureSpan> cut = m_heldCut;
    if (!cut && m_holdRelease)
        cut = m_holdRelease(endTime);
    return cut;
}

void RecordedCapture::reset()
{
    forgetHold();
    m_accumulatedPCMData.clear();
    m_pendingPrerollData.reset();
    m_suppressionSamplesRemaining = 0;
    m_recordingRate.reset();
    m_totalSamplesRecorded = 0;
}

void RecordedCapture::release(std::optional<CaptureSpan> cut)
{
    m_holdRelease = nullptr;
    m_heldCut.reset();
    if (!std::exchange(m_holdsDelivery, false) || !m_recordingRate)
        return;
    const double rate = *m_recordingRate;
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
    if (!m_samples.empty())
        deliverPendingAudio(m_accumulatedPCMData, rate);
    else if (!m_accumulatedPCMData.isEmpty())
        m_pendingPrerollData = m_accumulatedPCMData;
}

void RecordedCapture::takeTail(const QByteArray& tail, bool prerolling)
{
    if (tail.isEmpty())
        return;
    auto floats = AudioSampleUtilities::int16ToFloat(tail);
    const float level = AudioSampleUtilities::peakLevel(floats);
    take(tail, std::move(floats), level, prerolling);
}

void RecordedCapture::take(QByteArray pcm, std::vector<float> floatSamples, float level, bool prerolling)
{
    const QDateTime arrived = m_clock.wallNow();
    if (prerolling) {
        appendToPrerollBuffer(pcm);
        m_anchorTime = arrived;
        m_smoothedLevel = detail::smoothLevel(m_smoothedLevel, level);
        detail::yieldToAll(m_levels, m_smoothedLevel);
        return;
    }
    const double rate = m_recordingRate.value_or(16000);
    if (m_pendingPrerollData && !m_samples.empty() && !m_holdsDelivery) {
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
    detail::yieldToAll(m_levels, m_smoothedLevel);
    if (m_holdsDelivery) {
        // The release delivers everything recorded so far, this buffer included. A cue to be taken
        // out waits until the capture has caught up with its end.
        if (!m_heldCut && m_holdRelease) {
            m_heldCut = m_holdRelease(arrived);
            if (m_heldCut)
                m_holdRelease = nullptr;
        }
        if (m_heldCut && (!m_heldCut->cue || arrived >= m_heldCut->to.addMSecs(qint64(cueCaptureLagSeconds * 1000))))
            release(m_heldCut);
        return;
    }
    if (!m_samples.empty())
        detail::yieldToAll(m_samples,
                           AudioSampleChunk{std::move(pcm), std::move(floatSamples), startTime, endTime, level});
    else
        holdPendingAudio(pcm);
}

void RecordedCapture::appendToPrerollBuffer(const QByteArray& pcm)
{
    m_prerollBuffer.append(pcm);
    detail::trimToNewestWindow(m_prerollBuffer, m_prerollSampleRate);
}

void RecordedCapture::holdPendingAudio(const QByteArray& pcm)
{
    if (pcm.isEmpty())
        return;
    if (!m_pendingPrerollData)
        m_pendingPrerollData = pcm;
    else
        m_pendingPrerollData->append(pcm);
    detail::trimToNewestWindow(*m_pendingPrerollData, m_prerollSampleRate);
}

void RecordedCapture::deliverPendingAudio(const QByteArray& data, double sampleRate)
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
        detail::yieldToAll(m_samples, AudioSampleChunk{std::move(piece), std::move(floats), startTime, endTime, level});
    }
}

} // namespace AudioRecordingKit
