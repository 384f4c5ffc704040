#include "Composition/audio_input_registrations.h"

#include "AudioRecordingKit/audio_ducking_manager.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(AudioInputRegistrationsTest, DuckingIsTheOneManagerAtEveryResolution)
{
    fdn::ServiceContainer container(QStringLiteral("test"));
    const auto first = container.resolve(audioDuckingKey);
    const auto second = container.resolve(audioDuckingKey);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<AudioRecordingKit::AudioDuckingManager*>(first.get()), nullptr);
    EXPECT_EQ(first.get(), container.resolve(audioDuckingManagerKey).get());
    EXPECT_EQ(second.get(), first.get());
}

TEST(AudioInputRegistrationsTest, TheOverrideSlotIsEmptyUntilSomethingTakesIt)
{
    fdn::ServiceContainer container(QStringLiteral("test"));
    EXPECT_EQ(container.resolve(audioRecorderOverrideKey)->recorder, nullptr);
}

} // namespace
} // namespace vorela
