#include "OverlayHighlightKit/word_matching_primitives.h"

#include <gtest/gtest.h>

namespace OverlayHighlightKit::WordMatching {
namespace {

TEST(WordMatching, LowSignalAndSymbolTokens)
{
    for (const QString& word : {u""_qs, u"\u2014"_qs, u"ok"_qs, u"the"_qs, u"you"_qs})
        EXPECT_TRUE(isLowSignalToken(word)) << word.toStdString();
    for (const QString& word : {u"cat"_qs, u"2024"_qs})
        EXPECT_FALSE(isLowSignalToken(word)) << word.toStdString();
    EXPECT_TRUE(isSymbolToken(u"..."_qs));
    EXPECT_FALSE(isSymbolToken(u""_qs));
}

TEST(WordMatching, ShortConfusableMatch)
{
    const std::tuple<QString, QString, bool> cases[] = {
        {u"he1l0"_qs, u"hello"_qs, false}, {u"c0d"_qs, u"cod"_qs, true},  {u"l1d"_qs, u"lid"_qs, true},
        {u"5oz"_qs, u"soz"_qs, true},      {u"abc"_qs, u"abd"_qs, false}, {u"Cat"_qs, u"cat"_qs, false},
        {u"cat"_qs, u"cat"_qs, true},      {u"c0"_qs, u"cod"_qs, false},
    };
    for (const auto& [candidate, word, expected] : cases)
        EXPECT_EQ(isShortConfusableMatch(candidate, word), expected) << candidate.toStdString();
}

TEST(WordMatching, BoundedEditDistance)
{
    EXPECT_EQ(boundedEditDistance(u"kitten"_qs, u"mitten"_qs, 1), 1);
    EXPECT_FALSE(boundedEditDistance(u"kitten"_qs, u"bitter"_qs, 1).has_value());
    EXPECT_FALSE(boundedEditDistance(u"abcd"_qs, u"abcdef"_qs, 1).has_value());
    EXPECT_EQ(boundedEditDistance(u"kitten"_qs, u"bitter"_qs, 2), 2);
    // Canonically equivalent spellings are equal characters.
    EXPECT_EQ(boundedEditDistance(u"caf\u00e9"_qs, u"cafe\u0301"_qs, 0), 0);
}

TEST(WordMatching, WordParts)
{
    EXPECT_EQ(splitWordParts(u"state-of-the-art"_qs),
              (std::vector<QString>{u"state"_qs, u"of"_qs, u"the"_qs, u"art"_qs}));
    EXPECT_TRUE(splitWordParts(u"e.g."_qs).empty());
    EXPECT_EQ(splitWordParts(u"(Word)"_qs), std::vector<QString>{u"word"_qs});
    EXPECT_EQ(splitWordParts(u"\u2018quoted\u2019"_qs), std::vector<QString>{u"quoted"_qs});
    EXPECT_EQ(splitWordParts(u"rock\u2019n\u2019roll"_qs), std::vector<QString>{u"rock'n'roll"_qs});
}

TEST(WordMatching, ReadingCost)
{
    const QRectF previous(100, 100, 50, 20);
    EXPECT_EQ(readingCost(previous, QRectF(155, 100, 40, 20)), 5);
    EXPECT_EQ(readingCost(previous, QRectF(50, 100, 40, 20)), 15000);
    EXPECT_GE(readingCost(previous, QRectF(160, 60, 40, 20)), 25000);
    EXPECT_LT(readingCost(previous, QRectF(10, 130, 40, 20)), 12000);
    EXPECT_EQ(positionCost(QRectF(3, 2, 1, 1)), 20003);
}

TEST(WordMatching, ReadingOrderRegressions)
{
    const auto word = [](const QString& text, std::optional<QRectF> bounds) {
        return SelectionMappedWord{0, text, {}, bounds, u"test"_qs};
    };
    EXPECT_TRUE(readingOrderRegressions({word(u"a"_qs, QRectF(0, 0, 40, 20)), word(u"b"_qs, QRectF(50, 0, 40, 20)),
                                         word(u"c"_qs, QRectF(100, 0, 40, 20))})
                    .empty());
    EXPECT_EQ(readingOrderRegressions({word(u"a"_qs, QRectF(0, 40, 40, 20)), word(u"b"_qs, QRectF(50, 40, 40, 20)),
                                       word(u"c"_qs, QRectF(100, 10, 40, 20))}),
              std::vector<qint64>{2});
    EXPECT_TRUE(
        readingOrderRegressions({word(u"a"_qs, QRectF(100, 40, 40, 20)), word(u"a"_qs, QRectF(100, 40, 40, 20))})
            .empty());
    EXPECT_TRUE(
        readingOrderRegressions({word(u"a"_qs, QRectF(100, 40, 40, 20)), word(u"-"_qs, QRectF(0, 0, 9, 9))}).empty());
}

} // namespace
} // namespace OverlayHighlightKit::WordMatching
