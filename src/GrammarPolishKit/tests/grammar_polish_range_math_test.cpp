// Range arithmetic over another application's text: bounds, trailing boundary trimming, content
// narrowing, finding an expected text again, and the no-change test. Hostile ranges give none.
#include "GrammarPolishKit/grammar_polish_range_math.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace GrammarPolishKit;
using Range = GrammarPolishUTF16Range;

constexpr qsizetype huge = std::numeric_limits<qsizetype>::max();
constexpr qsizetype lowest = std::numeric_limits<qsizetype>::min();
const QString acute = QString::fromUtf8("e\xCC\x81");
const QString precomposed = QString::fromUtf8("\xC3\xA9");
const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D");
const QString rlm = QString::fromUtf8("\xE2\x80\x8F");

TEST(GrammarPolishRangeMathTest, FitsClampedEndAndSubstring)
{
    struct Case
    {
        qsizetype location;
        qsizetype length;
        bool fits;
        std::optional<qsizetype> clampedEnd;
    };
    const Case cases[] = {
        {3, 2, true, 5},
        {3, 3, false, 5},
        {3, 9, false, 5},
        {5, 0, true, 5},
        {6, 0, false, std::nullopt},
        {-1, 0, false, std::nullopt},
        {2, -3, false, 2},
        {0, huge, false, 5},
        {huge, 1, false, std::nullopt},
        {lowest, 1, false, std::nullopt},
        {1, lowest, false, 1},
        {huge, huge, false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GrammarPolishRangeMath::fits(c.location, c.length, 5), c.fits) << c.location << "+" << c.length;
        EXPECT_EQ(GrammarPolishRangeMath::clampedEnd(c.location, c.length, 5), c.clampedEnd)
            << c.location << "+" << c.length;
        EXPECT_EQ(GrammarPolishRangeMath::substring("abcde", c.location, c.length).has_value(), c.fits);
    }
    EXPECT_EQ(GrammarPolishRangeMath::substring("abcde", 1, 3), "bcd");
}

