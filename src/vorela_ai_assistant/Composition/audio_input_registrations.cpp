#include "Composition/audio_input_registrations.h"

#include "AudioRecordingKit/audio_ducking_manager.h"

namespace vorela {

std::shared_ptr<AudioRecordingKit::AudioDucking> resolveAudioDucking(fdn::ServiceContainer&)
{
    // The manager lives for the process: a pointer that owns nothing.
    return std::shared_ptr<AudioRecordingKit::AudioDucking>(std::shared_ptr<void>(),
                                                            &AudioRecordingKit::AudioDuckingManager::shared());
}

std::shared_ptr<AudioRecordingKit::AudioRecorder> makeAudioRecorder(fdn::ServiceContainer& container)
{
    // The recorder log writer joins with the dictation executors; until then the recorder logs nothing.
    return AudioRecordingKit::AudioRecorderFactory::create(nullptr, container.resolve(audioDuckingKey));
}

void registerAudioInputServices(fdn::ServiceContainer&)
{
    AudioRecordingKit::AudioDuckingManager::shared().restoreLeftoverDucking();
}

} // namespace vorela
