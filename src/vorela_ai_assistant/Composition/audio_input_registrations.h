#pragma once

// Voice input in the service container: the process's one output ducking, the microphone recorder
// over it and the slot a substitute recorder can take.

#include "AudioRecordingKit/audio_ducking.h"
#include "AudioRecordingKit/audio_ducking_manager.h"
#include "AudioRecordingKit/audio_recorder.h"

#include "Foundation/container.h"

#include <memory>

namespace vorela {

std::shared_ptr<AudioRecordingKit::AudioDuckingManager> makeAudioDuckingManager(fdn::ServiceContainer& container);
std::shared_ptr<AudioRecordingKit::AudioDucking> resolveAudioDucking(fdn::ServiceContainer& container);
std::shared_ptr<AudioRecordingKit::AudioRecorder> makeAudioRecorder(fdn::ServiceContainer& container);

// The process's one manager over the sound server.
inline const fdn::Key<AudioRecordingKit::AudioDuckingManager> audioDuckingManagerKey{
    QStringLiteral("audioDuckingManager"), fdn::Lifetime::shared, fdn::ThreadRule::any, makeAudioDuckingManager};

// The shared ducking service, looked up at every resolution.
inline const fdn::Key<AudioRecordingKit::AudioDucking> audioDuckingKey{
    QStringLiteral("audioDucking"), fdn::Lifetime::perResolution, fdn::ThreadRule::any, resolveAudioDucking};

inline const fdn::Key<AudioRecordingKit::AudioRecorder> audioRecorderKey{
    QStringLiteral("audioRecorder"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeAudioRecorder};

// The slot a substitute recorder can take: empty unless a test or tool puts one here; dictation
// then records through that one. (The container holds no null entry, hence the holder.)
struct AudioRecorderOverride
{
    std::shared_ptr<AudioRecordingKit::AudioRecorder> recorder;
};

inline const fdn::Key<AudioRecorderOverride> audioRecorderOverrideKey{
    QStringLiteral("audioRecorderOverride"), fdn::Lifetime::shared, fdn::ThreadRule::any,
    [](fdn::ServiceContainer&) { return std::make_shared<AudioRecorderOverride>(); }};

// Gives other programs' sound back where a run that died left it lowered. Queued ahead of any
// new duck; does not block.
void registerAudioInputServices(fdn::ServiceContainer& container);

} // namespace vorela
