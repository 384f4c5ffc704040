// The context sent around a selection: window edges widened to whole characters, hostile ranges
// give none.
#include "GrammarPolishKit/grammar_polish_context.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace GrammarPolishKit;
using GrammarPolishContextExtractor::extract;

const QString acute = QString::fromUtf8("e\xCC\x81");
const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");

TEST(GrammarPolishContextTest, WindowsAroundTheSelectionKeepWholeCharacters)
{
    constexpr qsizetype huge = std::numeric_limits<qsizetype>::max();
    struct Case
    {
        const char* name;
        QString text;
        qsizetype location;
        qsizetype length;
        qsizetype window;
        QString before;
        QString after;
    };
    const QString shalom = QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
    const Case cases[] = {
        {"middle", "one two three", 4, 3, 600, "one ", " three"},
        {"at the start", "one two", 0, 3, 600, "", " two"},
        {"at the end", "one two", 4, 3, 600, "one ", ""},
        {"caret only", "ab", 1, 0, 600, "a", "b"},
        {"narrow window", "abcdefgh", 3, 2, 2, "bc", "fg"},
        {"length past the end is cut", "abcdef", 2, 100, 600, "ab", ""},
        {"window start inside an emoji grows back", "x" + family + "SEL" + family + "y", 9, 3, 5, family, family},
        {"window start inside a combining sequence", "ab" + acute + "SEL" + acute + "cd", 4, 3, 1, acute, acute},
        {"RTL text and U+200F", shalom + QString::fromUtf8("\xE2\x80\x8F") + "SEL" + shalom, 5, 3, 2,
         QString::fromUtf8("\xD7\x9D\xE2\x80\x8F"), QString::fromUtf8("\xD7\xA9\xD7\x9C")},
        {"object replacement is a character", QString::fromUtf8("a\xEF\xBF\xBCSELb"), 2, 3, 1,
         QString::fromUtf8("\xEF\xBF\xBC"), "b"},
        {"lone surrogates are characters of their own", QString(QChar(0xD800)) + "SEL" + QChar(0xDC00), 1, 3, 1,
         QString(QChar(0xD800)), QString(QChar(0xDC00))},
        {"window near the integer limit", "abc", 1, 1, huge, "a", "c"},
        {"length near the integer limit", "abc", 1, huge, 600, "a", ""},
    };
    for (const Case& c : cases) {
        const GrammarPolishSurroundingContext actual = extract(c.text, c.location, c.length, c.window);
        EXPECT_EQ(actual.before, c.before) << c.name;
        EXPECT_EQ(actual.after, c.after) << c.name;
    }
}

TEST(GrammarPolishContextTest, SelectionExactlyOneWindowInStartsBeforeAtZero)
{
    const QString text = QString(600, 'a') + "SEL" + QString(700, 'b');
    const GrammarPolishSurroundingContext actual = extract(text, 600, 3,
                                                           GrammarPolishContextExtractor::defaultWindowLength);
    EXPECT_EQ(actual.before, QString(600, 'a'));
    EXPECT_EQ(actual.after, QString(600, 'b'));
}

TEST(GrammarPolishContextTest, HostileRangesGiveNone)
{
    constexpr qsizetype huge = std::numeric_limits<qsizetype>::max();
    constexpr qsizetype lowest = std::numeric_limits<qsizetype>::min();
    struct Case
    {
        qsizetype location;
        qsizetype length;
        qsizetype window;
    };
    const Case cases[] = {{-1, 1, 600},   {0, -1, 600},     {1, 1, 0},        {1, 1, -600},      {4, 0, 600},
                          {huge, 1, 600}, {lowest, 1, 600}, {1, lowest, 600}, {huge, huge, huge}};
    for (const Case& c : cases) {
        const GrammarPolishSurroundingContext actual = extract("abc", c.location, c.length, c.window);
        EXPECT_TRUE(actual.isEmpty()) << c.location << " " << c.length << " " << c.window;
    }
    EXPECT_TRUE(GrammarPolishSurroundingContext::empty().isEmpty());
    EXPECT_FALSE((GrammarPolishSurroundingContext{"", "x"}).isEmpty());
}

} // namespace
