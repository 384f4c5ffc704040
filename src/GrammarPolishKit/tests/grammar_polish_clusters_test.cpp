// Grapheme boundaries and canonical keys the engine's text operations rely on.
#include "GrammarPolishKit/grammar_polish_clusters.h"

#include <gtest/gtest.h>

namespace {

using namespace GrammarPolishKit;

TEST(GrammarPolishClustersTest, BoundariesNeverSplitAUserPerceivedCharacter)
{
    struct Case
    {
        const char* name;
        QString text;
        QList<qsizetype> expected;
    };
    const QString loneHigh(QChar(0xD83D));
    const Case cases[] = {
        {"empty", QString(), {0}},
        {"ascii", "ab", {0, 1, 2}},
        {"combining acute", QString::fromUtf8("e\xCC\x81x"), {0, 2, 3}},
        {"ZWJ family",
         QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!"),
         {0, 8, 9}},
        {"flag", QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), {0, 4}},
        {"CR LF", "a\r\nb", {0, 1, 3, 4}},
        {"RTL with U+200F", QString::fromUtf8("\xD7\xA9\xE2\x80\x8F\xD7\x9C"), {0, 1, 2, 3}},
        {"lone surrogate", "a" + loneHigh + "b", {0, 1, 2, 3}},
        {"object replacement", QString::fromUtf8("a\xEF\xBF\xBC"), {0, 1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Clusters::boundaries(c.text), c.expected) << c.name;
}

TEST(GrammarPolishClustersTest, CanonicallyEquivalentTextsShareAKey)
{
    EXPECT_EQ(Clusters::canonicalKey(QString::fromUtf8("caf\xC3\xA9")),
              Clusters::canonicalKey(QString::fromUtf8("cafe\xCC\x81")));
    EXPECT_EQ(Clusters::canonicalKey(QString::fromUtf8("\xC3\xA9")), QString::fromUtf8("\xC3\xA9"));
    EXPECT_NE(Clusters::canonicalKey(u"cafe"), Clusters::canonicalKey(QString::fromUtf8("caf\xC3\xA9")));
}

} // namespace
