#pragma once
// Cuts the audio of consecutive analysed chunks into segments: speech segments closed at a
// confirmed silence, or transport chunks of fixed length. Times are the chunks' own stamps; none
// is derived from a byte count.

#include "Dictation/Input/Recording/record_session_values.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace vorela {

// When a segment is complete.
class SegmentCompletionPolicy
{
public:
    enum class Kind { fixedInterval, vadBoundary };

    // Complete once the segment spans `seconds`, whatever the voice activity.
    static SegmentCompletionPolicy fixedInterval(double seconds) { return {Kind::fixedInterval, seconds}; }
    // Complete at the maximum duration, or at a confirmed silence once the segment holds speech
    // and the minimum duration.
    static SegmentCompletionPolicy vadBoundary() { return {Kind::vadBoundary, 0}; }

    Kind kind() const { return m_kind; }
    // Of fixedInterval.
    double interval() const { return m_interval; }

    friend bool operator==(const SegmentCompletionPolicy&, const SegmentCompletionPolicy&) = default;

private:
    SegmentCompletionPolicy(Kind kind, double interval) : m_kind(kind), m_interval(interval) {}
    Kind m_kind;
    double m_interval;
};

struct SegmentAccumulatorConfiguration
{
    using CompletionPolicy = SegmentCompletionPolicy;

    // The shortest speech segment a confirmed silence may close (vadBoundary only).
    double minDuration = 0.5;
    // The length at which a segment closes whatever the voice activity (vadBoundary only).
    double maxDuration = 60.0;
    // Copied into every segment.
    double sampleRate = 16000;
    std::int64_t channels = 1;
    CompletionPolicy completionPolicy = CompletionPolicy::vadBoundary();

    friend bool operator==(const SegmentAccumulatorConfiguration&, const SegmentAccumulatorConfiguration&) = default;
};

// Owned by one recording session and used only on its thread.
class SegmentAccumulator
{
public:
    explicit SegmentAccumulator(SegmentAccumulatorConfiguration configuration);
    SegmentAccumulator(const SegmentAccumulator&) = delete;
    SegmentAccumulator& operator=(const SegmentAccumulator&) = delete;

    const SegmentAccumulatorConfiguration& configuration() const { return m_configuration; }

    // Adds the chunk's audio to the open segment; the segment when this chunk completed it.
    std::optional<AudioSegment> append(const RecordChunkResult& chunk);
    // The open segment, however short, or none when it holds no audio.
    std::optional<AudioSegment> flush();
    // Drops the open segment; indices start again at 0.
    void reset();

private:
    bool isComplete(const RecordChunkResult& chunk) const;
    AudioSegment emit();

    const SegmentAccumulatorConfiguration m_configuration;
    QByteArray m_accumulatedPCMData;
    double m_segmentStartTime = 0;
    double m_currentEndTime = 0;
    std::int64_t m_segmentIndex = 0;
    bool m_hasSpeechInSegment = false;
    std::optional<double> m_speechStartTime;
    std::optional<double> m_speechEndTime;
};

} // namespace vorela
