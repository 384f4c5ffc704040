#include "Dictation/Session/Executors/dictation_playback_resumer.h"

namespace vorela {

void DictationPlaybackResumer::resumeIfNeeded(ActiveDictationSession& session,
                                              const std::shared_ptr<AudioPlaybackResuming>& playback) const
{
    if (!session.didPauseAudioForDictation)
        return;
    session.didPauseAudioForDictation = false;
    if (ducking)
        ducking->stopDucking();
    if (playback)
        playback->resumePlayback();
}

} // namespace vorela
