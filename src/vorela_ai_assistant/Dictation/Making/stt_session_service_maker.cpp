#include "Dictation/Making/stt_session_service_maker.h"

#include "Dictation/Recognition/OnDeviceSTT/audio_silence_padder.h"
#include "Dictation/NetworkDiagnostics/dictation_network_diagnostics.h"

namespace vorela {

STTSessionServiceMaker::STTSessionServiceMaker(CloudSessionMaking makeCloudSession, ChunkSpeechDetecting detectSpeech)
    : m_makeCloudSession(std::move(makeCloudSession))
    , m_detectSpeech(std::move(detectSpeech))
{
}

CloudSTTSession STTSessionServiceMaker::makeCloudSession(CloudSTTSessionConfiguration configuration)
{
    return m_makeCloudSession(std::move(configuration));
}

std::shared_ptr<STTSessionServicing> STTSessionServiceMaker::makeService(STTServiceMakingConfiguration configuration)
{
    STTSessionServiceConfiguration service;
    static_cast<STTSessionServiceSettings&>(service) = configuration;
    service.networkMonitor = std::make_shared<STTNetworkMonitorAdapter>(std::move(configuration.networkMonitor));
    const STTFallbackEngineConfiguration& fallback = configuration.fallbackEngine;
    // Chunks below the speech floor are replayed only when the voice detector hears speech in them:
    // each saved file is measured.
    const STTFallbackEngine engine(fallback.bundle, fallback.sessionId, fallback.observability,
                                   fallback.terminalErrorTracker, &AudioSilencePadder::rmsDBFS, nullptr,
                                   m_detectSpeech);
    service.offlineRecovery = engine.asRecovery();
    return STTSessionService::make(std::move(service));
}

} // namespace vorela
