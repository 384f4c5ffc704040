// The fake output other modules' tests drive: ends reach the owner's executor once, and never
// after the owner dropped the stream.

#include "Platform/AudioOutput/fake_audio_output.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace Platform {
namespace {

class FakeAudioOutputTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;
    std::unique_ptr<AudioStream> open()
    {
        AudioStreamCallbacks callbacks;
        callbacks.executor = fdn::mainExecutor().shared_from_this();
        callbacks.onEnded = [this](AudioStreamState state) { ends.push_back(state); };
        return output.openStream(AudioFormat{2, 48000}, std::move(callbacks));
    }

    FakeAudioOutput output;
    std::vector<AudioStreamState> ends;
};

TEST_F(FakeAudioOutputTest, RecordsWritesAndEndsOnceOnTheOwnersExecutor)
{
    auto stream = open();
    ASSERT_EQ(output.streams.size(), 1u);
    FakeAudioStream* fake = output.streams.front();
    EXPECT_EQ(fake->format().channels, 2);
    stream->write({0.1f, 0.2f});
    stream->write({0.3f, 0.4f});
    stream->drain();
    EXPECT_TRUE(fake->drainRequested());
    EXPECT_EQ(fake->written(), (QVector<float>{0.1f, 0.2f, 0.3f, 0.4f}));

    fake->finish(AudioStreamState::Drained);
    EXPECT_TRUE(ends.empty()) << "reported before the executor ran";
    stream->stop();
    stream->write({0.5f});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(ends, std::vector<AudioStreamState>{AudioStreamState::Drained});
    EXPECT_EQ(fake->written().size(), 4);
}

TEST_F(FakeAudioOutputTest, ADroppedStreamReportsNothing)
{
    auto stream = open();
    stream->stop();
    stream.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(ends.empty());
}

TEST_F(FakeAudioOutputTest, OpenFailsOnceWhenToldTo)
{
    output.failNextOpen = AudioOutputError(AudioOutputError::Kind::NoServer, "no server");
    try {
        open();
        FAIL() << "opened";
    } catch (const AudioOutputError& error) {
        EXPECT_EQ(error.kind(), AudioOutputError::Kind::NoServer);
    }
    EXPECT_NE(open(), nullptr);
}

} // namespace
} // namespace Platform
