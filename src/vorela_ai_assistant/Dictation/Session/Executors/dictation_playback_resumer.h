#pragma once
// Gives back what the start of a dictation paused: the lowered output level and the paused
// read-aloud playback. Whichever of suspension and teardown comes first does it; the other
// finds nothing to do. Main thread.

#include "AudioRecordingKit/audio_ducking.h"
#include "Dictation/Contracts/Orchestrator/active_dictation_session.h"
#include "Dictation/Contracts/Session/orchestrator_services.h"

#include <memory>

namespace vorela {

struct DictationPlaybackResumer
{
    // The "audioDucking" service; none restores no output level.
    std::shared_ptr<AudioRecordingKit::AudioDucking> ducking;

    // Only when the dictation paused playback: clears the session's mark first, then restores the
    // output level, then resumes playback.
    void resumeIfNeeded(ActiveDictationSession& session, const std::shared_ptr<AudioPlaybackResuming>& playback) const;
};

} // namespace vorela
