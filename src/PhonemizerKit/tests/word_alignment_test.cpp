#include "PhonemizerKit/phonemizer_internals.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace PhonemizerKit::detail {
namespace {

TEST(SimilarityDistanceTest, ForgivesListedConfusionsInOneDirection)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        float distance;
    };
    const Case cases[] = {
        {u"kat", u"cat", 0}, // key c accepts k
        {u"cat", u"kat", 0}, // key k accepts c
        {u"s", u"z", 0}, // key z accepts s
        {u"z", u"s", 1}, // key s accepts only c and v
        {u"abc", u"abd", 1},
        {u"Hello", u"hello", 0},
        {u"", u"abc", 3},
        {u"abcd", u"", 4},
        {u"kitten", u"sitting", 2}, // k->s (key s does not accept k), e->i accepted, one insertion
        {u"wˈɜːld", u"wˈɜːld.", 1},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(similarityDistance(QString::fromUtf16(c.a), QString::fromUtf16(c.b)), c.distance)
            << QString::fromUtf16(c.a).toStdString() << " / " << QString::fromUtf16(c.b).toStdString();
    }
}

TEST(PhonemeTokenRangeTest, CountsScalarsAndSkipsLonePunctuation)
{
    const QString phonemes = QStringLiteral("a, b !");
    EXPECT_EQ(phonemeTokenRange(0, phonemes, true), (Boundary{0, 1}));
    EXPECT_EQ(phonemeTokenRange(1, phonemes, true), (Boundary{3, 3}));
    EXPECT_EQ(phonemeTokenRange(2, phonemes, true), (Boundary{5, 5})); // out of range: last position
    EXPECT_EQ(phonemeTokenRange(2, phonemes, false), (Boundary{5, 5}));
    EXPECT_EQ(phonemeTokenRange(-1, phonemes, true), (Boundary{5, 5}));
    EXPECT_EQ(phonemeTokenRange(0, QString(), true), (Boundary{-1, -1}));
    // A scalar outside the BMP counts once.
    EXPECT_EQ(phonemeTokenRange(1, QStringLiteral("x\U0001F600y z"), true), (Boundary{4, 4}));
    EXPECT_EQ(phonemeTokens(QStringLiteral("həlˈoʊ, ! wˈɜːld.")),
              (QStringList{QStringLiteral("həlˈoʊ,"), QStringLiteral("wˈɜːld.")}));
    EXPECT_FALSE(containsNonPunctuation(QStringLiteral("!?.,")));
    EXPECT_FALSE(containsNonPunctuation(QString()));
    EXPECT_TRUE(containsNonPunctuation(QStringLiteral("ˈ"))); // stress marks are letters here
}

TEST(AlignPhonemeTokensTest, MergedWordsShareOneTokenInProportion)
{
    // espeak speaks "of the" as one token.
    const QStringList words{QStringLiteral("out"), QStringLiteral("of"), QStringLiteral("the"), QStringLiteral("box")};
    const QStringList wordPhonemes{QStringLiteral("ˈaʊt"), QStringLiteral("ʌv"), QStringLiteral("ðə"),
                                   QStringLiteral("bˈɑːks")};
    const QString phonemes = QStringLiteral("ˈaʊt ʌvðə bˈɑːks");
    const QList<Boundary> ranges = alignPhonemeTokens(words, wordPhonemes, phonemeTokens(phonemes), phonemes);
    // "ʌvðə" spans 5..8; "of" starts it, "the" starts halfway, both end at its end.
    EXPECT_EQ(ranges, (QList<Boundary>{{0, 3}, {5, 8}, {7, 8}, {10, 15}}));
}

TEST(AlignPhonemeTokensTest, WalksTokensAsTheCasesDemand)
{
    struct Case
    {
        const char* name;
        QStringList wordPhonemes;
        QString phonemes;
        QList<Boundary> expected;
    };
    const Case cases[] = {
        // Three words, one token: all share it.
        {"forced merge", {"ab", "cd", "ef"}, "xyzw", {{0, 3}, {1, 3}, {3, 3}}},
        // The second token fits the first word: the first token is skipped.
        {"skip one token", {"hello", "world"}, "zzzzz hello wurld qqqq", {{6, 10}, {12, 16}}},
        // The first word takes the last token: the rest get its end.
        {"tokens used up", {"mmmm", "qqqq", "pppp"}, "aaaa bbbb mmmm", {{10, 13}, {13, 13}, {13, 13}}},
        // No phonemes at all.
        {"empty", {"a", "b"}, "", {{-1, -1}, {-1, -1}}},
        {"no words", {}, "abc", {}},
    };
    for (const Case& c : cases) {
        QStringList words;
        for (qsizetype i = 0; i < c.wordPhonemes.size(); ++i)
            words.append(QStringLiteral("w%1").arg(i));
        EXPECT_EQ(alignPhonemeTokens(words, c.wordPhonemes, phonemeTokens(c.phonemes), c.phonemes), c.expected)
            << c.name;
    }
}

TEST(WordBoundaryPhonemizerResultTest, DictionaryAndJsonCarryTheFiveMembers)
{
    WordBoundaryPhonemizerResult result;
    result.phonemes = QStringLiteral("həlˈoʊ");
    result.phonemeWordBoundaries = {{0, 5}};
    result.words = {QStringLiteral("Hello")};
    result.wordBoundaries = {{0, 4}};
    result.originalText = QStringLiteral("Hello");

    const QVariantMap dictionary = result.toDictionary();
    EXPECT_EQ(dictionary.keys(),
              (QStringList{"originalText", "phonemeWordBoundaries", "phonemes", "wordBoundaries", "words"}));

    const QString json = result.toJSONString();
    const qsizetype order[] = {json.indexOf("\"originalText\""), json.indexOf("\"phonemeWordBoundaries\""),
                               json.indexOf("\"phonemes\""), json.indexOf("\"wordBoundaries\""),
                               json.indexOf("\"words\"")};
    for (size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(order[i - 1], order[i]);
    EXPECT_TRUE(json.contains(u'\n')); // pretty-printed
    const QJsonObject parsed = QJsonDocument::fromJson(json.toUtf8()).object();
    EXPECT_EQ(parsed.value("phonemes").toString(), QStringLiteral("həlˈoʊ"));
    EXPECT_EQ(parsed.value("phonemeWordBoundaries").toVariant(), QVariant(QVariantList{QVariantList{0, 5}}));

    // Text that is not valid UTF-16 cannot become UTF-8.
    result.originalText = QString(QChar(0xD800));
    EXPECT_EQ(result.toJSONString(), QStringLiteral("{}"));
}

} // namespace
} // namespace PhonemizerKit::detail
