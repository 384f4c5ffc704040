#include "PlayerEngine/audio_player_engine.h"

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

struct WordCase
{
    const char* name;
    QString word;
    QString text;
    qint64 cursor;
    std::optional<std::pair<qint64, qint64>> range;
    qint64 cursorAfter;
};

class FindWordRange : public ::testing::TestWithParam<WordCase>
{
};

TEST_P(FindWordRange, FindsTheWordAfterTheCursorAndMovesIt)
{
    const WordCase& c = GetParam();
    qint64 cursor = c.cursor;
    EXPECT_EQ(AudioPlayerEngine::findWordRange(c.word, c.text, cursor), c.range);
    EXPECT_EQ(cursor, c.cursorAfter);
}

using R = std::pair<qint64, qint64>;

INSTANTIATE_TEST_SUITE_P(
    Cases, FindWordRange,
    ::testing::Values(WordCase{"escapedAmpersand", "A&amp;B", "A&B and more", 0, R{0, 3}, 3},
                      WordCase{"secondOccurrenceAfterCursor", "to", "to be or not to be", 3, R{13, 15}, 15},
                      WordCase{"caseMatters", "The", "the cat", 0, std::nullopt, 0},
                      WordCase{"emptyWord", "", "text", 0, std::nullopt, 0},
                      WordCase{"cursorPastTheEnd", "a", "a", 2, std::nullopt, 2},
                      WordCase{"negativeCursor", "a", "a", -1, std::nullopt, -1},
                      WordCase{"cursorAtTheEnd", "a", "a", 1, std::nullopt, 1},
                      WordCase{"quoteAndApostrophe", "&quot;it&apos;s&quot;", "say \"it's\"", 0, R{4, 10}, 10},
                      // Offsets count UTF-16 units: the emoji before the word takes two.
                      WordCase{"afterSurrogatePair", QString::fromUtf8("w\xc3\xb6rd"),
                               QString::fromUtf8("\xf0\x9f\x98\x80 w\xc3\xb6rd"), 0, R{3, 7}, 7}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ChunkAudioCache, TotalsFollowTheTimeline)
{
    AudioPlayerEngine::ChunkAudioCache cache;
    EXPECT_EQ(cache.totalDuration(), 0);
    EXPECT_EQ(cache.totalBytes(), 0);
    cache.segments = {{QByteArray(10, 'a'), 1.5}, {QByteArray(5, 'b'), 0.25}};
    cache.segmentStartTimes = {0, 1.5};
    EXPECT_DOUBLE_EQ(cache.totalDuration(), 1.75);
    EXPECT_EQ(cache.totalBytes(), 15);
}

} // namespace
} // namespace vorela::speech
