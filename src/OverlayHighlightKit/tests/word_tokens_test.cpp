#include "OverlayHighlightKit/selection_tokenizer.h"
#include "OverlayHighlightKit/word_tokens.h"

#include <gtest/gtest.h>

namespace OverlayHighlightKit {
namespace {

TEST(WordTokens, NormalizeTrimsEdgesAndStraightensInnerQuotes)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"(hello)", u"hello"},
        {u"\u00abbonjour\u00bb", u"bonjour"},
        {u"\u201cquoted\u201d", u"quoted"},
        {u"end.", u"end"},
        {u"#tag", u"tag"},
        {u"[1]", u"1"},
        {u"don\u2019t", u"don't"},
        {u"\u2019tis", u"tis"},
        {u"---", u""},
        {u"e.g.", u"e.g"},
        {u"U.S.A.", u"U.S.A"},
        {u"\u200bword", u"word"},
        {u"\u200eword", u"word"},
        {u"word\ufffc", u"word"},
        {u"a/b", u"a/b"},
        {u"it's", u"it's"},
        {u"", u""},
        // A combining mark on a trimmed character goes with it: the cluster is one character.
        {u"-\u0301word", u"word"},
    };
    for (const auto& [token, expected] : cases)
        EXPECT_EQ(normalizeWordToken(QString::fromUtf16(token)), QString::fromUtf16(expected))
            << QString::fromUtf16(token).toStdString();
}

TEST(WordTokens, SplitAtJoiners)
{
    EXPECT_EQ(splitAtWordJoiners(u"node_modules"_qs), (std::vector<WordPart>{{u"node"_qs, 0}, {u"modules"_qs, 5}}));
    EXPECT_EQ(splitAtWordJoiners(u"a--b"_qs), (std::vector<WordPart>{{u"a"_qs, 0}, {u"b"_qs, 3}}));
    EXPECT_EQ(splitAtWordJoiners(u"-x"_qs), (std::vector<WordPart>{{u"x"_qs, 1}}));
    EXPECT_EQ(splitAtWordJoiners(u"plain"_qs), (std::vector<WordPart>{{u"plain"_qs, 0}}));
    EXPECT_TRUE(splitAtWordJoiners(u"./-"_qs).empty());
}

TEST(WordTokens, ReadingOrderGroupsLinesByThirtyPercentOfTheHeight)
{
    const auto sorted = [](std::vector<QRectF> frames) {
        std::vector<TextElementTriple> triples;
        for (size_t i = 0; i < frames.size(); ++i)
            triples.push_back({{}, QString::number(i), frames[i]});
        sortTextElementsInReadingOrder(triples);
        QString order;
        for (const auto& t : triples)
            order += t.text;
        return order;
    };
    EXPECT_EQ(sorted({{100, 20, 50, 20}, {0, 10, 50, 20}}), u"10"_qs);
    EXPECT_EQ(sorted({{100, 10, 50, 20}, {0, 20, 50, 20}}), u"01"_qs);
    EXPECT_EQ(sorted({{100, 15, 50, 20}, {0, 10, 50, 20}}), u"10"_qs);
    EXPECT_EQ(sorted({{0, 15, 50, 20}, {100, 10, 50, 20}}), u"01"_qs);
}

TEST(SelectionTokenizer, SelectionWords)
{
    const struct
    {
        const char16_t* text;
        std::vector<QString> words;
        std::vector<QString> original;
    } cases[] = {
        {u"Hello, world!", {u"hello"_qs, u"world"_qs}, {u"Hello"_qs, u"world"_qs}},
        {u"Hi!There", {u"hi"_qs, u"there"_qs}, {u"Hi"_qs, u"There"_qs}},
        {u"Really?!", {u"really"_qs}, {u"Really"_qs}},
        {u"3:30", {u"3"_qs, u"30"_qs}, {u"3"_qs, u"30"_qs}},
        {u"mail@example.org", {u"mail"_qs, u"example.org"_qs}, {u"mail"_qs, u"example.org"_qs}},
        {u"wait \u2014 now", {u"wait"_qs, u"\u2014"_qs, u"now"_qs}, {u"wait"_qs, u"\u2014"_qs, u"now"_qs}},
        {u"so ... yes", {u"so"_qs, u"..."_qs, u"yes"_qs}, {u"so"_qs, u"..."_qs, u"yes"_qs}},
        {u"Don\u2019t \u2019tis", {u"don't"_qs, u"tis"_qs}, {u"Don't"_qs, u"tis"_qs}},
        {u"one\ufffctwo", {u"one"_qs, u"two"_qs}, {u"one"_qs, u"two"_qs}},
        {u"  \n\t ", {}, {}},
        {u"", {}, {}},
        // Right-to-left text and a character beyond the basic plane stay whole.
        {u"\u05e9\u05dc\u05d5\u05dd \U0001F600x",
         {u"\u05e9\u05dc\u05d5\u05dd"_qs, u"\U0001F600x"_qs},
         {u"\u05e9\u05dc\u05d5\u05dd"_qs, u"\U0001F600x"_qs}},
    };
    for (const auto& c : cases) {
        const SelectionTokens tokens = tokenizeSelectionText(QString::fromUtf16(c.text));
        EXPECT_EQ(tokens.selectionWords, c.words) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(tokens.selectionOriginalCase, c.original) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(SelectionTokenizer, PunctuationTrimCounts)
{
    EXPECT_EQ(punctuationTrimCounts(u"(Hello),"_qs), (std::pair<qsizetype, qsizetype>{1, 2}));
    EXPECT_EQ(punctuationTrimCounts(u"a)"_qs), (std::pair<qsizetype, qsizetype>{0, 1}));
    EXPECT_EQ(punctuationTrimCounts(u"hello"_qs), (std::pair<qsizetype, qsizetype>{0, 0}));
    EXPECT_EQ(punctuationTrimCounts(u"..."_qs), (std::pair<qsizetype, qsizetype>{0, 0}));
}

TEST(SelectionTokenizer, WordsInValueRange)
{
    const QString value = u"Say and/or \u2014 the the end."_qs;
    const auto words = wordsInValueRange(0, value.size(), {}, value);
    ASSERT_EQ(words.size(), 7U);
    const std::vector<std::tuple<QString, qint64, qint64>> expected = {
        {u"say"_qs, 0, 3},  {u"and"_qs, 4, 3},  {u"or"_qs, 8, 2},   {u"\u2014"_qs, 11, 1},
        {u"the"_qs, 13, 3}, {u"the"_qs, 17, 3}, {u"end"_qs, 21, 3},
    };
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].text, std::get<0>(expected[i])) << i;
        EXPECT_EQ(words[i].rangeLocation, std::get<1>(expected[i])) << i;
        EXPECT_EQ(words[i].rangeLength, std::get<2>(expected[i])) << i;
    }
    EXPECT_EQ(words.back().originalText, u"end."_qs);
    // A range inside the value keeps offsets of the whole value.
    const auto inner = wordsInValueRange(13, 7, {}, value);
    ASSERT_EQ(inner.size(), 2U);
    EXPECT_EQ(inner[1].rangeLocation, 17);
    for (const auto& [location, length] : {std::pair<qint64, qint64>{-1, 3}, {0, 0}, {20, 10}})
        EXPECT_TRUE(wordsInValueRange(location, length, {}, value).empty());
}

TEST(SelectionTokenizer, AHundredThousandCharacterSelection)
{
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += u"word "_qs;
    EXPECT_EQ(tokenizeSelectionText(text).selectionWords.size(), 20000U);
}

} // namespace
} // namespace OverlayHighlightKit
