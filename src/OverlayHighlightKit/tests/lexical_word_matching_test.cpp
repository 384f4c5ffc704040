#include "OverlayHighlightKit/lexical_word_matching.h"
#include "OverlayHighlightKit/native_selection_engine.h"

#include <gtest/gtest.h>

namespace OverlayHighlightKit {
namespace {

using LexicalMatching::lexicalPass;

SelectionPoolWord poolWord(qint64 index, const QString& text, QRectF bounds, QString original = {})
{
    return {index, text, original.isEmpty() ? text : original, bounds};
}

// Words laid on a line of 20-point boxes, 10 points apart.
std::vector<SelectionPoolWord> line(const std::vector<QString>& words, double y = 100, qint64 firstIndex = 0)
{
    std::vector<SelectionPoolWord> pool;
    for (size_t i = 0; i < words.size(); ++i)
        pool.push_back(poolWord(firstIndex + static_cast<qint64>(i), words[i], QRectF(10 + 60.0 * i, y, 50, 20)));
    return pool;
}

QStringList reasons(const LexicalMatching::CascadeResult& result)
{
    QStringList list;
    for (const auto& entry : result.mappedWords)
        list.append(entry.reason);
    return list;
}

TEST(LexicalMatching, FirstWordTakesTheUpperLeftOneThenTheLowerPosition)
{
    std::vector<SelectionPoolWord> pool = {poolWord(0, u"the"_qs, {300, 200, 30, 20}),
                                           poolWord(1, u"the"_qs, {500, 100, 30, 20}),
                                           poolWord(2, u"the"_qs, {500, 100, 30, 20})};
    const auto result = lexicalPass({u"the"_qs}, {u"the"_qs}, pool, std::nullopt, std::nullopt, {});
    ASSERT_EQ(result.mappedWords.size(), 1U);
    EXPECT_EQ(result.mappedWords[0].sourceIndex, 1);
    EXPECT_EQ(result.lexicalMatches, 1);
}

TEST(LexicalMatching, OriginalCaseWinsAnEqualCost)
{
    std::vector<SelectionPoolWord> pool = {poolWord(0, u"apple"_qs, {10, 100, 50, 20}, u"apple"_qs),
                                           poolWord(1, u"apple"_qs, {10, 100, 50, 20}, u"Apple"_qs)};
    const auto result = lexicalPass({u"apple"_qs}, {u"Apple"_qs}, pool, std::nullopt, std::nullopt, {});
    EXPECT_EQ(result.mappedWords[0].sourceIndex, 1);
}

TEST(LexicalMatching, ExactRefusedAboveTheLineFallsThrough)
{
    // After "one", the only "two" sits on the line above: too far for the exact pass.
    std::vector<SelectionPoolWord> pool = {poolWord(0, u"two"_qs, {100, 50, 40, 20}),
                                           poolWord(1, u"one"_qs, {10, 100, 40, 20})};
    const auto result = lexicalPass({u"one"_qs, u"two"_qs}, {}, pool, std::nullopt, std::nullopt, {});
    EXPECT_EQ(reasons(result), (QStringList{u"lexical"_qs, u"repeated-last (no lexical match)"_qs}));
    EXPECT_EQ(result.mappedWords[1].sourceIndex, 1);
}

TEST(LexicalMatching, LeadingSymbolsAreBackfilled)
{
    const auto pool = line({u"hello"_qs, u"world"_qs});
    QStringList lines;
    const auto result = lexicalPass({u"\u2014"_qs, u"hello"_qs, u"world"_qs}, {}, pool, std::nullopt, std::nullopt,
                                    [&lines](const QString& text) { lines.append(text); });
    EXPECT_EQ(reasons(result), (QStringList{u"backfilled-leading-symbol"_qs, u"lexical"_qs, u"lexical"_qs}));
    EXPECT_EQ(result.mappedWords[0].selectionIndex, 1);
    EXPECT_EQ(result.mappedWords[0].sourceIndex, 0);
    EXPECT_TRUE(lines.contains(u"Backfilled 1 leading symbol token(s) at Map[1]"_qs));
    EXPECT_TRUE(lines.contains(u"Map[1] \"hello\" -> pool[0] \"hello\" via lexical bounds=(10.0,100.0,50.0,20.0)"_qs));
    EXPECT_TRUE(lexicalPass({u"\u2014"_qs, u"..."_qs}, {}, pool, std::nullopt, std::nullopt, {}).mappedWords.empty());
}

TEST(LexicalMatching, UsedWordsAreNotTakenTwiceAndMissesTriggerTheWideRetry)
{
    auto pool = line({u"alpha"_qs, u"beta"_qs});
    // "gamma" lies two lines lower and far to the right: beyond 6000, within 24000.
    pool.push_back(poolWord(2, u"gamma"_qs, {1500, 160, 50, 20}));
    const auto result = lexicalPass({u"alpha"_qs, u"alpha"_qs, u"zzzz"_qs, u"gamma"_qs}, {}, pool, std::nullopt,
                                    std::nullopt, {});
    EXPECT_EQ(reasons(result),
              (QStringList{u"lexical"_qs, u"repeated-last (no lexical match)"_qs,
                           u"repeated-last (no lexical match)"_qs, u"lexical-wide"_qs}));
    EXPECT_EQ(result.mappedWords[3].sourceIndex, 2);
}

TEST(LexicalMatching, LowSignalWordsRepeatAndNeverLoosen)
{
    const auto pool = line({u"cat"_qs, u"offer"_qs});
    const auto result = lexicalPass({u"cat"_qs, u"of"_qs}, {}, pool, std::nullopt, std::nullopt, {});
    EXPECT_EQ(reasons(result), (QStringList{u"lexical"_qs, u"repeated-last (low-signal token)"_qs}));
}

TEST(LexicalMatching, EditDistanceAndContainsBounds)
{
    const struct
    {
        QString word;
        QString poolText;
        QString reason;
    } cases[] = {
        {u"recieve"_qs, u"receive"_qs, u"repeated-last (no lexical match)"_qs},
        {u"accomodation"_qs, u"accommodatio"_qs, u"lexical-edit-distance"_qs},
        {u"play"_qs, u"playground"_qs, u"lexical-contains"_qs},
        {u"play"_qs, u"playgrounds"_qs, u"repeated-last (no lexical match)"_qs},
        {u"abcdefghijkl"_qs, u"abcdefghijklmnopqr"_qs, u"lexical-contains"_qs},
        {u"abcdefghijkl"_qs, u"abcdefghijklmnopqrs"_qs, u"repeated-last (no lexical match)"_qs},
    };
    for (const auto& c : cases) {
        const auto pool = line({u"start"_qs, c.poolText});
        const auto result = lexicalPass({u"start"_qs, c.word}, {}, pool, std::nullopt, std::nullopt, {});
        ASSERT_EQ(result.mappedWords.size(), 2U);
        EXPECT_EQ(result.mappedWords[1].reason, c.reason) << c.word.toStdString() << " " << c.poolText.toStdString();
    }
}

TEST(LexicalMatching, EmptyPoolGivesNoMatchThenRepeats)
{
    const auto result = lexicalPass({u"first"_qs, u"second"_qs}, {}, {}, std::nullopt, std::nullopt, {});
    EXPECT_EQ(reasons(result), (QStringList{u"no-match"_qs, u"repeated-last (no lexical match)"_qs}));
    EXPECT_FALSE(result.mappedWords[1].sourceIndex.has_value());
    const auto restricted = lexicalPass({u"first"_qs}, {}, line({u"first"_qs}), QSet<qsizetype>{}, std::nullopt, {});
    EXPECT_EQ(reasons(restricted), QStringList{u"no-match"_qs});
}

std::vector<NativeSelectionPoolWord> nativePool(const std::vector<SelectionPoolWord>& pool)
{
    std::vector<NativeSelectionPoolWord> result;
    for (const auto& word : pool)
        result.push_back({word.sourceIndex, word.text, word.originalText, word.bounds});
    return result;
}

TEST(NativeSelectionEngine, FastPathKeepsThePoolAndStillReportsRegressions)
{
    auto pool = line({u"one"_qs, u"two"_qs});
    pool.push_back(poolWord(2, u"three"_qs, {10, 50, 50, 20}));
    const auto result = NativeSelectionEngine::map(u"One two three"_qs, nativePool(pool), std::nullopt, std::nullopt);
    EXPECT_EQ(result.lexicalMatches, 3);
    for (const auto& entry : result.mappedWords)
        EXPECT_EQ(entry.reason, u"native-selected-range"_qs);
    EXPECT_EQ(result.regressionIndices, std::vector<qint64>{2});
    EXPECT_TRUE(NativeSelectionEngine::map(u""_qs, nativePool(pool), {}, {}).mappedWords.empty());
    EXPECT_TRUE(NativeSelectionEngine::map(u"a b"_qs, {}, {}, {}).mappedWords.empty());
}

TEST(NativeSelectionEngine, AnchorPicksTheFirstWordFromWhichTheNextIsCheapest)
{
    // The upper "the" has the smaller position cost; only the lower one is followed by "cat".
    std::vector<SelectionPoolWord> pool = {
        poolWord(0, u"the"_qs, {400, 20, 30, 20}), poolWord(1, u"the"_qs, {10, 300, 30, 20}),
        poolWord(2, u"cat"_qs, {50, 300, 30, 20}), poolWord(3, u"sat"_qs, {90, 300, 30, 20})};
    const auto result = NativeSelectionEngine::map(u"the cat sat"_qs, nativePool(pool), std::nullopt, std::nullopt);
    ASSERT_EQ(result.mappedWords.size(), 3U);
    EXPECT_EQ(result.mappedWords[0].sourceIndex, 1);
    EXPECT_EQ(result.mappedWords[1].sourceIndex, 2);

    // An anchor area around the far "the" only keeps it.
    const auto far = NativeSelectionEngine::disambiguateAnchor(u"the"_qs, 1, {u"the"_qs, u"cat"_qs}, 0, pool, {},
                                                               QRectF(380, 0, 100, 60));
    EXPECT_EQ(far, 0);
    // A start rectangle means no anchor step: the reading order from it decides.
    const auto started = NativeSelectionEngine::map(u"the cat sat"_qs, nativePool(pool), QRectF(360, 20, 30, 20),
                                                    std::nullopt);
    EXPECT_EQ(started.mappedWords[0].sourceIndex, 0);
    // Only low-signal words follow: the exact pass's choice stands.
    EXPECT_EQ(NativeSelectionEngine::disambiguateAnchor(u"the"_qs, 0, {u"the"_qs, u"of"_qs, u"a"_qs}, 0, pool, {},
                                                        std::nullopt),
              0);
}

TEST(NativeSelectionEngine, TrailingBackfillIsReversed)
{
    auto pool = line({u"hello"_qs, u"x"_qs});
    pool[1].bounds = QRectF(0, 0, 0, 0);
    const auto result = NativeSelectionEngine::map(u"\u2014 ... hello"_qs, nativePool({pool[0]}), {}, {});
    ASSERT_EQ(result.mappedWords.size(), 3U);
    // Both were placed at the first match: in order, as leading backfill.
    EXPECT_EQ(result.mappedWords[0].reason, u"backfilled-leading-symbol"_qs);
    EXPECT_EQ(result.mappedWords[0].text, u"\u2014"_qs);
    const auto lonely = LexicalMatching::runCascade({u"\u2014"_qs, u"..."_qs, u"zzzz"_qs}, {}, {}, std::nullopt,
                                                    std::nullopt, {},
                                                    LexicalMatching::CascadeVariant{u"NativeMap"_qs, false, true, {}});
    // No entry ever matched a pool word: "no-match", then the pending symbols reversed in front.
    ASSERT_EQ(lonely.mappedWords.size(), 3U);
    EXPECT_EQ(lonely.mappedWords[0].text, u"..."_qs);
    EXPECT_EQ(lonely.mappedWords[1].text, u"\u2014"_qs);
    EXPECT_EQ(lonely.mappedWords[0].reason, u"backfilled-prefix"_qs);
    EXPECT_EQ(lonely.mappedWords[0].selectionIndex, 0);
}

} // namespace
} // namespace OverlayHighlightKit
