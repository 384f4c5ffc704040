#include "Dictation/Making/stt_session_service_maker.h"

#include "Dictation/Recognition/OnDeviceSTT/audio_silence_padder.h"
#include "Dictation/Recognition/SpeechToText/speech_to_text_service.h"
#include "Dictation/Recognition/SpeechToText/stt_fallback_engine.h"
#include "Dictation/NetworkDiagnostics/dictation_network_diagnostics.h"

namespace vorela {

STTSessionServiceMaker::STTSessionServiceMaker(CloudSessionMaking makeCloudSession)
    : m_makeCloudSession(std::move(makeCloudSession))
{
}

CloudSTTSession STTSessionServiceMaker::makeCloudSession(CloudSTTSessionConfiguration configuration)
{
    return m_makeCloudSession(std::move(configuration));
}

std::shared_ptr<STTSessionServicing> STTSessionServiceMaker::makeService(STTServiceMakingConfiguration configuration)
{
    STTSessionServiceConfiguration service;
    service.bundle = std::move(configuration.bundle);
    service.networkMonitor = std::make_shared<STTNetworkMonitorAdapter>(std::move(configuration.networkMonitor));
    service.preferOnline = configuration.preferOnline;
    service.useBackendVAD = configuration.useBackendVAD;
    service.transportSendTimeout = configuration.transportSendTimeout;
    service.userDictionaryContext = std::move(configuration.userDictionaryContext);
    service.formattingContext = std::move(configuration.formattingContext);
    service.sessionId = configuration.sessionId;
    service.engineName = std::move(configuration.engineName);
    service.strategyName = std::move(configuration.strategyName);
    service.observability = std::move(configuration.observability);
    service.terminalErrorTracker = std::move(configuration.terminalErrorTracker);
    const STTFallbackEngineConfiguration& fallback = configuration.fallbackEngine;
    // Chunks below the speech floor are not replayed: each saved file is measured.
    const STTFallbackEngine engine(fallback.bundle, fallback.sessionId, fallback.observability,
                                   fallback.terminalErrorTracker, &AudioSilencePadder::rmsDBFS);
    service.offlineRecovery = engine.asRecovery();
    return STTSessionService::make(std::move(service));
}

} // namespace vorela
