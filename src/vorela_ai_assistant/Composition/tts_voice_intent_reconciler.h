#pragma once

// Applies the user's persisted voice to playback, for the read-aloud interactor. Every run keeps
// the user's voice: the on-device substitute for a voice only the cloud speaks comes with the
// voice settings adapter.

#include "Playback/audio_service.h"
#include "ReadAloud/headless_interactor.h"

#include "Foundation/container.h"
#include "Foundation/log.h"

#include <functional>
#include <memory>

namespace vorela {

class PlaybackUserSettings;

class TTSVoiceIntentReconciler final : public readaloud::TTSVoiceIntentReconciling
{
public:
    struct Dependencies
    {
        // The signed-in user's playback settings; null when there is no user.
        std::function<std::shared_ptr<PlaybackUserSettings>()> settings;
        // The voice the store knows for an identifier once it has read its lists; null when none.
        std::function<QCoro::Task<playback::VoiceRef>(QString)> storedVoice;
        std::function<playback::VoiceRef()> currentVoice;
        std::function<void(playback::VoiceRef)> setVoice;
    };

    explicit TTSVoiceIntentReconciler(Dependencies dependencies);
    // Over "currentUserObserver", "voiceStore" and "audioService", resolved at each run.
    static std::shared_ptr<TTSVoiceIntentReconciler> inContainer(fdn::ServiceContainer& container);

    QCoro::Task<void> reconcile(speech::TTSEngine targetEngine, bool verifyPersistedEngine) override;

private:
    Dependencies m_dependencies;
    fdn::Logger m_log{QStringLiteral("TextToSpeechFlowIntegration.TTSVoiceIntentReconciler")};
};

} // namespace vorela
