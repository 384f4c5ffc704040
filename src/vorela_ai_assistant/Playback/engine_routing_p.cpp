#include "Playback/engine_routing_p.h"

namespace vorela::playback {

QString PlaybackEngines::telemetryName(const AudioSynthesisEngine* engine) const
{
    if (engine == request)
        return QStringLiteral("network_request");
    if (engine == stream)
        return QStringLiteral("network_stream");
    if (engine == local)
        return QStringLiteral("local_inference");
    if (engine == system)
        return QStringLiteral("system");
    return QStringLiteral("unknown");
}

bool isSystemVoiceRef(const VoiceRef& voice)
{
    return voice && voice->provider().toLower() == QLatin1String("system");
}

AudioSynthesisEngine* routedEngine(const PlaybackEngines& engines, const RoutingInputs& routing, const VoiceRef& voice)
{
    if (!voice)
        return nullptr;
    if (isSystemVoiceRef(voice))
        return engines.system;
    const SynthesisMode mode = routing.mode;
    switch (routing.fallbackOverride.value_or(TTSRoutingReason::userSelection)) {
    case TTSRoutingReason::userSelection:
        if (mode == SynthesisMode::localInference || routing.pendingCloudRestore || !routing.networkConnected)
            return engines.local;
        return mode == SynthesisMode::networkStream ? engines.stream : engines.request;
    case TTSRoutingReason::offlineAutoFallback:
    case TTSRoutingReason::cloudFailureAutoFallback:
        return engines.local;
    case TTSRoutingReason::localUnavailableCascade:
    case TTSRoutingReason::localLanguageUnsupportedSystemVoice:
        return engines.system;
    case TTSRoutingReason::localFailureCloudRecovery:
        return engines.request;
    case TTSRoutingReason::localLanguageUnsupportedCloud:
        return mode == SynthesisMode::networkStream ? engines.stream : engines.request;
    }
    return nullptr;
}

TTSRoutingState routingStateFor(const RoutingInputs& routing, AudioState state, bool systemVoice,
                                const std::optional<QString>& substitutedVoiceId)
{
    const TTSEngine persistedEngine = routing.mode == SynthesisMode::localInference ? TTSEngine::localML
                                                                                    : TTSEngine::vorelaCloud;
    TTSRoutingReason reason = TTSRoutingReason::userSelection;
    if (state == AudioState::idle || systemVoice)
        reason = TTSRoutingReason::userSelection;
    else if (routing.fallbackOverride)
        reason = *routing.fallbackOverride;
    else if (routing.mode == SynthesisMode::localInference)
        reason = TTSRoutingReason::userSelection;
    else if (!routing.networkConnected || routing.pendingCloudRestore)
        reason = TTSRoutingReason::offlineAutoFallback;
    SynthesisMode activeMode = SynthesisMode::localInference;
    switch (reason) {
    case TTSRoutingReason::userSelection:
        activeMode = routing.mode;
        break;
    case TTSRoutingReason::localFailureCloudRecovery:
        activeMode = SynthesisMode::networkRequest;
        break;
    case TTSRoutingReason::localLanguageUnsupportedCloud:
        activeMode = routing.mode == SynthesisMode::networkStream ? SynthesisMode::networkStream
                                                                  : SynthesisMode::networkRequest;
        break;
    default:
        activeMode = SynthesisMode::localInference;
        break;
    }
    std::optional<QString> substituted;
    if (reason != TTSRoutingReason::userSelection)
        substituted = substitutedVoiceId;
    return TTSRoutingState(persistedEngine, activeMode, reason, substituted, std::nullopt);
}

std::optional<TTSRoutingReason> autoFallbackReason(const PlaybackEngines& engines, const AudioSynthesisEngine& failed,
                                                   EngineFailureKind kind, const RoutingInputs& routing,
                                                   const std::set<const AudioSynthesisEngine*>& failedThisPlayback)
{
    const bool connected = routing.networkConnected;
    if (kind == EngineFailureKind::languageUnsupported && &failed == engines.local)
        return connected ? TTSRoutingReason::localLanguageUnsupportedCloud
                         : TTSRoutingReason::localLanguageUnsupportedSystemVoice;
    const bool requestFailed = failedThisPlayback.contains(engines.request);
    const bool localFailed = failedThisPlayback.contains(engines.local);
    if (&failed == engines.request || &failed == engines.stream) {
        if (localFailed)
            return routing.fallbackOverride == TTSRoutingReason::localLanguageUnsupportedCloud
                ? TTSRoutingReason::localLanguageUnsupportedSystemVoice
                : TTSRoutingReason::localUnavailableCascade;
        if (kind == EngineFailureKind::transient)
            return connected ? TTSRoutingReason::cloudFailureAutoFallback : TTSRoutingReason::offlineAutoFallback;
    } else if (&failed == engines.local && kind == EngineFailureKind::transient) {
        return connected && !requestFailed ? TTSRoutingReason::localFailureCloudRecovery
                                           : TTSRoutingReason::localUnavailableCascade;
    }
    return std::nullopt;
}

AudioSynthesisEngine* engineAfterRefusals(const PlaybackEngines& engines, RoutingInputs routing, const VoiceRef& voice,
                                          const EngineRefusal& refuses)
{
    std::set<const AudioSynthesisEngine*> failed;
    AudioSynthesisEngine* engine = routedEngine(engines, routing, voice);
    while (engine && !failed.contains(engine)) {
        const std::optional<EngineFailureKind> kind = refuses(*engine);
        if (!kind)
            return engine;
        const std::optional<TTSRoutingReason> reason = autoFallbackReason(engines, *engine, *kind, routing, failed);
        if (!reason)
            return nullptr;
        failed.insert(engine);
        routing.fallbackOverride = reason;
        engine = routedEngine(engines, routing, voice);
    }
    return nullptr;
}

QString fallbackTargetName(TTSRoutingReason reason, SynthesisMode mode)
{
    switch (reason) {
    case TTSRoutingReason::userSelection:
        return synthesisModeTelemetryName(mode);
    case TTSRoutingReason::localFailureCloudRecovery:
        return QStringLiteral("network_request");
    case TTSRoutingReason::localUnavailableCascade:
    case TTSRoutingReason::localLanguageUnsupportedSystemVoice:
        return QStringLiteral("system");
    case TTSRoutingReason::localLanguageUnsupportedCloud:
        return mode == SynthesisMode::networkStream ? QStringLiteral("network_stream")
                                                    : QStringLiteral("network_request");
    case TTSRoutingReason::offlineAutoFallback:
    case TTSRoutingReason::cloudFailureAutoFallback:
        return QStringLiteral("local_inference");
    }
    return {};
}

QString fallbackReasonValue(TTSRoutingReason reason)
{
    switch (reason) {
    case TTSRoutingReason::offlineAutoFallback:
        return QStringLiteral("offline");
    case TTSRoutingReason::cloudFailureAutoFallback:
        return QStringLiteral("cloud_failure");
    case TTSRoutingReason::localUnavailableCascade:
        return QStringLiteral("local_cascade");
    case TTSRoutingReason::localFailureCloudRecovery:
        return QStringLiteral("local_failure_cloud_recovery");
    case TTSRoutingReason::localLanguageUnsupportedCloud:
        return QStringLiteral("local_language_unsupported_cloud");
    case TTSRoutingReason::localLanguageUnsupportedSystemVoice:
        return QStringLiteral("local_language_unsupported_system_voice");
    case TTSRoutingReason::userSelection:
        return QStringLiteral("user_selection");
    }
    return {};
}

} // namespace vorela::playback
