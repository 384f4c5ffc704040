#include "Playback/word_tracking_p.h"

#include <gtest/gtest.h>

namespace vorela::playback::testing {
namespace {

struct ChunkAtCase
{
    qint64 offset;
    qint64 chunk;
};

class ChunkIndexAtOffsetTest : public ::testing::TestWithParam<ChunkAtCase>
{
};

// Chunks start at 5, 100 and 400: an offset before the first still finds the first.
TEST_P(ChunkIndexAtOffsetTest, FindsTheLastChunkStartingAtOrBeforeTheOffset)
{
    QList<TextChunk> chunks;
    for (qint64 start : {5, 100, 400})
        chunks.append(TextChunk{chunks.size(), QStringLiteral("text"), start});
    EXPECT_EQ(chunkIndexAtOffset(chunks, GetParam().offset), GetParam().chunk);
}

INSTANTIATE_TEST_SUITE_P(Offsets, ChunkIndexAtOffsetTest,
                         ::testing::Values(ChunkAtCase{0, 0}, ChunkAtCase{5, 0}, ChunkAtCase{99, 0},
                                           ChunkAtCase{100, 1}, ChunkAtCase{399, 1}, ChunkAtCase{400, 2},
                                           ChunkAtCase{100000, 2}));

TEST(ChunkIndexAtOffsetTest, AOneChunkReadingIsAlwaysInItsChunk)
{
    const QList<TextChunk> chunks{TextChunk{0, QStringLiteral("text"), 0}};
    EXPECT_EQ(chunkIndexAtOffset(chunks, 0), 0);
    EXPECT_EQ(chunkIndexAtOffset(chunks, 50), 0);
}

} // namespace
} // namespace vorela::playback::testing
