#include "Dictation/Input/Recording/segment_accumulator.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cstdint>
#include <random>
#include <vector>

namespace vorela {
namespace {

using Policy = SegmentCompletionPolicy;
using VADKit::VADState;

constexpr double kRate = 16000;

// Chunks on a 0.1 s grid (times k / 10, so sums are exact) whose samples count up from
// `firstSample`: a doubled or lost sample shows in the concatenation.
class ChunkMaker
{
public:
    explicit ChunkMaker(int samplesPerTenth = static_cast<int>(kRate) / 10) : m_samplesPerTenth(samplesPerTenth) {}

    RecordChunkResult next(VADState state = VADState::silence, bool confirmed = false, int tenths = 1)
    {
        return at(m_tenths, state, confirmed, tenths);
    }

    // A chunk starting at `startTenths`, after a gap when that is past the last one's end.
    RecordChunkResult at(int startTenths, VADState state, bool confirmed = false, int tenths = 1)
    {
        RecordChunkResult chunk;
        const int samples = tenths * m_samplesPerTenth;
        for (int i = 0; i < samples; ++i)
            appendSample(chunk, m_nextSample++);
        chunk.startTime = startTenths / 10.0;
        chunk.endTime = (startTenths + tenths) / 10.0;
        chunk.vadState = state;
        chunk.isSilenceConfirmed = confirmed;
        m_tenths = startTenths + tenths;
        m_all.append(chunk.pcmData);
        return chunk;
    }

    // Every byte handed out, in order.
    const QByteArray& all() const { return m_all; }

