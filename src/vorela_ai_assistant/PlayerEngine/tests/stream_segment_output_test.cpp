#include "PlayerEngine/stream_segment_output.h"

#include "Foundation/testing/run.h"
#include "Platform/AudioOutput/fake_audio_output.h"

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runUntilIdle;

constexpr int kRate = 8000;

// "<value>:<frames>" decodes to `frames` mono samples of `value` at 8 kHz, so each segment's
// samples can be told apart in what the stream got.
class TaggedDecoder final : public Platform::AudioDecoder
{
public:
    Platform::DecodedAudio decode(const QByteArray& data) const override
    {
        ++calls;
        const QList<QByteArray> parts = data.split(':');
        bool ok = parts.size() == 2;
        const float value = ok ? parts[0].toFloat(&ok) : 0;
        const qint64 frames = ok ? parts[1].toLongLong(&ok) : 0;
        if (!ok)
            throw Platform::AudioDecodeError("not audio");
        Platform::DecodedAudio audio;
        audio.samples = QVector<float>(frames, value);
        audio.channels = 1;
        audio.sampleRate = kRate;
        audio.frames = frames;
        return audio;
    }
    mutable std::atomic<int> calls{0};
};

QByteArray tagged(float value, qint64 frames)
{
    return QByteArray::number(value) + ':' + QByteArray::number(frames);
}

struct Recorder
{
    QStringList events;
    SegmentPlayer::Callbacks callbacks()
    {
        SegmentPlayer::Callbacks c;
        c.finished = [this](bool ok) {
            events.append(ok ? QStringLiteral("finished") : QStringLiteral("unsuccessful"));
        };
        c.decodeError = [this](std::exception_ptr) { events.append(QStringLiteral("error")); };
        return c;
    }
};

class StreamSegmentOutputTest : public fdn::testing::FakeClockTest
{
protected:
    StreamSegmentOutputTest()
    {
        auto factory = [this]() -> std::unique_ptr<Platform::AudioOutput> {
            ++connections;
            auto fake = std::make_unique<Platform::FakeAudioOutput>();
            if (failNextConnection)
                fake->failNextOpen = Platform::AudioOutputError(Platform::AudioOutputError::Kind::StreamFailed,
                                                                "refused");
            failNextConnection = false;
            fakeOutput = fake.get();
            return fake;
        };
        auto inline_ = [](fdn::Job job) { job(); };
        output = std::make_shared<StreamSegmentOutput>(factory, decoder, StreamSegmentOutputOptions{}, inline_, clock);
    }

    Platform::FakeAudioStream* stream() const { return fakeOutput->streams.back(); }
    void setPlayed(std::chrono::microseconds at) { stream()->setPlayedTime(at); }
    void tick(std::chrono::milliseconds d = 10ms)
    {
        clock.advance(d);
        runUntilIdle(clock);
    }
    static QVector<float> samples(float value, qsizetype frames) { return QVector<float>(frames, value); }

    std::shared_ptr<TaggedDecoder> decoder = std::make_shared<TaggedDecoder>();
    Platform::FakeAudioOutput* fakeOutput = nullptr;
    int connections = 0;
    bool failNextConnection = false;
    std::shared_ptr<StreamSegmentOutput> output;
    Recorder recorder;
};

TEST_F(StreamSegmentOutputTest, ASegmentReportsItsEndWithTheTailQueuedAndTheNextJoinsIt)
{
    auto first = output->makePlayer(tagged(1, 8000));
    first->setCallbacks(recorder.callbacks());
    first->play();
    EXPECT_EQ(stream()->written(), samples(1, 8000));
    EXPECT_DOUBLE_EQ(first->duration(), 1.0);

    setPlayed(900ms);
    tick();
    EXPECT_TRUE(recorder.events.isEmpty());
    EXPECT_NEAR(first->currentTime(), 0.9, 1e-6);
    setPlayed(955ms);
    tick();
    EXPECT_EQ(recorder.events, QStringList{QStringLiteral("finished")});
    EXPECT_FALSE(first->isPlaying());
    EXPECT_DOUBLE_EQ(first->currentTime(), 1.0);

    // The stop after the end keeps the last 45 ms audible; the next segment goes right behind.
    first->stop();
    auto second = output->makePlayer(tagged(2, 4000));
    second->play();
    EXPECT_EQ(stream()->flushCount(), 0);
    EXPECT_EQ(stream()->written(), samples(1, 8000) + samples(2, 4000));
    EXPECT_EQ(fakeOutput->streams.size(), 1u);
    setPlayed(1250ms);
    EXPECT_NEAR(second->currentTime(), 0.25, 1e-6);
}

TEST_F(StreamSegmentOutputTest, PlayingASegmentThatReportedItsEndQueuesNothingMore)
{
    auto player = output->makePlayer(tagged(1, 800));
    player->setCallbacks(recorder.callbacks());
    player->play();
    runUntilIdle(clock);
    setPlayed(60ms);
    tick();
    ASSERT_EQ(recorder.events, QStringList{QStringLiteral("finished")});
    player->play();
    EXPECT_EQ(stream()->written(), samples(1, 800));
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.1);
}

TEST_F(StreamSegmentOutputTest, StoppingBeforeTheEndDropsWhatIsQueued)
{
    auto player = output->makePlayer(tagged(1, 8000));
    player->play();
    setPlayed(300ms);
    player->stop();
    EXPECT_EQ(stream()->flushCount(), 1);
    EXPECT_EQ(stream()->written(), samples(1, 2400));
    EXPECT_FALSE(player->isPlaying());

    // The queue restarts where the listener is.
    auto next = output->makePlayer(tagged(3, 800));
    next->play();
    EXPECT_EQ(stream()->written(), samples(1, 2400) + samples(3, 800));
}

