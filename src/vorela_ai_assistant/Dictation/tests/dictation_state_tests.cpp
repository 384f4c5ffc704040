#include "Dictation/dictation_state.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(DictationStateTest, IdleContextsCompareByCaseAndError)
{
    EXPECT_EQ(DictationIdleContext::error(DictationError::startFailed),
              DictationIdleContext::error(DictationError::startFailed));
    EXPECT_NE(DictationIdleContext::error(DictationError::startFailed),
              DictationIdleContext::error(DictationError::noMicSignal));
    EXPECT_NE(DictationIdleContext::clean(), DictationIdleContext::noSpeech());
    EXPECT_EQ(DictationIdleContext::clean().dictationError(), std::nullopt);
}

TEST(DictationStateTest, PrintedForms)
{
    EXPECT_EQ(DictationIdleContext::clean().description(), QStringLiteral("clean"));
    EXPECT_EQ(DictationIdleContext::error(DictationError::permissionDenied).description(),
              QStringLiteral("error(DictationFlow.DictationError.permissionDenied)"));
    EXPECT_EQ(DictationState::idle().description(),
              QStringLiteral("idle(DictationFlow.DictationState.IdleContext.clean)"));
    EXPECT_EQ(DictationState::idle(DictationIdleContext::error(DictationError::noMicSignal)).description(),
              QStringLiteral(
                  "idle(DictationFlow.DictationState.IdleContext.error(DictationFlow.DictationError.noMicSignal))"));
    EXPECT_EQ(DictationState::transcribing().description(), QStringLiteral("transcribing"));
    EXPECT_EQ(rawValue(DictationStopMethod::stopButton), QStringLiteral("stopButton"));
    EXPECT_EQ(rawValue(DictationTrigger::hotkey), QStringLiteral("hotkey"));
    EXPECT_EQ(rawValue(DictationActivationMode::handsFree), QStringLiteral("handsFree"));
    EXPECT_EQ(rawValue(DictationError::speechRecognitionPermissionDenied),
              QStringLiteral("speechRecognitionPermissionDenied"));
}

TEST(DictationStateTest, StatesCompareWithTheirContext)
{
    EXPECT_NE(DictationState::idle(DictationIdleContext::clean()),
              DictationState::idle(DictationIdleContext::error(DictationError::startFailed)));
    EXPECT_EQ(DictationState::idle(DictationIdleContext::noSpeech()).idleContext(), DictationIdleContext::noSpeech());
}

} // namespace
} // namespace vorela
