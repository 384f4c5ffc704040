#pragma once
// Device ids are the server's source indexes moved up by one: the recorder's id 0 means "no
// device", while the server numbers its first source 0.

#include "Platform/AudioInput/audio_input.h"

#include <cstdint>
#include <vector>

namespace AudioRecordingKit {

inline std::uint32_t deviceIdOfSource(std::uint32_t index)
{
    return index == Platform::noAudioSource ? 0 : index + 1;
}

inline std::uint32_t sourceIndexOfDevice(std::uint32_t id)
{
    return id == 0 ? Platform::noAudioSource : id - 1;
}

// Ids of the input-capable sources (no playback monitor, at least one channel), in the server's
// order. Throws AudioRecordingError::devicePropertyQueryFailed.
std::vector<std::uint32_t> inputDeviceIdsOf(Platform::AudioInput& input);

} // namespace AudioRecordingKit
