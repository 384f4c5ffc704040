#include "Playback/chunk_audio_store_p.h"

#include <gtest/gtest.h>

namespace vorela::playback::testing {
namespace {

// A chunk's audio of `bytes` bytes.
ChunkAudioStore::Audio audioOf(qsizetype bytes)
{
    ChunkAudioStore::Audio audio;
    audio.segments = {speech::AudioPlayerEngine::AudioSegment{QByteArray(bytes, 'x'), 1.0}};
    audio.segmentStartTimes = {0.0};
    return audio;
}

std::vector<qint64> keys(const ChunkAudioStore& store)
{
    std::vector<qint64> found;
    for (const auto& [index, audio] : store.entries())
        found.push_back(index);
    return found;
}

TEST(ChunkAudioStoreTest, OverTheLimitTheFarthestChunksFromTheCurrentOneGoFirst)
{
    ChunkAudioStore store(audioOf(4).totalBytes() * 3);
    for (qint64 index : {0, 1, 2})
        EXPECT_EQ(store.store(audioOf(4), index, 1), 0);
    // Chunk 5 is stored while 1 plays: 0 and 2 are as far from 1, the first found goes.
    EXPECT_EQ(store.store(audioOf(4), 5, 1), 1);
    EXPECT_EQ(keys(store), (std::vector<qint64>{1, 2, 5}));
    EXPECT_EQ(store.totalBytes(), audioOf(4).totalBytes() * 3);
}

TEST(ChunkAudioStoreTest, TheStoredAndTheCurrentChunkStayEvenAboveTheLimit)
{
    ChunkAudioStore store(1);
    store.store(audioOf(8), 3, 3);
    EXPECT_EQ(store.store(audioOf(8), 7, 3), 0);
    EXPECT_EQ(keys(store), (std::vector<qint64>{3, 7}));
    EXPECT_EQ(store.store(audioOf(8), 4, 3), 1);
    EXPECT_EQ(keys(store), (std::vector<qint64>{3, 4}));
}

TEST(ChunkAudioStoreTest, EraseFromForgetsThatChunkAndEveryLaterOne)
{
    ChunkAudioStore store(1 << 20);
    for (qint64 index : {0, 1, 2, 4})
        store.store(audioOf(1), index, 0);
    store.eraseFrom(2);
    EXPECT_EQ(keys(store), (std::vector<qint64>{0, 1}));
    store.eraseFrom(5);
    EXPECT_EQ(keys(store), (std::vector<qint64>{0, 1}));
    EXPECT_EQ(store.find(1)->totalBytes(), audioOf(1).totalBytes());
    EXPECT_EQ(store.find(2), nullptr);
}

} // namespace
} // namespace vorela::playback::testing
