// The vocabulary of the playback service: its states, the routing of a reading between engines,
// the pieces a text is cut into and the description a caller gives of one reading.
#pragma once

#include "PlayerEngine/audio_synthesis_engine.h"
#include "PlayerEngine/text_chunking.h"
#include "SpeechEngines/Cloud/tts_routing_state.h"
#include "SpeechEngines/OnDevice/local_inference_errors.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vorela::playback {

// The engine contract and the chunk vocabulary are the speech engines' own.
using speech::AudioSynthesisEngine;
using speech::AudioSynthesisEngineDelegate;
using speech::EngineState;
using speech::SentenceBoundary;
using speech::TextChunk;
using speech::VoiceRef;
using speech::WordRange;

enum class AudioState { idle, playing, paused, buffering };

// The routing record and its vocabulary are the speech engines' own.
using speech::SynthesisMode;
using speech::TTSEngine;
using speech::TTSRoutingReason;
using speech::TTSRoutingState;

struct TTSPlaybackTelemetryContext
{
    QUuid sessionId;
    QString entrypoint;
    QString sourceType;
    std::optional<QString> extractionMethod;
    std::optional<QString> sourceAppFamily;
    QString textLengthBucket;

    friend bool operator==(const TTSPlaybackTelemetryContext&, const TTSPlaybackTelemetryContext&) = default;
};

// What clearing a fallback override tells the listeners.
struct FallbackNotice
{
    enum class Kind { none, userReset, recovery };
    Kind kind = Kind::none;
    TTSRoutingReason reason = TTSRoutingReason::userSelection;

    static FallbackNotice none() { return {}; }
    static FallbackNotice userReset() { return {Kind::userReset, TTSRoutingReason::userSelection}; }
    static FallbackNotice recovery(TTSRoutingReason r) { return {Kind::recovery, r}; }
};

enum class EngineFailureKind { transient, languageUnsupported, rejected, other };

// Reports of the on-device engine.
using speech::LocalInferenceLanguageUnsupportedEvent;
using speech::LocalInferenceVoiceFallbackEvent;

QString audioStateName(AudioState state);
QString routingReasonName(TTSRoutingReason reason);
// "network_request", "network_stream", "local_inference".
QString synthesisModeTelemetryName(SynthesisMode mode);

} // namespace vorela::playback
