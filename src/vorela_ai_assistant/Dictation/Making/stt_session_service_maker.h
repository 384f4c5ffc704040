#pragma once
// The speech-to-text service a dictation runs on, built from what the session factory decided:
// the service over the factory's cloud and on-device sessions, with the fallback engine that
// replays the saved chunks on the device after an online failure, over the application's network
// monitor. The cloud session is made by the maker it is given.

#include "Dictation/Making/dictation_session_makers.h"
#include "Dictation/Recognition/SpeechToText/stt_fallback_engine.h"

#include <functional>

namespace vorela {

class STTSessionServiceMaker final : public STTSessionServiceMaking
{
public:
    using CloudSessionMaking = std::function<CloudSTTSession(CloudSTTSessionConfiguration)>;

    // `detectSpeech` judges saved chunks under the speech floor; without it they are not replayed.
    explicit STTSessionServiceMaker(CloudSessionMaking makeCloudSession, ChunkSpeechDetecting detectSpeech = {});

    CloudSTTSession makeCloudSession(CloudSTTSessionConfiguration configuration) override;
    std::shared_ptr<STTSessionServicing> makeService(STTServiceMakingConfiguration configuration) override;

private:
    CloudSessionMaking m_makeCloudSession;
    ChunkSpeechDetecting m_detectSpeech;
};

} // namespace vorela
