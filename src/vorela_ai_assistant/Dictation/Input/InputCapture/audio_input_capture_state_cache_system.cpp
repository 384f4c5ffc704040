// The system wiring alone, so that tests linking the cache need none of it.
#include "AudioRecordingKit/audio_device_manager.h"
#include "Dictation/Input/InputCapture/audio_input_capture_state_cache.h"
#include "Platform/AudioInput/audio_input.h"

namespace vorela {

namespace {

// The watch of the server's gain events lives as long as the cache does.
struct WatchedCache
{
    std::shared_ptr<Platform::AudioInput> input;
    std::shared_ptr<AudioInputCaptureStateCache> cache;
    std::unique_ptr<Platform::AudioInputSubscription> gainEvents;
};

} // namespace

std::shared_ptr<AudioInputCaptureStateCache> makeSystemAudioInputCaptureStateCache()
{
    auto watched = std::make_shared<WatchedCache>();
    watched->input = AudioRecordingKit::systemAudioInput();
    watched->cache = AudioInputCaptureStateCache::create(audioInputCaptureStateProducer(watched->input));
    watched->gainEvents = watched->cache->followGainEvents(*watched->input);
    return {watched, watched->cache.get()};
}

} // namespace vorela
