#include "DictationSession/dictation_state.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

// The state, mode and error are the dictation module's and are tested there.
TEST(DictationStateTest, EngineRawValues)
{
    EXPECT_EQ(rawValue(DictationStopMethod::stopButton), QStringLiteral("stopButton"));
    EXPECT_EQ(rawValue(DictationStopMethod::shortcut), QStringLiteral("shortcut"));
    EXPECT_EQ(rawValue(DictationStopMethod::undo), QStringLiteral("undo"));
    EXPECT_EQ(rawValue(DictationStopMethod::cancel), QStringLiteral("cancel"));
    EXPECT_EQ(rawValue(DictationTrigger::hotkey), QStringLiteral("hotkey"));
    EXPECT_EQ(rawValue(DictationTrigger::click), QStringLiteral("click"));
    // The module's values answer through this header too.
    EXPECT_EQ(rawValue(DictationError::speechRecognitionPermissionDenied),
              QStringLiteral("speechRecognitionPermissionDenied"));
}

} // namespace
} // namespace vorela
