#include "Tessaline/word_timing.h"

#include <gtest/gtest.h>

namespace Tessaline {
namespace {

constexpr double frame = static_cast<double>(frameSeconds);

TEST(WordTimingTest, EachWordRunsToTheStartOfTheNextWordsPhonemes)
{
    const auto words = mapPhonemeDurationsToWords(QStringLiteral("a b"), durationsInSeconds({2, 3, 5}),
                                                  {{0, 1}, {1, 3}}, {QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_EQ(words.size(), 2u);
    EXPECT_DOUBLE_EQ(words[0].startTime, 0);
    EXPECT_DOUBLE_EQ(words[0].endTime, static_cast<double>(2 * frameSeconds));
    EXPECT_EQ(words[0].startTrackPoint, 0);
    EXPECT_EQ(words[0].endTrackPoint, 1);
    EXPECT_DOUBLE_EQ(words[1].startTime, words[0].endTime);
    EXPECT_NEAR(words[1].endTime, 10 * frame, 1e-6);
    EXPECT_EQ(words[1].startTrackPoint, 2);
    EXPECT_EQ(words[1].endTrackPoint, 3);
    EXPECT_EQ(words[1].index, 1);
}

TEST(WordTimingTest, MoreBoundariesThanWordsFailsTheMapping)
{
    try {
        mapPhonemeDurationsToWords(QStringLiteral("a b"), durationsInSeconds({2, 3, 5}), {{0, 1}, {1, 3}, {3, 4}},
                                   {QStringLiteral("a"), QStringLiteral("b")});
        FAIL() << "no error";
    } catch (const SpeechError& error) {
        EXPECT_EQ(error.kind(), SpeechError::Kind::phonemizationFailedToMapWords);
    }
}

TEST(WordTimingTest, MappingStopsEarlyWithoutErrors)
{
    struct Case
    {
        QString text;
        QStringList words;
        std::vector<IntRange> boundaries;
        size_t expected;
    };
    const Case cases[] = {
        // The second word is not in the text.
        {QStringLiteral("a b"), {QStringLiteral("a"), QStringLiteral("zz")}, {{0, 1}, {1, 3}}, 1},
        // Fewer boundaries than words.
        {QStringLiteral("a b c"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, {{0, 1}}, 1},
        // The text is used up.
        {QStringLiteral("a"), {QStringLiteral("a"), QStringLiteral("a")}, {{0, 1}, {1, 2}}, 1},
        {QString(), {QStringLiteral("a")}, {{0, 1}}, 0},
        {QStringLiteral("a"), {QStringLiteral("a")}, {}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mapPhonemeDurationsToWords(c.text, {0.1, 0.1, 0.1}, c.boundaries, c.words).size(), c.expected)
            << c.text.toStdString();
}

TEST(WordTimingTest, WordsAreFoundInTheirPunctuationFormAndTheirNextOccurrence)
{
    const QString text = QStringLiteral("“go” (go) go");
    const auto words = mapPhonemeDurationsToWords(text, {0.1, 0.1, 0.1}, {{0, 1}, {1, 2}, {2, 3}},
                                                  {QStringLiteral("go”"), QStringLiteral("(go"), QStringLiteral("go")});
    ASSERT_EQ(words.size(), 3u);
    // The search runs in the normalized text " go ,go, go" (the closing quote is dropped): "go”"
    // is found as "go" at 1, "(go" as ",go" at 4, and "go" at its next occurrence, 9.
    EXPECT_EQ(words[0].startTrackPoint, 1);
    EXPECT_EQ(words[1].startTrackPoint, 4);
    EXPECT_EQ(words[2].startTrackPoint, 9);
    EXPECT_EQ(words[0].string, QStringLiteral("go”"));
    for (const auto& word : words)
        EXPECT_LE(word.endTrackPoint, text.size());
}

TEST(WordTimingTest, BrokenDurationsNeverMakeTimesRunBackwards)
{
    const auto words = mapPhonemeDurationsToWords(
        QStringLiteral("a b c"), {0.2, -5, std::numeric_limits<double>::quiet_NaN(), 0.1}, {{2, 3}, {0, 1}, {3, 4}},
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    ASSERT_EQ(words.size(), 3u);
    double last = 0;
    for (const auto& word : words) {
        EXPECT_GE(word.startTime, 0);
        EXPECT_GE(word.endTime, word.startTime);
        EXPECT_GE(word.endTime, last - 1e-12);
        last = word.endTime;
    }
}

TEST(WordTimingTest, ChunkWordsAreScaledOntoTheirSourceAndShiftedInTime)
{
    // 21 characters of source, 20 of chunk text (one period removed).
    const QString input = QStringLiteral("Hi. abcdefghij.klmnopqrst");
    const CharacterRange source{4, 21};
    const QString chunk = QStringLiteral("abcdefghijklmnopqrst");
    const std::vector<Word> words{{0.5, 12, 0, 0.2, 10, QStringLiteral("k")}};
    const auto shifted = offsetChunkWords(words, chunk, input, source, 1.0);
    ASSERT_EQ(shifted.size(), 1u);
    EXPECT_EQ(shifted[0].startTrackPoint, 4 + 10); // 10 * 21 / 20 = 10.5
    EXPECT_EQ(shifted[0].endTrackPoint, 4 + 12); // 12 * 21 / 20 = 12.6
    EXPECT_DOUBLE_EQ(shifted[0].startTime, 1.2);
    EXPECT_DOUBLE_EQ(shifted[0].endTime, 1.5);
    EXPECT_EQ(shifted[0].index, 0);
}

TEST(WordTimingTest, ChunkWordsOutsideTheBasicPlaneLandOnTheirCharacters)
{
    const QString input = QStringLiteral("x 😀😀 ok");
    const QString chunk = QStringLiteral("😀😀 ok");
    const std::vector<Word> words{{0.1, 7, 0, 0, 5, QStringLiteral("ok")}};
    const auto shifted = offsetChunkWords(words, chunk, input, CharacterRange{2, 5}, 0);
    ASSERT_EQ(shifted.size(), 1u);
    EXPECT_EQ(input.mid(shifted[0].startTrackPoint, shifted[0].endTrackPoint - shifted[0].startTrackPoint),
              QStringLiteral("ok"));
}

TEST(WordTimingTest, ChunkOutputsJoinWithOneSpaceAndShiftedRanges)
{
    PhonemizerOutput combined;
    appendChunkOutput(combined, {QStringLiteral("ab"), {{0, 2}}, {QStringLiteral("x")}, {{0, 1}}}, 0);
    appendChunkOutput(combined, {QStringLiteral("cde"), {{0, 3}}, {QStringLiteral("y")}, {{0, 1}}}, 5);
    EXPECT_EQ(combined.phonemes, QStringLiteral("ab cde"));
    EXPECT_EQ(combined.phonemeBoundaries, (std::vector<IntRange>{{0, 2}, {3, 6}}));
    EXPECT_EQ(combined.wordBoundaries, (std::vector<IntRange>{{0, 1}, {5, 6}}));
    EXPECT_EQ(combined.words, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
}

TEST(WordTimingTest, FirstAndLastWordsAreAlignedWithTheAudio)
{
    struct Case
    {
        double firstStart;
        double expectedStart;
    };
    for (const Case c : {Case{0.0000005, 0.0000005}, Case{0.00001, 0}}) {
        std::vector<Word> words{{0.5, 1, 0, c.firstStart, 0, QStringLiteral("a")},
                                {0.9, 3, 1, 0.5, 2, QStringLiteral("b")}};
        alignWordsWithAudio(words, 22050);
        EXPECT_DOUBLE_EQ(words[0].startTime, c.expectedStart);
        EXPECT_DOUBLE_EQ(words[1].endTime, 1.0);
    }
    std::vector<Word> close{{0.9995, 1, 0, 0, 0, QStringLiteral("a")}};
    alignWordsWithAudio(close, 22050);
    EXPECT_DOUBLE_EQ(close[0].endTime, 0.9995);
    // Audio shorter than the words: the last word ends at its own start, never before it.
    std::vector<Word> beyond{{0.5, 1, 0, 0, 0, QStringLiteral("a")}, {2.5, 3, 1, 2.0, 2, QStringLiteral("b")}};
    alignWordsWithAudio(beyond, 22050);
    EXPECT_DOUBLE_EQ(beyond[1].endTime, 2.0);
}

} // namespace
} // namespace Tessaline
