#include "Playback/playback_types.h"

namespace vorela::playback {

QString audioStateName(AudioState state)
{
    switch (state) {
    case AudioState::idle:
        return QStringLiteral("idle");
    case AudioState::playing:
        return QStringLiteral("playing");
    case AudioState::paused:
        return QStringLiteral("paused");
    case AudioState::buffering:
        return QStringLiteral("buffering");
    }
    return {};
}

QString routingReasonName(TTSRoutingReason reason)
{
    switch (reason) {
    case TTSRoutingReason::userSelection:
        return QStringLiteral("userSelection");
    case TTSRoutingReason::offlineAutoFallback:
        return QStringLiteral("offlineAutoFallback");
    case TTSRoutingReason::cloudFailureAutoFallback:
        return QStringLiteral("cloudFailureAutoFallback");
    case TTSRoutingReason::localUnavailableCascade:
        return QStringLiteral("localUnavailableCascade");
    case TTSRoutingReason::localFailureCloudRecovery:
        return QStringLiteral("localFailureCloudRecovery");
    case TTSRoutingReason::localLanguageUnsupportedCloud:
        return QStringLiteral("localLanguageUnsupportedCloud");
    case TTSRoutingReason::localLanguageUnsupportedSystemVoice:
        return QStringLiteral("localLanguageUnsupportedSystemVoice");
    }
    return {};
}

QString synthesisModeTelemetryName(SynthesisMode mode)
{
    switch (mode) {
    case SynthesisMode::networkRequest:
        return QStringLiteral("network_request");
    case SynthesisMode::networkStream:
        return QStringLiteral("network_stream");
    case SynthesisMode::localInference:
        return QStringLiteral("local_inference");
    }
    return {};
}

} // namespace vorela::playback
