// The system wiring alone, so that tests linking the cache need none of it.
#include "AudioRecordingKit/audio_device_manager.h"
#include "Dictation/Input/InputCapture/audio_input_capture_state_cache.h"
#include "Platform/AudioInput/audio_input.h"

namespace vorela {

std::shared_ptr<AudioInputCaptureStateCache> AudioInputCaptureStateCache::shared()
{
    // Lives for the process, and so does its watch of the server's gain events.
    static const std::shared_ptr<AudioInputCaptureStateCache> cache = [] {
        const std::shared_ptr<Platform::AudioInput> input = AudioRecordingKit::systemAudioInput();
        std::shared_ptr<AudioInputCaptureStateCache> made = create(audioInputCaptureStateProducer(input));
        static const std::unique_ptr<Platform::AudioInputSubscription> gainEvents = made->followGainEvents(*input);
        return made;
    }();
    return cache;
}

} // namespace vorela
