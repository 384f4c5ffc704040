#include "SpeechEngines/Cloud/tts_routing_state.h"

#include <QHashFunctions>

namespace vorela::speech {

namespace {

bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    return *a == *b || a->normalized(QString::NormalizationForm_D) == b->normalized(QString::NormalizationForm_D);
}

} // namespace

size_t qHash(TTSRoutingReason reason, size_t seed)
{
    return ::qHash(static_cast<int>(reason), seed);
}

TTSRoutingState::TTSRoutingState(TTSEngine persistedEngine, SynthesisMode activeMode, TTSRoutingReason reason,
                                 std::optional<QString> substitutedVoiceId, std::optional<QString> substitutedVoiceName)
    : m_persistedEngine(persistedEngine)
    , m_activeMode(activeMode)
    , m_reason(reason)
    , m_substitutedVoiceId(std::move(substitutedVoiceId))
    , m_substitutedVoiceName(std::move(substitutedVoiceName))
{
}

TTSRoutingState::TTSRoutingState(TTSEngine persistedEngine, SynthesisMode activeMode)
    : TTSRoutingState(persistedEngine, activeMode, TTSRoutingReason::userSelection, std::nullopt, std::nullopt)
{
}

bool operator==(const TTSRoutingState& a, const TTSRoutingState& b)
{
    return a.m_persistedEngine == b.m_persistedEngine && a.m_activeMode == b.m_activeMode && a.m_reason == b.m_reason
        && sameText(a.m_substitutedVoiceId, b.m_substitutedVoiceId)
        && sameText(a.m_substitutedVoiceName, b.m_substitutedVoiceName);
}

} // namespace vorela::speech
