// The microphone permission read from the server: granted unless it refuses us, never a prompt.

#include "AudioRecordingKit/microphone_permission_manager.h"

#include "Platform/AudioInput/fake_audio_input.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AudioRecordingKit {
namespace {

TEST(MicrophonePermissionManagerTest, FollowsTheServersAnswer)
{
    auto input = std::make_shared<Platform::FakeAudioInput>();
    MicrophonePermissionManager manager(input);
    EXPECT_EQ(manager.authorizationStatus(), MicrophonePermissionStatus::granted);
    EXPECT_TRUE(fdn::testing::runTask(manager.requestPermission()));

    input->accessAnswer = Platform::AudioInputAccess::Denied;
    EXPECT_EQ(manager.authorizationStatus(), MicrophonePermissionStatus::denied);
    EXPECT_FALSE(fdn::testing::runTask(manager.requestPermission()));
    EXPECT_EQ(manager.authorizationStatus(), MicrophonePermissionStatus::denied);
}

TEST(MicrophonePermissionManagerTest, AnAnswerUnknownToTheMappingIsDenied)
{
    EXPECT_EQ(MicrophonePermissionManager::statusFrom(static_cast<Platform::AudioInputAccess>(7)),
              MicrophonePermissionStatus::denied);
}

} // namespace
} // namespace AudioRecordingKit