TEST_F(StreamSegmentOutputTest, PauseCorksAndFlushesAndResumeQueuesFromThePositionHeard)
{
    auto player = output->makePlayer(tagged(1, 8000));
    player->play();
    setPlayed(400ms);
    player->pause();
    // Silent within one buffer: corked, and nothing queued past what was heard.
    EXPECT_TRUE(stream()->paused());
    EXPECT_GE(stream()->flushCount(), 1);
    EXPECT_EQ(stream()->written(), samples(1, 3200));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 0.4, 1e-6);
    player->play();
    EXPECT_FALSE(stream()->paused());
    EXPECT_EQ(stream()->written(), samples(1, 3200) + samples(1, 4800));
    EXPECT_NEAR(player->currentTime(), 0.4, 1e-6);

    // A seek while paused is queued at the next play.
    player->pause();
    player->setCurrentTime(0.75);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.75);
    player->play();
    EXPECT_EQ(stream()->written(), samples(1, 3200) + samples(1, 2000));
    EXPECT_NEAR(player->currentTime(), 0.75, 1e-6);
}

TEST_F(StreamSegmentOutputTest, SeekingWhilePlayingRequeuesFromThere)
{
    auto player = output->makePlayer(tagged(1, 8000));
    player->play();
    setPlayed(100ms);
    player->setCurrentTime(0.5);
    EXPECT_EQ(stream()->written(), samples(1, 800) + samples(1, 4000));
    EXPECT_NEAR(player->currentTime(), 0.5, 1e-6);
    setPlayed(350ms);
    EXPECT_NEAR(player->currentTime(), 0.75, 1e-6);
}

TEST_F(StreamSegmentOutputTest, TheTimeIsMappedBackThroughTheRate)
{
    auto player = output->makePlayer(tagged(0.5f, 16000));
    player->setRate(2.0f);
    player->play();
    const qsizetype queued = stream()->written().size();
    EXPECT_NEAR(double(queued) / kRate, 1.0, 0.05);
    setPlayed(std::chrono::microseconds(qint64(queued) * 1000000 / kRate / 2));
    EXPECT_NEAR(player->currentTime(), 1.0, 0.01);

    // A rate change while playing keeps the position and requeues the rest.
    player->setRate(1.0f);
    EXPECT_EQ(stream()->flushCount(), 1);
    EXPECT_NEAR(player->currentTime(), 1.0, 0.01);
    EXPECT_NEAR(double(stream()->written().size() - queued / 2) / kRate, 1.0, 0.01);
}

TEST_F(StreamSegmentOutputTest, ADroppedStreamFailsThePlayerAndTheNextSegmentConnectsAgain)
{
    auto player = output->makePlayer(tagged(1, 8000));
    player->setCallbacks(recorder.callbacks());
    player->play();
    stream()->finish(Platform::AudioStreamState::Failed);
    runUntilIdle(clock);
    EXPECT_EQ(recorder.events, QStringList{QStringLiteral("error")});
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(output->stream(), nullptr);
    // The failed player's watch has ended, not left asleep.
    EXPECT_EQ(clock.sleeperCount(), 0u);

    auto next = output->makePlayer(tagged(1, 800));
    EXPECT_EQ(connections, 2);
    EXPECT_NE(output->stream(), nullptr);
}

TEST_F(StreamSegmentOutputTest, AStreamThatStopsMovingIsAFailureNotAHang)
{
    auto player = output->makePlayer(tagged(1, 8000));
    player->setCallbacks(recorder.callbacks());
    player->play();
    setPlayed(200ms);
    tick();
    tick(2900ms);
    EXPECT_TRUE(recorder.events.isEmpty());
    tick(200ms);
    EXPECT_EQ(recorder.events, QStringList{QStringLiteral("error")});
}

TEST_F(StreamSegmentOutputTest, AServerThatRefusesTheStreamIsAskedAgainNextTime)
{
    failNextConnection = true;
    EXPECT_THROW(output->makePlayer(tagged(1, 800)), Platform::AudioOutputError);
    EXPECT_NO_THROW(output->makePlayer(tagged(1, 800)));
    EXPECT_EQ(connections, 2);
}

TEST_F(StreamSegmentOutputTest, UndecodableBytesCannotMakeAPlayer)
{
    EXPECT_THROW(output->makePlayer("not audio"), SegmentPlayerError);
}

TEST_F(StreamSegmentOutputTest, AtMostTwoUpcomingSegmentsAreDecodedAheadAndUsedOnce)
{
    const QByteArray a = tagged(1, 80), b = tagged(2, 80), c = tagged(3, 80);
    output->setUpcoming({a, b, c});
    runUntilIdle(clock);
    EXPECT_EQ(decoder->calls, 2);
    EXPECT_EQ(output->decodedAheadCount(), 2);

    auto player = output->makePlayer(a);
    EXPECT_EQ(decoder->calls, 2);
    EXPECT_EQ(output->decodedAheadCount(), 1);

    // What is no longer upcoming is forgotten.
    output->setUpcoming({c});
    runUntilIdle(clock);
    EXPECT_EQ(decoder->calls, 3);
    EXPECT_EQ(output->decodedAheadCount(), 1);
    output->makePlayer(b);
    EXPECT_EQ(decoder->calls, 4);
}

} // namespace
} // namespace vorela::speech
