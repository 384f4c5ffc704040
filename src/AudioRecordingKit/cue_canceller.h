#pragma once
// Takes a known sound (the start cue, heard by the microphone) out of captured audio: it is found
// by cross-correlation within a window, and the least-squares fit of its copies at every
// alignment that explains nearly as much as the best one is subtracted, so the speech beneath it
// stays even where the speech decides which of the tones' repeats matches best. Pure functions.

#include "AudioRecordingKit/audio_recording_values.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace AudioRecordingKit {

struct CueCancellation
{
    enum class Outcome {
        // Taken out; the audio was changed.
        subtracted,
        // Not in the audio; nothing changed.
        absent,
        // There, but the subtraction left too much of it (a room, a speaker that colours it);
        // nothing changed.
        notCancelled,
        // The window lies outside the audio; nothing changed.
        outOfReach,
    };
    Outcome outcome = Outcome::outOfReach;
    // Where the copy that explains the most starts, in samples of the audio, and how loud it is.
    double offset = 0;
    double gain = 0;
    // The share of the audio's energy under the cue that the cue accounts for.
    double presence = 0;
    // The energy left under the cue that still matches it, against the energy taken out.
    double leftover = 0;
    // What the best other alignment taken out with it explains, against the best one (0: none).
    double rival = 0;
};

// The cue at `rate`, its first sample `phase` samples (0 to 1) after time 0.
std::vector<float> resampledCue(const CueWaveform& cue, double rate, double phase = 0);

// Looks for `cue` starting between samples `earliest` and `latest` of `pcm` (16-bit mono at
// `rate`) and subtracts it there when that cancels it.
CueCancellation cancelCue(QByteArray& pcm, double rate, const CueWaveform& cue, std::int64_t earliest,
                          std::int64_t latest);

} // namespace AudioRecordingKit
