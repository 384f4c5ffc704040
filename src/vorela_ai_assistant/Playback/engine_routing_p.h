// Which of the four engines reads: the route a voice, a mode, the network and a fallback
// override give, the routing record the displays see, and where a failing engine falls back to.
// Pure functions over the service's routing state.
#pragma once

#include "Playback/playback_types.h"

#include <array>
#include <functional>
#include <optional>
#include <set>

namespace vorela::playback {

// The service's engines, by role; any may be null.
struct PlaybackEngines
{
    AudioSynthesisEngine* system = nullptr;
    AudioSynthesisEngine* request = nullptr;
    AudioSynthesisEngine* stream = nullptr;
    AudioSynthesisEngine* local = nullptr;

    std::array<AudioSynthesisEngine*, 4> all() const { return {system, request, stream, local}; }
    // "network_request", "network_stream", "local_inference", "system" or "unknown".
    QString telemetryName(const AudioSynthesisEngine* engine) const;
};

struct RoutingInputs
{
    SynthesisMode mode = SynthesisMode::networkRequest;
    std::optional<TTSRoutingReason> fallbackOverride;
    bool pendingCloudRestore = false;
    bool networkConnected = true;
};

// The system voices' provider, in any letter case.
bool isSystemVoiceRef(const VoiceRef& voice);
// Null without a voice.
AudioSynthesisEngine* routedEngine(const PlaybackEngines& engines, const RoutingInputs& routing, const VoiceRef& voice);
// The record for a reading in `state`; the substituted voice shows only during a fallback.
TTSRoutingState routingStateFor(const RoutingInputs& routing, AudioState state, bool systemVoice,
                                const std::optional<QString>& substitutedVoiceId);

// The route after `failed` fails with an error of `kind`, none when the reading ends there.
// `failedThisPlayback` are the engines that failed before in this reading.
std::optional<TTSRoutingReason> autoFallbackReason(const PlaybackEngines& engines, const AudioSynthesisEngine& failed,
                                                   EngineFailureKind kind, const RoutingInputs& routing,
                                                   const std::set<const AudioSynthesisEngine*>& failedThisPlayback);
// The engine a reading routed by `routing` ends on once every engine that `refuses` (the kind of
// its failure, found without trying) has fallen back as the reading's own failures would; null
// when the reading would end without one.
using EngineRefusal = std::function<std::optional<EngineFailureKind>(const AudioSynthesisEngine&)>;
AudioSynthesisEngine* engineAfterRefusals(const PlaybackEngines& engines, RoutingInputs routing, const VoiceRef& voice,
                                          const EngineRefusal& refuses);
// The engine a fallback goes to, as telemetry names it.
QString fallbackTargetName(TTSRoutingReason reason, SynthesisMode mode);
// "offline", "cloud_failure", ...
QString fallbackReasonValue(TTSRoutingReason reason);

} // namespace vorela::playback