TEST(GrammarPolishRangeMathTest, NearestOccurrenceWithinItsWindow)
{
    struct Case
    {
        const char* name;
        QString needle;
        QString haystack;
        qsizetype location;
        std::optional<qsizetype> radius;
        std::optional<qsizetype> expected;
    };
    const QString text = "ab xx ab xx ab";
    const Case cases[] = {
        {"nearest", "ab", text, 7, std::nullopt, 6},
        {"tie goes to the earlier", "ab", text, 3, std::nullopt, 0},
        {"radius 0 at the spot", "ab", text, 6, 0, 6},
        {"radius too small", "ab", text, 3, 1, std::nullopt},
        {"radius reaching two: a tie", "ab", text, 3, 3, 0},
        {"radius reaching one", "ab", text, 4, 2, 6},
        {"window shorter than the needle", "ab xx", text, 13, 0, std::nullopt},
        {"empty needle", "", text, 0, std::nullopt, std::nullopt},
        {"empty haystack", "ab", "", 0, std::nullopt, std::nullopt},
        {"canonically equal", "caf" + precomposed, "un caf" + acute, 0, std::nullopt, 3},
        {"hostile location and radius", "ab", text, lowest, huge, std::nullopt},
        {"huge radius", "ab", text, 7, huge, 6},
        {"location past the end", "ab", text, huge, std::nullopt, 12},
        {"negative radius", "ab", text, 6, -1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrammarPolishRangeMath::nearestOccurrence(c.needle, c.haystack, c.location, c.radius), c.expected)
            << c.name;
}

TEST(GrammarPolishSelectionBoundaryTest, TrailingBoundaryTrims)
{
    using GrammarPolishSelectionBoundary::Trimmed;
    struct Case
    {
        const char* name;
        QString text;
        std::optional<qsizetype> selection;
        std::optional<qsizetype> value;
        std::optional<QString> following;
        Trimmed expected;
    };
    const auto same = [](const QString& text) { return Trimmed{text, 0, 0}; };
    const Case cases[] = {
        {"space and line break", "Hello \n", 7, 7, "World", {"Hello", 2, 2}},
        {"two spaces without a line break are kept", "Hello  ", 7, 7, "x", same("Hello  ")},
        {"short fragment of the next line", "Hello\nab", 8, 8, "cdef more", {"Hello", 3, 3}},
        {"five units are no fragment", "Hello\nabcde", 11, 11, "f", same("Hello\nabcde")},
        {"line ends after the selection", "Hello\nab", 8, 8, "\nmore", same("Hello\nab")},
        {"only spaces follow", "Hello\nab", 8, 8, "  ", same("Hello\nab")},
        {"nothing known to follow", "Hello\nab", 8, 8, std::nullopt, same("Hello\nab")},
        {"selection range without line breaks", "A\nB\n", 2, 4, std::nullopt, {"A\nB", 0, 1}},
        {"fragment, selection without line breaks", "Hi\nab", 4, 5, "c", {"Hi", 2, 3}},
        {"line separator after a no-break space", QString::fromUtf8("Hi\xC2\xA0\xE2\x80\xA8"), 4, 4, "x", {"Hi", 2, 2}},
        {"U+200F is no white space",
         QString::fromUtf8("\xD7\xA9") + rlm + "\n",
         3,
         3,
         std::nullopt,
         {QString::fromUtf8("\xD7\xA9") + rlm, 1, 1}},
        {"value length not the text's", "Hello \n", 7, 6, "x", same("Hello \n")},
        {"no selection length", "Hello \n", std::nullopt, 7, "x", same("Hello \n")},
        {"no value length", "Hello \n", 7, std::nullopt, "x", same("Hello \n")},
        {"white space only", " \n ", 3, 3, "x", same(" \n ")},
        {"empty", "", 0, 0, "x", same("")},
        {"other length difference", "Hello \n", 3, 7, "x", same("Hello \n")},
        {"hostile selection length", "Hello \n", lowest, 7, "x", same("Hello \n")},
        {"huge selection length", "Hello \n", huge, 7, "x", same("Hello \n")},
    };
    for (const Case& c : cases) {
        const Trimmed actual = GrammarPolishSelectionBoundary::trimmed(c.text, c.selection, c.value, c.following);
        EXPECT_EQ(actual.text, c.expected.text) << c.name;
        EXPECT_EQ(actual.selectionTrailingTrim, c.expected.selectionTrailingTrim) << c.name;
        EXPECT_EQ(actual.valueTrailingTrim, c.expected.valueTrailingTrim) << c.name;
    }
    const Trimmed trims{"x", 2, 3};
    EXPECT_EQ(GrammarPolishSelectionBoundary::trimmedLengths(trims, 10, 12),
              (GrammarPolishSelectionBoundary::TrimmedLengths{8, 9}));
    EXPECT_EQ(GrammarPolishSelectionBoundary::trimmedLengths(trims, 10, std::nullopt),
              (GrammarPolishSelectionBoundary::TrimmedLengths{8, std::nullopt}));
}

TEST(GrammarPolishSelectionRangeTest, NarrowsToContentInWholeCharacters)
{
    struct Case
    {
        const char* name;
        QString text;
        Range range;
        std::optional<Range> expected;
    };
    const Case cases[] = {
        {"word with spaces", "  word x", {0, 7}, Range{2, 4}},
        {"nothing to trim", "word", {0, 4}, Range{0, 4}},
        {"spaces only", "   x", {0, 3}, std::nullopt},
        {"CR LF is one character", "\r\nword\r\n", {0, 8}, Range{2, 4}},
        {"emoji content", " " + thumbs + " ", {0, 4}, Range{1, 2}},
        {"ideographic space and no-break space", QString::fromUtf8("\xE3\x80\x80word\xC2\xA0"), {0, 6}, Range{1, 4}},
        {"U+200F is content", rlm + "word ", {0, 6}, Range{0, 5}},
        {"combining letter kept whole", " caf" + acute + " ", {0, 7}, Range{1, 5}},
        {"starts inside a character", "caf" + acute + " x", {4, 3}, std::nullopt},
        {"ends inside an emoji", "a" + thumbs, {0, 2}, std::nullopt},
        {"empty range", "word", {1, 0}, std::nullopt},
        {"negative length", "word", {1, -1}, std::nullopt},
        {"past the end", "word", {2, 3}, std::nullopt},
        {"near the integer limit", "word", {huge, huge}, std::nullopt},
        {"lowest location", "word", {lowest, 2}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrammarPolishSelectionRange::trimmed(c.range, c.text), c.expected) << c.name;
}

TEST(GrammarPolishSelectionReconcilerTest, FindsTheExpectedTextAgain)
{
    struct Case
    {
        const char* name;
        QString value;
        qsizetype location;
        QString expected;
        std::optional<Range> result;
    };
    const Case cases[] = {
        {"still in place", "Hello world", 6, "world", Range{6, 5}},
        {"in place beats nearer", "ab ab ab", 3, "ab", Range{3, 2}},
        {"moved", "Oh, hello world", 6, "world", Range{10, 5}},
        {"nearest of several", "ab ab ab", 4, "ab", Range{3, 2}},
        {"other line break: covered", "one\r\ntwo", 0, "one\ntwo", Range{0, 8}},
        {"line separator instead of a line feed", QString::fromUtf8("one\xE2\x80\xA8two"), 0, "one\ntwo", Range{0, 7}},
        {"line break removed from the expected only", "x one\ntwo", 2, "onetwo", Range{2, 7}},
        {"nearest without line breaks", "ab\ncd ab\ncd", 7, "ab\rcd", Range{6, 5}},
        {"canonically equal, matched length differs", "caf" + precomposed + " noir", 0, "caf" + acute, Range{0, 4}},
        {"RTL with U+200F", QString::fromUtf8("\xD7\xA9") + rlm + QString::fromUtf8("\xD7\x9C"), 9, rlm, Range{1, 1}},
        {"gone", "Hello world", 0, "planet", std::nullopt},
        {"no line break to drop", "Hello world", 0, "Hello\nplanet", std::nullopt},
        {"expected empty", "Hello", 0, "", std::nullopt},
        {"expected longer than the value", "Hi", 0, "Hello", std::nullopt},
        {"only line breaks expected", "a\nb", 0, "\n\n", std::nullopt},
        {"hostile location", "ab ab", lowest, "ab", Range{0, 2}},
        {"location near the integer limit", "ab ab", huge, "ab", Range{3, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrammarPolishSelectionReconciler::reconcile(c.value, c.location, c.expected), c.result) << c.name;
}

TEST(GrammarPolishNoChangeTest, LineBreakRunsCollapseAndOuterWhiteSpaceIsNoChange)
{
    const std::pair<QString, QString> collapsed[] = {
        {"a \n b", "a b"},  {"a  b", "a  b"},
        {"a\r\nb", "a b"},  {QString::fromUtf8("a\xE2\x80\xA8\xE2\x80\xA9z"), "a z"},
        {"  x  ", "  x  "}, {"x\n", "x "},
        {"\n\n", " "},      {"", ""},
    };
    for (const auto& [text, expected] : collapsed)
        EXPECT_EQ(GrammarPolishNoChange::collapsingLineBreakRuns(text), expected) << text.toStdString();

    struct Case
    {
        const char* name;
        QString source;
        QString suggestion;
        bool unchanged;
    };
    const Case cases[] = {
        {"re-flowed and outer white space", "Hello\nworld", "  Hello world \n", true},
        {"source only white space", " \n ", " \n ", false},
        {"two spaces became one", "a  b", "a b", false},
        {"normalisation only", "caf" + precomposed, "caf" + acute, true},
        {"a word changed", "a cat", "a dog", false},
        {"U+200F removed", "a" + rlm + "b", "ab", false},
        {"CR LF versus a space", "one\r\ntwo", "one two", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrammarPolishNoChange::isUnchanged(c.source, c.suggestion), c.unchanged) << c.name;
}

} // namespace
