// The reading's clock: the time played from the chunks and the engine, its display, and its ticks.
#include "Playback/reading_clock_p.h"

#include "Playback/tests/audio_service_fixture.h"

namespace vorela::playback::testing {
namespace {

using namespace std::chrono_literals;

TEST(ReadingClockTest, TheTimePlayedCountsTheChunksBeforeAndTheEnginesTimeAtTheRate)
{
    // 25 and 50 characters: 2 s and 4 s at the speaking pace when no audio is kept.
    const QList<TextChunk> chunks{TextChunk{0, QString(25, QLatin1Char('a')), 0},
                                  TextChunk{1, QString(50, QLatin1Char('b')), 25},
                                  TextChunk{2, QStringLiteral("c"), 75}};
    ChunkDurations durations;
    durations.reset(chunks.size());
    const ChunkAudioStore audio(1024);
    struct Case
    {
        const char* name;
        qint64 chunk;
        std::optional<double> chunkTime;
        qint64 offset;
        float rate;
        double expected;
    };
    const std::vector<Case> cases = {
        {"first chunk", 0, 1.0, 0, 1.0f, 1.0},
        {"third chunk", 2, 0.5, 0, 1.0f, 6.5},
        {"at twice the speed", 2, 0.5, 0, 2.0f, 3.25},
        {"no engine time: the offset at the pace", 0, std::nullopt, 25, 1.0f, 2.0},
        {"a rate of zero is not divided by", 1, 0.0, 0, 0.0f, 2.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ReadingClock::played(chunks, durations, audio, c.chunk, c.chunkTime, c.offset, c.rate),
                         c.expected)
            << c.name;
}

class ReadingClockTickTest : public fdn::testing::FakeClockTest
{
protected:
    void advance(fdn::Duration d)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }

    fdn::Broadcaster<QString> changes;
    Collector<QString> names{changes.subscribe()};
    ReadingClock readingClock{changes, clock};
    std::shared_ptr<int> owner = std::make_shared<int>(0);
};

TEST_F(ReadingClockTickTest, TheSystemVoiceAddsASecondASecondAndAnEngineIsReadEveryQuarter)
{
    readingClock.start(true, owner, [] { return 99.0; });
    advance(1s);
    advance(1s);
    EXPECT_DOUBLE_EQ(readingClock.time(), 2.0);
    EXPECT_EQ(readingClock.formatted(), QStringLiteral("0:02"));

    double now = 61.7;
    readingClock.start(false, owner, [&now] { return now; });
    advance(ReadingClock::tickInterval);
    EXPECT_DOUBLE_EQ(readingClock.time(), 61.7);
    EXPECT_EQ(readingClock.formatted(), QStringLiteral("1:01"));
    names.values->clear();
    advance(ReadingClock::tickInterval);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(names.values->empty()) << "the same time announces nothing";
}

TEST_F(ReadingClockTickTest, AStoppedClockOrAGoneOwnerTicksNoMore)
{
    readingClock.start(true, owner, {});
    EXPECT_TRUE(readingClock.isRunning());
    readingClock.stop();
    advance(3s);
    EXPECT_DOUBLE_EQ(readingClock.time(), 0.0);
    EXPECT_FALSE(readingClock.isRunning());

    readingClock.start(true, owner, {});
    owner.reset();
    advance(3s);
    EXPECT_DOUBLE_EQ(readingClock.time(), 0.0);
    EXPECT_FALSE(readingClock.isRunning());
    readingClock.set(-5);
    EXPECT_EQ(readingClock.formatted(), QStringLiteral("0:00"));
}

} // namespace
} // namespace vorela::playback::testing
