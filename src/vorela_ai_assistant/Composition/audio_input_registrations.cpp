#include "Composition/audio_input_registrations.h"

#include "AudioRecordingKit/audio_ducking_manager.h"
#include "DictationSession/audio_recording_log_file_writer.h"

#include "Foundation/shutdown.h"

namespace vorela {

std::shared_ptr<AudioRecordingKit::AudioDuckingManager> makeAudioDuckingManager(fdn::ServiceContainer&)
{
    // The manager lives for the process: a pointer that owns nothing.
    return std::shared_ptr<AudioRecordingKit::AudioDuckingManager>(
        std::shared_ptr<void>(),
        &AudioRecordingKit::AudioDuckingManager::makeForProcess(fdn::ShutdownSequence::process()));
}

std::shared_ptr<AudioRecordingKit::AudioDucking> resolveAudioDucking(fdn::ServiceContainer& container)
{
    return container.resolve(audioDuckingManagerKey);
}

std::shared_ptr<AudioRecordingKit::AudioRecorder> makeAudioRecorder(fdn::ServiceContainer& container)
{
    return AudioRecordingKit::AudioRecorderFactory::create(AudioRecordingLogFileWriter::create(),
                                                           container.resolve(audioDuckingKey));
}

void registerAudioInputServices(fdn::ServiceContainer& container)
{
    container.resolve(audioDuckingManagerKey)->restoreLeftoverDucking();
}

} // namespace vorela
