// Which engine the user chose, which synthesis mode is in force, why they differ and which voice
// stands in: one value the playback service keeps and publishes when it changes.
#pragma once

#include <QString>

#include <optional>

namespace vorela::speech {

// The engine kind kept in the user's text-to-speech settings.
enum class TTSEngine { vorelaCloud, localML };

// How the playback service gets a chunk's audio.
enum class SynthesisMode { networkRequest, networkStream, localInference };

enum class TTSRoutingReason {
    userSelection,
    offlineAutoFallback,
    cloudFailureAutoFallback,
    localUnavailableCascade,
    localFailureCloudRecovery,
    localLanguageUnsupportedCloud,
    localLanguageUnsupportedSystemVoice,
};

size_t qHash(TTSRoutingReason reason, size_t seed = 0);

class TTSRoutingState
{
public:
    TTSRoutingState(TTSEngine persistedEngine, SynthesisMode activeMode, TTSRoutingReason reason,
                    std::optional<QString> substitutedVoiceId, std::optional<QString> substitutedVoiceName);
    // The route that follows the user's choice.
    TTSRoutingState(TTSEngine persistedEngine, SynthesisMode activeMode);

    TTSEngine persistedEngine() const { return m_persistedEngine; }
    SynthesisMode activeMode() const { return m_activeMode; }
    TTSRoutingReason reason() const { return m_reason; }
    const std::optional<QString>& substitutedVoiceId() const { return m_substitutedVoiceId; }
    const std::optional<QString>& substitutedVoiceName() const { return m_substitutedVoiceName; }

    bool isRerouted() const { return m_reason != TTSRoutingReason::userSelection; }

    // Texts compare by canonical equivalence: a precomposed letter equals its decomposed form.
    friend bool operator==(const TTSRoutingState& a, const TTSRoutingState& b);

private:
    TTSEngine m_persistedEngine;
    SynthesisMode m_activeMode;
    TTSRoutingReason m_reason;
    std::optional<QString> m_substitutedVoiceId;
    std::optional<QString> m_substitutedVoiceName;
};

} // namespace vorela::speech
