// The system wiring alone, so that tests linking the cache need none of it.
#include "AudioRecordingKit/audio_device_manager.h"
#include "DictationResults/InputCapture/audio_input_capture_state_cache.h"

namespace vorela {

std::shared_ptr<AudioInputCaptureStateCache> AudioInputCaptureStateCache::shared()
{
    // Lives for the process.
    static const std::shared_ptr<AudioInputCaptureStateCache> cache = create(
        audioInputCaptureStateProducer(AudioRecordingKit::systemAudioInput()));
    return cache;
}

} // namespace vorela
