#pragma once
// Quiet speech brought up to the level the on-device decoder hears, as a microphone's gain would:
// one gain for a whole chunk, never past the clipping point, never for steady noise, and never so
// much that the room's noise between the words reaches the level of quiet speech.

#include <cstdint>
#include <span>
#include <vector>

namespace vorela::SpeechLevel {

// Where the loud part of speech sits after the gain: the 95th percentile of the 10 ms frames'
// levels, digital silence left out (flite's voice, which the decoder hears well, sits there).
constexpr double targetDBFS = -22.0;
constexpr double maxGainDB = 30.0;
// The 10th percentile of all frames (the pauses' noise) stays under this.
constexpr double noiseCeilingDBFS = -55.0;
constexpr double peakCeilingDBFS = -1.0;
// How far the loud frames must rise above the pauses for the audio to count as speech.
constexpr double minRiseDB = 10.0;
// Speech at an ordinary level is heard as it is: only a gain of at least this much is applied.
constexpr double minGainDB = 6.0;

// The factor that brings `samples` up; 1 for audio within minGainDB of the target or louder, for
// digital silence and for noise without the rise and fall of speech.
double gainFor(std::span<const std::int16_t> samples);

// `samples` times `gain`, clipped.
void applyGain(std::vector<std::int16_t>& samples, double gain);

// `samples` times gainFor(samples).
void raiseQuietSpeech(std::vector<std::int16_t>& samples);

} // namespace vorela::SpeechLevel