    static void appendSample(RecordChunkResult& chunk, std::uint16_t value)
    {
        chunk.pcmData.append(static_cast<char>(value & 0xff));
        chunk.pcmData.append(static_cast<char>(value >> 8));
        chunk.floatSamples.push_back(static_cast<std::int16_t>(value) / 32767.0f);
    }

private:
    int m_samplesPerTenth;
    int m_tenths = 0;
    std::uint16_t m_nextSample = 0;
    QByteArray m_all;
};

SegmentAccumulatorConfiguration speechSegments()
{
    return SegmentAccumulatorConfiguration{
        .sampleRate = kRate, .channels = 1, .completionPolicy = Policy::vadBoundary()};
}

SegmentAccumulatorConfiguration transportChunks(double interval)
{
    return SegmentAccumulatorConfiguration{
        .sampleRate = kRate, .channels = 1, .completionPolicy = Policy::fixedInterval(interval)};
}

struct BoundaryCase
{
    const char* name;
    // Chunks of 0.1 s before the confirmed silence: silence first, then speech.
    int leadingSilence;
    int speech;
    bool segmentExpected;
};

TEST(SegmentAccumulatorTest, ConfirmedSilenceClosesASpeechSegmentOnlyFromTheMinimumDuration)
{
    const std::vector<BoundaryCase> cases{
        {"0.4 s in all", 1, 2, false},
        {"0.5 s in all", 1, 3, true},
        {"0.5 s, speech from the first chunk", 0, 4, true},
        {"0.5 s without speech", 4, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentAccumulator accumulator(speechSegments());
        ChunkMaker chunks;
        for (int i = 0; i < c.leadingSilence; ++i)
            EXPECT_FALSE(accumulator.append(chunks.next(VADState::silence)));
        for (int i = 0; i < c.speech; ++i)
            EXPECT_FALSE(accumulator.append(chunks.next(VADState::speech)));
        const auto segment = accumulator.append(chunks.next(VADState::silence, true));
        ASSERT_EQ(segment.has_value(), c.segmentExpected);
        if (!segment)
            continue;
        EXPECT_EQ(segment->index, 0);
        EXPECT_DOUBLE_EQ(segment->startTime, 0.0);
        EXPECT_DOUBLE_EQ(segment->endTime, (c.leadingSilence + c.speech + 1) / 10.0);
        EXPECT_EQ(segment->speechStartTime, c.leadingSilence / 10.0);
        EXPECT_EQ(segment->speechEndTime, (c.leadingSilence + c.speech) / 10.0);
        EXPECT_EQ(segment->pcmData, chunks.all());
    }
}

TEST(SegmentAccumulatorTest, AnUnconfirmedSilenceNeverClosesEarly)
{
    SegmentAccumulator accumulator(speechSegments());
    ChunkMaker chunks;
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(accumulator.append(chunks.next(VADState::speech)));
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(accumulator.append(chunks.next(VADState::silence)));
    EXPECT_TRUE(accumulator.append(chunks.next(VADState::silence, true)));
}

TEST(SegmentAccumulatorTest, TheMaximumDurationClosesASegmentWithOrWithoutSpeech)
{
    for (const VADState state : {VADState::silence, VADState::speech}) {
        SCOPED_TRACE(state == VADState::speech ? "speech" : "silence");
        SegmentAccumulator accumulator(speechSegments());
        ChunkMaker chunks;
        for (int i = 0; i < 599; ++i)
            ASSERT_FALSE(accumulator.append(chunks.next(state))) << i;
        const auto segment = accumulator.append(chunks.next(state));
        ASSERT_TRUE(segment);
        EXPECT_DOUBLE_EQ(segment->duration(), 60.0);
        EXPECT_EQ(segment->pcmData, chunks.all());
        if (state == VADState::silence) {
            EXPECT_EQ(segment->speechStartTime, std::nullopt);
            EXPECT_EQ(segment->speechEndTime, std::nullopt);
        } else {
            EXPECT_EQ(segment->speechStartTime, 0.0);
            EXPECT_EQ(segment->speechEndTime, 60.0);
        }
    }
}

TEST(SegmentAccumulatorTest, FixedIntervalCutsByLengthAloneAndKeepsNoSpeechTimes)
{
    SegmentAccumulator accumulator(transportChunks(1.0));
    ChunkMaker chunks;
    std::vector<AudioSegment> segments;
    for (int i = 0; i < 25; ++i) {
        // Speech throughout, and a confirmed silence that must change nothing.
        if (auto segment = accumulator.append(chunks.next(VADState::speech, i == 3)))
            segments.push_back(*segment);
    }
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_DOUBLE_EQ(segments[0].startTime, 0.0);
    EXPECT_DOUBLE_EQ(segments[0].endTime, 1.0);
    EXPECT_DOUBLE_EQ(segments[1].startTime, 1.0);
    EXPECT_DOUBLE_EQ(segments[1].endTime, 2.0);
    for (const auto& segment : segments) {
        EXPECT_EQ(segment.speechStartTime, std::nullopt);
        EXPECT_EQ(segment.speechEndTime, std::nullopt);
        EXPECT_EQ(segment.pcmData.size(), 10 * 1600 * 2);
    }
    const auto rest = accumulator.flush();
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->index, 2);
    EXPECT_DOUBLE_EQ(rest->duration(), 0.5);
    EXPECT_EQ(segments[0].pcmData + segments[1].pcmData + rest->pcmData, chunks.all());
}

TEST(SegmentAccumulatorTest, FlushReturnsTheRemainderAndNothingWhenEmpty)
{
    SegmentAccumulator accumulator(speechSegments());
    EXPECT_FALSE(accumulator.flush());
    EXPECT_FALSE(accumulator.flush());
    ChunkMaker chunks;
    accumulator.append(chunks.next(VADState::speech));
    const auto segment = accumulator.flush();
    ASSERT_TRUE(segment);
    // The empty flushes used no index.
    EXPECT_EQ(segment->index, 0);
    EXPECT_DOUBLE_EQ(segment->duration(), 0.1);
    EXPECT_EQ(segment->speechStartTime, 0.0);
    EXPECT_EQ(segment->pcmData, chunks.all());
    EXPECT_FALSE(accumulator.flush());
}

TEST(SegmentAccumulatorTest, TheNextSegmentStartsAtItsFirstChunkAndForgetsTheSpeechBefore)
{
    SegmentAccumulator accumulator(speechSegments());
    ChunkMaker chunks;
    for (int i = 0; i < 5; ++i)
        accumulator.append(chunks.next(VADState::speech));
    ASSERT_TRUE(accumulator.append(chunks.next(VADState::silence, true)));
    // A gap: the recording's time line went on without audio for us.
    accumulator.append(chunks.at(10, VADState::silence));
    const auto next = accumulator.flush();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->index, 1);
    EXPECT_DOUBLE_EQ(next->startTime, 1.0);
    EXPECT_DOUBLE_EQ(next->endTime, 1.1);
    EXPECT_EQ(next->speechStartTime, std::nullopt);
    EXPECT_EQ(next->speechEndTime, std::nullopt);
}

TEST(SegmentAccumulatorTest, ResetDropsTheOpenSegmentAndRestartsTheIndices)
{
    SegmentAccumulator accumulator(transportChunks(0.2));
    ChunkMaker chunks;
    std::vector<std::int64_t> indices;
    QSet<QUuid> ids;
    for (int i = 0; i < 7; ++i) {
        if (auto segment = accumulator.append(chunks.next(VADState::speech))) {
            indices.push_back(segment->index);
            ids.insert(segment->id);
        }
    }
    // Three segments and a tenth left open.
    accumulator.reset();
    EXPECT_FALSE(accumulator.flush());
    accumulator.append(chunks.next());
    const auto afterReset = accumulator.append(chunks.next());
    ASSERT_TRUE(afterReset);
    indices.push_back(afterReset->index);
    ids.insert(afterReset->id);
    EXPECT_EQ(indices, (std::vector<std::int64_t>{0, 1, 2, 0}));
    EXPECT_EQ(ids.size(), 4);
}

TEST(SegmentAccumulatorTest, SegmentsCarryTheConfiguredFormat)
{
    SegmentAccumulator accumulator(SegmentAccumulatorConfiguration{
        .sampleRate = 48000, .channels = 2, .completionPolicy = Policy::fixedInterval(0.1)});
    ChunkMaker chunks;
    const auto segment = accumulator.append(chunks.next());
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->sampleRate, 48000);
    EXPECT_EQ(segment->channels, 2);
}

