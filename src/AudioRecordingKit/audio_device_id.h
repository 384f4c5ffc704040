#pragma once
// Device ids are the server's source indexes moved up by one: the recorder's id 0 means "no
// device", while the server numbers its first source 0.

#include "Platform/AudioInput/audio_input.h"

#include <cstdint>

namespace AudioRecordingKit {

inline std::uint32_t deviceIdOfSource(std::uint32_t index)
{
    return index == Platform::noAudioSource ? 0 : index + 1;
}

inline std::uint32_t sourceIndexOfDevice(std::uint32_t id)
{
    return id == 0 ? Platform::noAudioSource : id - 1;
}

} // namespace AudioRecordingKit
