// The fake server other modules' tests drive: events reach a subscriber's executor, never after
// the subscription ended; streams hear what is fed until they fail.

#include "Platform/AudioInput/fake_audio_input.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace Platform {
namespace {

TEST(FakeAudioInputTest, EventsStopWithTheSubscription)
{
    fdn::FakeClock clock;
    FakeAudioInput input;
    std::vector<AudioInputEventKind> seen;
    auto subscription = input.subscribe(fdn::mainExecutor().shared_from_this(),
                                        [&seen](const AudioInputEvent& event) { seen.push_back(event.kind); });
    input.emit({AudioInputEventKind::SourceAdded, 3});
    input.emit({AudioInputEventKind::ServerRestarted, noAudioSource});
    EXPECT_TRUE(seen.empty()); // posted, not run inline
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(seen, (std::vector{AudioInputEventKind::SourceAdded, AudioInputEventKind::ServerRestarted}));

    input.emit({AudioInputEventKind::SourceRemoved, 3});
    subscription.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(input.subscriberCount(), 0);
}

TEST(FakeAudioInputTest, StreamsHearFeedsUntilTheyFailOnce)
{
    FakeAudioInput input;
    input.deliveredRate = 44100;
    std::vector<std::int16_t> heard;
    std::vector<std::int32_t> failures;
    AudioCaptureCallbacks callbacks;
    callbacks.onSamples = [&heard](const std::int16_t* samples, std::size_t count) {
        heard.insert(heard.end(), samples, samples + count);
    };
    callbacks.onFailed = [&failures](std::int32_t status) { failures.push_back(status); };
    auto stream = input.openCapture(AudioCaptureRequest{7, 48000, 1, std::chrono::milliseconds(20)}, callbacks);
    EXPECT_EQ(stream->sampleRate(), 44100);
    ASSERT_EQ(input.openStreams().size(), 1u);
    FakeAudioCaptureStream* fake = input.openStreams().front();
    fake->feed({1, 2, 3});
    fake->fail(AudioInputStatus::hardwareBadDevice);
    fake->fail(AudioInputStatus::hardwareBadDevice);
    fake->feed({4});
    EXPECT_EQ(heard, (std::vector<std::int16_t>{1, 2, 3}));
    EXPECT_EQ(failures, (std::vector{AudioInputStatus::hardwareBadDevice}));
    stream.reset();
    EXPECT_TRUE(input.openStreams().empty());

    input.failNextOpen = AudioInputStatus::devicePermissions;
    EXPECT_THROW(input.openCapture({}, {}), AudioInputError);
    EXPECT_NO_THROW(input.openCapture({}, {}));
}

} // namespace
} // namespace Platform
