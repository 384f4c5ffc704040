// Frame-by-frame speech decisions over microphone samples: the detector contracts and their values.
#pragma once

#include "Foundation/raw_value.h"

#include <QCoro/QCoroTask>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace VADKit {

enum class VADState { silence, speech };

constexpr std::array<std::string_view, 2> fdnRawValues(const VADState*)
{
    return {"silence", "speech"};
}

struct VADProcessResult
{
    // A spoken passage ended in this call and the required silence followed: the caller may cut
    // the audio here.
    bool shouldFlush = false;
    VADState state = VADState::silence;
    // The detector's last probability after the call.
    float probability = 0.0f;

    friend bool operator==(const VADProcessResult&, const VADProcessResult&) = default;
};

struct VADConfiguration
{
    // Hz; also sent to the model.
    double sampleRate = 16000;
    // Samples per model run (32 ms at 16 kHz).
    int64_t frameSize = 512;
    // A frame at or above it counts as speech.
    float positiveSpeechThreshold = 0.5f;
    // A frame below it counts as silence.
    float negativeSpeechThreshold = 0.35f;
    // Speech frames needed to enter speech.
    int64_t minSpeechFrames = 5;
    // Consecutive silence frames that end speech.
    int64_t redemptionFrames = 10;
    // Audio kept after the last speech frame when trimming.
    double tailPaddingMs = 300;
    // Silence that must follow a passage before a flush.
    double postSpeechSilenceMs = 400;

    // The values above; callers that do not tune the detector pass it.
    static constexpr VADConfiguration defaultConfiguration() { return {}; }

    friend bool operator==(const VADConfiguration&, const VADConfiguration&) = default;
};

// Every member runs on the detector's own executor; callers elsewhere wait for it.
class VoiceActivityDetector
{
public:
    virtual ~VoiceActivityDetector() = default;

    virtual QCoro::Task<VADState> state() = 0;
    // Frames processed since creation or the last reset, times the frame size.
    virtual QCoro::Task<int64_t> processedSampleCount() = 0;
    // The probability of the last frame run through the model (0 before the first).
    virtual QCoro::Task<float> lastProbability() = 0;
    virtual QCoro::Task<VADProcessResult> process(std::vector<float> samples) = 0;
    virtual QCoro::Task<void> reset() = 0;
};

class TrimmingVoiceActivityDetector : public VoiceActivityDetector
{
public:
    // How many of `totalSamples` (counted from creation or the last reset) to keep: up to the last
    // speech frame plus the tail padding.
    virtual QCoro::Task<int64_t> trimmedSampleCount(int64_t totalSamples) = 0;
};

} // namespace VADKit
