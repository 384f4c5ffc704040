#include "Dictation/Input/Recording/segment_accumulator.h"

#include <QUuid>

#include <utility>

namespace vorela {

SegmentAccumulator::SegmentAccumulator(SegmentAccumulatorConfiguration configuration)
    : m_configuration(std::move(configuration))
{
}

std::optional<AudioSegment> SegmentAccumulator::append(const RecordChunkResult& chunk)
{
    if (m_accumulatedPCMData.isEmpty())
        m_segmentStartTime = chunk.startTime;
    m_accumulatedPCMData.append(chunk.pcmData);
    m_currentEndTime = chunk.endTime;
    if (chunk.isSpeech()) {
        m_hasSpeechInSegment = true;
        if (m_configuration.completionPolicy.kind() == SegmentCompletionPolicy::Kind::vadBoundary) {
            if (!m_speechStartTime)
                m_speechStartTime = chunk.startTime;
            m_speechEndTime = chunk.endTime;
        }
    }
    if (!isComplete(chunk))
        return std::nullopt;
    return emit();
}

std::optional<AudioSegment> SegmentAccumulator::flush()
{
    if (m_accumulatedPCMData.isEmpty())
        return std::nullopt;
    return emit();
}

void SegmentAccumulator::reset()
{
    m_accumulatedPCMData.clear();
    m_segmentStartTime = 0;
    m_currentEndTime = 0;
    m_segmentIndex = 0;
    m_hasSpeechInSegment = false;
    m_speechStartTime.reset();
    m_speechEndTime.reset();
}

bool SegmentAccumulator::isComplete(const RecordChunkResult& chunk) const
{
    const double duration = m_currentEndTime - m_segmentStartTime;
    const SegmentCompletionPolicy& policy = m_configuration.completionPolicy;
    if (policy.kind() == SegmentCompletionPolicy::Kind::fixedInterval)
        return duration >= policy.interval();
    if (duration >= m_configuration.maxDuration)
        return true;
    return m_hasSpeechInSegment && chunk.isSilenceConfirmed && duration >= m_configuration.minDuration;
}

AudioSegment SegmentAccumulator::emit()
{
    AudioSegment segment;
    segment.id = QUuid::createUuid();
    segment.index = m_segmentIndex;
    // The buffer moves into the segment whole; the next segment starts a buffer of its own.
    segment.pcmData = std::exchange(m_accumulatedPCMData, QByteArray());
    segment.startTime = m_segmentStartTime;
    segment.endTime = m_currentEndTime;
    segment.speechStartTime = m_speechStartTime;
    segment.speechEndTime = m_speechEndTime;
    segment.sampleRate = m_configuration.sampleRate;
    segment.channels = m_configuration.channels;

    ++m_segmentIndex;
    m_segmentStartTime = m_currentEndTime;
    m_speechStartTime.reset();
    m_speechEndTime.reset();
    m_hasSpeechInSegment = false;
    return segment;
}

} // namespace vorela
