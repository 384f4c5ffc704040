#include "SpeechEngines/Cloud/tts_routing_state.h"

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

TEST(TTSRoutingState, DiffersWhenOnlyOneHasASubstitutedVoiceName)
{
    const TTSRoutingState a(TTSEngine::vorelaCloud, SynthesisMode::localInference,
                            TTSRoutingReason::offlineAutoFallback, QStringLiteral("voice-1"), std::nullopt);
    const TTSRoutingState b(TTSEngine::vorelaCloud, SynthesisMode::localInference,
                            TTSRoutingReason::offlineAutoFallback, QStringLiteral("voice-1"), QStringLiteral("Ann"));
    EXPECT_FALSE(a == b);
}

TEST(TTSRoutingState, ComparesVoiceIdsByCanonicalEquivalence)
{
    const QString precomposed = QStringLiteral("ren\u00e9e");
    const QString decomposed = QStringLiteral("rene\u0301e"); // e + combining acute
    ASSERT_NE(precomposed, decomposed);
    const TTSRoutingState a(TTSEngine::localML, SynthesisMode::networkStream,
                            TTSRoutingReason::localLanguageUnsupportedCloud, precomposed, std::nullopt);
    const TTSRoutingState b(TTSEngine::localML, SynthesisMode::networkStream,
                            TTSRoutingReason::localLanguageUnsupportedCloud, decomposed, std::nullopt);
    EXPECT_TRUE(a == b);
}

TEST(TTSRoutingState, EngineAndModeAloneFollowTheUsersChoice)
{
    const TTSRoutingState shortForm(TTSEngine::vorelaCloud, SynthesisMode::networkRequest);
    const TTSRoutingState full(TTSEngine::vorelaCloud, SynthesisMode::networkRequest, TTSRoutingReason::userSelection,
                               std::nullopt, std::nullopt);
    EXPECT_TRUE(shortForm == full);
    EXPECT_FALSE(shortForm == TTSRoutingState(TTSEngine::vorelaCloud, SynthesisMode::networkStream));
    EXPECT_FALSE(shortForm.isRerouted());
}

TEST(TTSRoutingState, EveryReasonButTheUsersChoiceIsARerouting)
{
    for (auto reason :
         {TTSRoutingReason::offlineAutoFallback, TTSRoutingReason::cloudFailureAutoFallback,
          TTSRoutingReason::localUnavailableCascade, TTSRoutingReason::localFailureCloudRecovery,
          TTSRoutingReason::localLanguageUnsupportedCloud, TTSRoutingReason::localLanguageUnsupportedSystemVoice}) {
        const TTSRoutingState state(TTSEngine::localML, SynthesisMode::localInference, reason, std::nullopt,
                                    std::nullopt);
        EXPECT_TRUE(state.isRerouted()) << static_cast<int>(reason);
        EXPECT_NE(qHash(reason), qHash(TTSRoutingReason::userSelection));
    }
}

} // namespace
} // namespace vorela::speech
