// Search by canonical equivalence that never matches part of a character.
#include "GrammarPolishKit/grammar_polish_canonical_search.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace GrammarPolishKit;

const QString acute = QString::fromUtf8("e\xCC\x81");
const QString precomposed = QString::fromUtf8("\xC3\xA9");
const QString man = QString::fromUtf8("\xF0\x9F\x91\xA8");
const QString family = man + QString::fromUtf8("\xE2\x80\x8D\xF0\x9F\x91\xA9");

TEST(GrammarPolishCanonicalSearchTest, FindsWholeCharactersByCanonicalEquivalence)
{
    constexpr qsizetype huge = std::numeric_limits<qsizetype>::max();
    struct Case
    {
        const char* name;
        QString haystack;
        QString needle;
        qsizetype from;
        std::optional<GrammarPolishTextMatch> expected;
    };
    const Case cases[] = {
        {"plain", "a cat", "cat", 0, GrammarPolishTextMatch{2, 3}},
        {"from after the first", "ab ab", "ab", 1, GrammarPolishTextMatch{3, 2}},
        {"decomposed needle, precomposed text", "caf" + precomposed + "!", "caf" + acute, 0,
         GrammarPolishTextMatch{0, 4}},
        {"precomposed needle, decomposed text", "un caf" + acute, "caf" + precomposed, 0, GrammarPolishTextMatch{3, 5}},
        {"not the base of a composed letter", "caf" + acute, "cafe", 0, std::nullopt},
        {"not part of an emoji sequence", family + " " + man, man, 0, GrammarPolishTextMatch{family.size() + 1, 2}},
        {"not the line feed of CR LF", "a\r\nb\n", "\n", 0, GrammarPolishTextMatch{4, 1}},
        {"RTL with U+200F", QString::fromUtf8("\xD7\xA9\xE2\x80\x8F\xD7\x9C"), QString::fromUtf8("\xE2\x80\x8F"), 0,
         GrammarPolishTextMatch{1, 1}},
        {"lone surrogate", "a" + QString(QChar(0xD800)) + "b", QString(QChar(0xD800)), 0, GrammarPolishTextMatch{1, 1}},
        {"empty needle", "abc", "", 0, std::nullopt},
        {"from past the end", "abc", "c", huge, std::nullopt},
        {"from before the start", "abc", "a", std::numeric_limits<qsizetype>::min(), GrammarPolishTextMatch{0, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrammarPolishCanonicalSearch(c.haystack).find(c.needle, c.from), c.expected) << c.name;
}

TEST(GrammarPolishCanonicalSearchTest, NearestPrefersTheEarlierOnATie)
{
    constexpr qsizetype huge = std::numeric_limits<qsizetype>::max();
    const GrammarPolishCanonicalSearch search(QStringLiteral("ab xx ab xx ab"));
    struct Case
    {
        qsizetype location;
        qsizetype expected;
    };
    const Case cases[] = {{0, 0}, {3, 0}, {4, 6}, {7, 6}, {9, 6}, {10, 12}, {11, 12}, {huge, 12}, {-huge, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(search.nearest(u"ab", c.location)->location, c.expected) << c.location;
    EXPECT_EQ(search.nearest(u"zz", 3), std::nullopt);
}

} // namespace
