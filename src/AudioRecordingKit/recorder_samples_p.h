#pragma once
// The recorder's arithmetic on captured 16-bit audio: the 1.5 s window of the preroll and of
// audio waiting for a subscriber, the cue-suppression split, level smoothing and 100 ms lead-in
// pieces. Plain functions, so the edge cases are checked without a capture unit.

#include <QByteArray>
#include <QString>

#include <vector>

#include <cstdint>

namespace AudioRecordingKit::detail {

// Seconds of audio the preroll buffer and the waiting audio keep.
inline constexpr double prerollWindowSeconds = 1.5;

// Removes whole samples from the front of `buffer` so that at most the newest 1.5 s at
// `sampleRate` remain.
void trimToNewestWindow(QByteArray& buffer, double sampleRate);

// How cue suppression treats one buffer of `byteCount` bytes with `remaining` samples still to
// drop.
struct SuppressionSplit
{
    std::int64_t remaining = 0; // samples still to drop after this buffer
    qsizetype droppedSamples = 0; // samples dropped from the head of this buffer
    bool dropsWholeBuffer = false;
};
SuppressionSplit splitSuppression(std::int64_t remaining, qsizetype byteCount);

// One smoothing step: fast rise (0.3), slow fall (0.1). A level that is not a number counts as
// silence, so one bad buffer cannot stick the meter at NaN.
float smoothLevel(float previous, float level);

// Samples in a lead-in piece: max(Int(0.1 x rate), 1).
qsizetype leadInPieceSamples(double sampleRate);

// The number of samples `seconds` of audio at `sampleRate` holds, rounded half away from zero,
// clamped to [0, int64 max]; 0 for a value that is not a number.
std::int64_t samplesForDuration(double seconds, double sampleRate);

// Shortest decimal text that reads back as `value`, with at least one fractional digit
// ("0.35", "1.0").
QString shortestDecimal(double value);

} // namespace AudioRecordingKit::detail