// Random chunk lengths, voice activity, confirmations, flushes and gaps under both policies:
// the segments, joined in order with the last flush, are exactly the chunks' audio, indices run
// on from 0 and each segment spans its own chunks' stamps.
TEST(SegmentAccumulatorTest, NoSampleIsLostOrDoubledAcrossSegments)
{
    const std::vector<SegmentAccumulatorConfiguration> configurations{speechSegments(), transportChunks(0.5),
                                                                      transportChunks(1.3)};
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        for (const auto& configuration : configurations) {
            SCOPED_TRACE(testing::Message()
                         << "seed " << seed << ", interval " << configuration.completionPolicy.interval());
            std::mt19937 random(seed);
            SegmentAccumulator accumulator(configuration);
            // The accumulator never counts bytes, so a few samples per chunk will do.
            ChunkMaker chunks(7);
            QByteArray joined;
            std::int64_t expectedIndex = 0;
            int tenths = 0;
            std::optional<double> openStart;
            auto take = [&](const std::optional<AudioSegment>& segment) {
                if (!segment)
                    return;
                EXPECT_EQ(segment->index, expectedIndex++);
                EXPECT_EQ(segment->startTime, openStart);
                EXPECT_FALSE(segment->pcmData.isEmpty());
                joined += segment->pcmData;
                openStart.reset();
            };
            for (int i = 0; i < 400; ++i) {
                const int length = 1 + static_cast<int>(random() % 4);
                if (random() % 10 == 0)
                    tenths += 1 + static_cast<int>(random() % 5);
                const VADState state = random() % 3 == 0 ? VADState::silence : VADState::speech;
                const auto chunk = chunks.at(tenths, state, random() % 4 == 0, length);
                tenths += length;
                if (!openStart)
                    openStart = chunk.startTime;
                const auto segment = accumulator.append(chunk);
                if (segment) {
                    EXPECT_EQ(segment->endTime, chunk.endTime);
                }
                take(segment);
                if (random() % 25 == 0)
                    take(accumulator.flush());
            }
            take(accumulator.flush());
            EXPECT_GT(expectedIndex, 3);
            ASSERT_EQ(joined.size(), chunks.all().size());
            EXPECT_TRUE(joined == chunks.all());
        }
    }
}

} // namespace
} // namespace vorela
