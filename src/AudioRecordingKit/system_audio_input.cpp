#include "AudioRecordingKit/audio_device_manager.h"

#include "Platform/AudioInput/audio_input.h"

namespace AudioRecordingKit {

std::shared_ptr<Platform::AudioInput> systemAudioInput()
{
    static const std::shared_ptr<Platform::AudioInput> input = Platform::makePulseAudioInput();
    return input;
}

} // namespace AudioRecordingKit
