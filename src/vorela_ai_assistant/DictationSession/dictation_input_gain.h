#pragma once
// The mute state and input volume of a microphone, as the dictation diagnostics record them.

#include <cstdint>
#include <optional>

namespace Platform {
class AudioInput;
}

namespace vorela {

struct AudioInputDeviceCaptureState
{
    // Absent when the read failed.
    std::optional<bool> isMuted;
    // 0...1 as the device reports it; absent when the read failed.
    std::optional<float> inputVolume;

    bool operator==(const AudioInputDeviceCaptureState&) const = default;
};

// Reads of one device (a capture source by its index); any thread. A device that no longer
// exists has nothing to read and answers none silently; a failed read of a present one answers
// none and writes one debug line.
namespace CoreAudioInputGain {

std::optional<bool> readMuteState(Platform::AudioInput& input, std::uint32_t deviceId);
std::optional<float> readVolume(Platform::AudioInput& input, std::uint32_t deviceId);

} // namespace CoreAudioInputGain

} // namespace vorela
