#include "oracle_core/capture_text.h"
#include "oracle_core/oracle.h"

#include <gtest/gtest.h>

#include <string>

namespace oracle_core {
namespace {

template<typename Case>
std::string caseName(const testing::TestParamInfo<Case>& param)
{
    return param.param.name;
}

struct NormalizeCase
{
    const char* name;
    std::string input;
    std::string expected;
};

class CaptureNormalizeTest : public testing::TestWithParam<NormalizeCase>
{
};

TEST_P(CaptureNormalizeTest, GivesTheCanonicalForm)
{
    EXPECT_EQ(captureNormalize(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureNormalizeTest,
    testing::Values(NormalizeCase{"CrLfBecomesLf", "a\r\nb", "a\nb"},
                    NormalizeCase{"CrCrLfBecomesTwoLf", "a\r\r\nb", "a\n\nb"},
                    NormalizeCase{"LoneCrBecomesLf", "a\rb", "a\nb"},
                    NormalizeCase{"TrailingCrBecomesLf", "ab\r", "ab\n"}, NormalizeCase{"LfStays", "a\n\nb", "a\n\nb"},
                    NormalizeCase{"NoBreakSpaceAndTabBecomeTwoSpaces", "\u00A0\t", "  "},
                    NormalizeCase{"SpaceRunsAndEdgesStay", "  a   b  ", "  a   b  "},
                    NormalizeCase{"CombiningAccentComposes", "e\u0301", "\u00E9"},
                    NormalizeCase{"PrecomposedStays", "\u00E9", "\u00E9"},
                    NormalizeCase{"DecomposedHangulComposes", "\u1100\u1161", "\uAC00"},
                    NormalizeCase{"CombiningMarksReorder", "a\u0323\u0302", "\u1EAD"},
                    NormalizeCase{"LigatureStays", "\uFB01", "\uFB01"},
                    NormalizeCase{"NarrowNoBreakSpaceStays", "a\u202Fb", "a\u202Fb"},
                    NormalizeCase{"FigureSpaceStays", "a\u2007b", "a\u2007b"},
                    NormalizeCase{"LineSeparatorsStay", "a\u2028b\u0085c", "a\u2028b\u0085c"},
                    NormalizeCase{"ZeroWidthCharactersStay", "a\u200Bb\u200Dc\uFEFF", "a\u200Bb\u200Dc\uFEFF"},
                    NormalizeCase{"CaseStays", "AbC", "AbC"},
                    NormalizeCase{"EmojiStays", "\U0001F600\r\n", "\U0001F600\n"},
                    NormalizeCase{"NonAsciiWithSpacingRules", "caf\u00E9\t\r\n\u00A0x", "caf\u00E9 \n x"},
                    NormalizeCase{"Empty", "", ""},
                    // Nothing is dropped: each invalid byte stands as one replacement character.
                    NormalizeCase{"TruncatedSequenceIsReplaced", "\u00E9\xC3", "\u00E9\uFFFD"},
                    NormalizeCase{"StrayContinuationIsReplaced", "a\x80\u00E9", "a\uFFFD\u00E9"},
                    NormalizeCase{"EncodedSurrogateIsReplaced", "\xED\xA0\x80\u00E9", "\uFFFD\uFFFD\uFFFD\u00E9"}),
    caseName<NormalizeCase>);

TEST(CaptureNormalize, LongTextsKeepEveryCharacter)
{
    std::string ascii;
    std::string decomposed;
    std::string composed;
    for (int i = 0; i < 50'000; ++i) {
        ascii += "ab\r\n";
        decomposed += "e\u0301\t";
        composed += "\u00E9 ";
    }
    const std::string asciiNormalized = captureNormalize(ascii);
    EXPECT_EQ(asciiNormalized.size(), 150'000u);
    EXPECT_EQ(asciiNormalized.substr(0, 6), "ab\nab\n");
    EXPECT_EQ(captureNormalize(decomposed), composed);
}

TEST(CaptureNormalize, IsIdempotent)
{
    for (const std::string text : {"a\r\n\u00A0e\u0301\t", "x\u0323\u0302\r", "\uFB01\u202F"}) {
        const std::string once = captureNormalize(text);
        EXPECT_EQ(captureNormalize(once), once);
    }
}

struct BookendCase
{
    const char* name;
    std::string value;
    std::string prefix;
    std::string suffix;
    std::optional<std::string> region;
};

class BookendLocatorTest : public testing::TestWithParam<BookendCase>
{
};

TEST_P(BookendLocatorTest, FindsTheRegionOnlyBetweenTheBookends)
{
    const BookendCase& c = GetParam();
    EXPECT_EQ(locateBetweenBookends(c.value, c.prefix, c.suffix), c.region);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BookendLocatorTest,
    testing::Values(BookendCase{"BothBookends", "Hello world!", "Hello ", "!", "world"},
                    BookendCase{"EmptyRegion", "Hello!", "Hello", "!", ""},
                    BookendCase{"PrefixMissing", "Hi!", "Hello", "!", std::nullopt},
                    BookendCase{"SuffixMissing", "Hello world?", "Hello ", "!", std::nullopt},
                    BookendCase{"OverlappingBookends", "abc", "ab", "bc", std::nullopt},
                    BookendCase{"EmptyBookendsTakeTheWholeValue", "all of it", "", "", "all of it"},
                    BookendCase{"EmptyValueEmptyBookends", "", "", "", ""},
                    BookendCase{"OnlyPrefix", "Dear Ann, hi", "Dear ", "", "Ann, hi"},
                    BookendCase{"OnlySuffix", "thanks\nBob", "", "\nBob", "thanks"},
                    // The locator never searches inside the value.
                    BookendCase{"PrefixNotAtStart", "xHello world!", "Hello ", "!", std::nullopt},
                    BookendCase{"SuffixNotAtEnd", "Hello world!x", "Hello ", "!", std::nullopt},
                    // The exact pass keeps the observed text, decomposed accents included.
                    BookendCase{"ExactKeepsObservedText", "A: cafe\u0301\t. B", "A: ", ". B", "cafe\u0301\t"},
                    // Found only on normalized forms: the region is cut from the normalized value.
                    BookendCase{"NoBreakSpaceInPrefix", "Hello\u00A0wo\tld!", "Hello ", "!", "wo ld"},
                    BookendCase{"DecomposedPrefix", "Cafe\u0301 ne\u0301e\r\n", "Caf\u00E9 ", "\n", "n\u00E9e"},
                    BookendCase{"CrLfValueLfPrefix", "line\r\nnext", "line\n", "", "next"},
                    BookendCase{"NormalizedStillMismatched", "Hello\u00A0world?", "Hello ", "!", std::nullopt}),
    caseName<BookendCase>);

TEST(BookendLocator, LongValueKeepsTheLongRegion)
{
    const std::string middle(200'000, 'x');
    const std::string value = "start " + middle + " end";
    EXPECT_EQ(locateBetweenBookends(value, "start ", " end"), middle);
}

struct CapCase
{
    const char* name;
    std::string unit; // repeated `count` times
    std::size_t count;
    std::string extra;
    bool fits;
};

class CaptureCapTest : public testing::TestWithParam<CapCase>
{
};

TEST_P(CaptureCapTest, CountsUtf16Units)
{
    const CapCase& c = GetParam();
    std::string text;
    text.reserve(c.unit.size() * c.count + c.extra.size());
    for (std::size_t i = 0; i < c.count; ++i) {
        text += c.unit;
    }
    text += c.extra;
    EXPECT_EQ(fitsCaptureCap(text), c.fits);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureCapTest,
                         testing::Values(CapCase{"MillionAsciiFits", "a", 1'000'000, "", true},
                                         CapCase{"OneAsciiMoreFails", "a", 1'000'000, "b", false},
                                         CapCase{"HalfMillionEmojiFit", "\U0001F600", 500'000, "", true},
                                         CapCase{"EmojiPlusOneUnitFails", "\U0001F600", 500'000, "a", false},
                                         // Three bytes but one unit each: bytes are not the measure.
                                         CapCase{"MillionBmpCharactersFit", "\u20AC", 1'000'000, "", true},
                                         CapCase{"Empty", "", 0, "", true}),
                         caseName<CapCase>);

TEST(CaptureCap, CountsTheTextsTogether)
{
    const std::string half(500'000, 'a');
    EXPECT_TRUE(fitsCaptureCap({half, half, ""}));
    EXPECT_FALSE(fitsCaptureCap({half, half, "x"}));
}

TEST(ScalarCount, CountsCharactersNotBytes)
{
    EXPECT_EQ(scalarCount(""), 0u);
    EXPECT_EQ(scalarCount("abc"), 3u);
    EXPECT_EQ(scalarCount("\u00E9\u20AC\U0001F600"), 3u);
    EXPECT_EQ(scalarCount("e\u0301"), 2u);
}

} // namespace
} // namespace oracle_core
