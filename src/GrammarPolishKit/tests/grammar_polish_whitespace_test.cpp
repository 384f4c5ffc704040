#include "GrammarPolishKit/grammar_polish_whitespace.h"

#include <gtest/gtest.h>

namespace GrammarPolishKit {
namespace {

namespace W = GrammarPolishWhitespace;

std::string printable(QStringView text)
{
    std::string out;
    for (const QChar c : text)
        out += c.unicode() >= 0x20 && c.unicode() < 0x7F ? std::string(1, char(c.unicode()))
                                                         : "<" + QString::number(c.unicode(), 16).toStdString() + ">";
    return out;
}

TEST(GrammarPolishWhitespace, ClassesOfSingleUnits)
{
    const struct
    {
        char16_t unit;
        bool whitespace;
        bool lineBreak;
    } cases[] = {
        {u'\t', true, false},
        {u'\n', true, true},
        {0x000B, true, true},
        {0x000C, true, true},
        {u'\r', true, true},
        {u' ', true, false},
        {0x0085, true, true},
        {0x00A0, true, false},
        {0x1680, true, false},
        {0x2000, true, false},
        {0x200A, true, false},
        {0x2028, true, true},
        {0x2029, true, true},
        {0x202F, true, false},
        {0x205F, true, false},
        {0x3000, true, false},
        // Look like space or separate words, but are not White_Space.
        {0x200B, false, false},
        {0x200F, false, false},
        {0x180E, false, false},
        {0xFEFF, false, false},
        {0xFFFC, false, false},
        {0x0008, false, false},
        {0x001F, false, false},
        {u'a', false, false},
        // Halves of a surrogate pair, alone.
        {0xD83D, false, false},
        {0xDE00, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(W::isWhitespace(c.unit), c.whitespace) << std::hex << int(c.unit);
        EXPECT_EQ(W::isLineBreak(c.unit), c.lineBreak) << std::hex << int(c.unit);
        EXPECT_TRUE(!c.lineBreak || c.whitespace) << "every line break is white space";
    }
}

TEST(GrammarPolishWhitespace, RemovingLineBreaksKeepsEveryOtherUnit)
{
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        {u"a\u2028b\rc"_qs, u"abc"_qs},
        {u"no\u00A0break"_qs, u"no\u00A0break"_qs},
        {u"one\r\ntwo\u0085three\u2029"_qs, u"onetwothree"_qs},
        {u"\U0001F600\n\u05E9\u05DC\u200F\u05D5\u05DD"_qs, u"\U0001F600\u05E9\u05DC\u200F\u05D5\u05DD"_qs},
        {QString(QChar(0xD800)) + u"\n" + QChar(0xDC00), QString(QChar(0xD800)) + QChar(0xDC00)},
        {u""_qs, u""_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(W::removingLineBreaks(c.text), c.expected) << printable(c.text);
}

TEST(GrammarPolishWhitespace, LeadingAndTrailingCountWholeCharacters)
{
    const struct
    {
        QString text;
        qsizetype leading;
        qsizetype trailing;
    } cases[] = {
        // CR LF is one character but two line-break units.
        {u"\r\nword\r\n"_qs, 1, 1},
        {u"\t  word \n\n"_qs, 3, 3},
        {u"word"_qs, 0, 0},
        {u""_qs, 0, 0},
        {u"   "_qs, 3, 3},
        // A space that carries a combining mark is a letter-like character, not white space.
        {u"a \u0301"_qs, 0, 0},
        {u" \u0301a "_qs, 0, 1},
        {u"\u3000\U0001F468\u200D\U0001F469\u200D\U0001F467\u00A0"_qs, 1, 1},
        {u" \u05E9\u05DC\u05D5\u05DD\u200F "_qs, 1, 1},
        {u"\uFFFC "_qs, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(W::leadingCount(c.text), c.leading) << printable(c.text);
        EXPECT_EQ(W::trailingCount(c.text), c.trailing) << printable(c.text);
    }
    const QString crlf = u"\r\n"_qs;
    EXPECT_TRUE(W::isLineBreak(crlf[0]) && W::isLineBreak(crlf[1]));
}

TEST(GrammarPolishWhitespace, TrimmedRemovesWhiteSpaceAndLineBreaksAtBothEnds)
{
    EXPECT_EQ(W::trimmed(u"\u3000\r\n word\u00A0text \u2029"), u"word\u00A0text");
    EXPECT_EQ(W::trimmed(u"\u200Bword\u200B"), u"\u200Bword\u200B");
    EXPECT_TRUE(W::trimmed(u" \t\n").isEmpty());
}

TEST(GrammarPolishWhitespace, RewriteTakesTheSourcesOuterWhiteSpace)
{
    const struct
    {
        QString rewrite;
        QString source;
        QString expected;
    } cases[] = {
        {u"  Better text. "_qs, u"\tbad text\n\n"_qs, u"\tBetter text.\n\n"_qs},
        {u" Only this "_qs, u" \n\t "_qs, u"Only this"_qs},
        {u" Only this "_qs, u""_qs, u"Only this"_qs},
        {u"\nSame\n"_qs, u"plain"_qs, u"Same"_qs},
        {u"x"_qs, u" source\r\n"_qs, u" x\r\n"_qs},
        // The source's non-white edges (a mark, a right-to-left mark) stay out of the wrapping.
        {u"Fixed"_qs, u" \u0301e "_qs, u"Fixed "_qs},
        {u"\u05E9\u05DC\u05D5\u05DD"_qs, u"\u00A0\u05E9\u05DC\u200F\u2028"_qs,
         u"\u00A0\u05E9\u05DC\u05D5\u05DD\u2028"_qs},
        {u"\U0001F600 ok"_qs, u"\u3000\U0001F622"_qs, u"\u3000\U0001F600 ok"_qs},
        // A rewrite of only white space trims to nothing.
        {u"   "_qs, u" a "_qs, u"  "_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(W::preservingOuterWhitespace(c.rewrite, c.source), c.expected)
            << printable(c.rewrite) << " of " << printable(c.source);
}

} // namespace
} // namespace GrammarPolishKit
