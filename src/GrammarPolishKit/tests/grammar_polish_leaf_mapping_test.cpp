// Leaves placed in an editor's value and mapped both ways, list markers, and the proof that a
// paragraph read through text markers is the tail of the value's paragraph.
#include "GrammarPolishKit/grammar_polish_leaf_mapping.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace GrammarPolishKit;
using namespace GrammarPolishKit::GrammarPolishLeafMapping;
using R = GrammarPolishUTF16Range;
using Placement = QList<std::optional<R>>;
using F = MarkerParagraphValidationFailure;

constexpr qsizetype maxSize = std::numeric_limits<qsizetype>::max();

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(GrammarPolishLeafMappingTest, RunsArePlacedOnlyWhenBothReadingsAgree)
{
    struct Case
    {
        QString text;
        QStringList runs;
        std::optional<Placement> placed;
    };
    const Case cases[] = {
        {"ab cd", {"ab", "cd"}, Placement{R{0, 2}, R{3, 2}}},
        {"a a", {"a", "a"}, Placement{R{0, 1}, R{2, 1}}},
        // Forward finds the first a, backward the second.
        {"a a", {"a"}, std::nullopt},
        // An empty leaf stays unplaced without making the placement ambiguous.
        {"ab cd", {"ab", "", "cd"}, Placement{R{0, 2}, std::nullopt, R{3, 2}}},
        {"ab", {"zz"}, Placement{std::nullopt}},
        {"ab", {}, Placement{}},
        {QString(QChar(0xD800)) + "ab", {"ab"}, Placement{R{1, 2}}},
        // Canonically equal forms match; the matched length is the value's.
        {u("x cafe\xCC\x81 y"), {u("caf\xC3\xA9")}, Placement{R{2, 5}}},
        // A match never ends inside a character: e does not match e + U+0301.
        {u("cafe\xCC\x81"), {"cafe"}, Placement{std::nullopt}},
        {u("\xF0\x9F\x91\x8D ok \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xE2\x80\x8F"),
         {u("\xF0\x9F\x91\x8D"), u("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xE2\x80\x8F")},
         Placement{R{0, 2}, R{6, 5}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orderedRunRanges(c.text, c.runs), c.placed) << c.text.toStdString();
        EXPECT_EQ(orderedRunRangesOrUnplaced(c.text, c.runs), c.placed.value_or(Placement(c.runs.size())))
            << c.text.toStdString();
    }
}

TEST(GrammarPolishLeafMappingTest, LeadingIndentIsFoundBeforeTheRunOrBeforeItsLineBreak)
{
    using Mappings = QList<std::optional<OrderedRunMapping>>;
    struct Case
    {
        QString text;
        QStringList leaves;
        Placement placed;
        bool trimLeading;
        std::optional<Mappings> mappings; // none: unproven boundary
    };
    const Case cases[] = {
        {"abcde  Hello", {"  Hello"}, {R{7, 5}}, true, Mappings{OrderedRunMapping{{5, 7}, 0}}},
        {"abc  \nHello", {"  Hello"}, {R{6, 5}}, true, Mappings{OrderedRunMapping{{6, 5}, 2}}},
        {"abc  \r\nHello", {"\t Hello"}, {R{7, 5}}, true, std::nullopt},
        {"abcHello", {"  Hello"}, {R{3, 5}}, true, std::nullopt},
        // Without the trim-leading flag the placement is taken as it stands.
        {"abcHello", {"  Hello"}, {R{3, 5}}, false, Mappings{OrderedRunMapping{{3, 5}, 0}}},
        {"abcHello", {"Hello"}, {R{3, 5}}, true, Mappings{OrderedRunMapping{{3, 5}, 0}}},
        // Unplaced leaves map to nothing; pairs stop at the shorter list.
        {"abc", {"  x", "abc"}, {std::nullopt}, true, Mappings{std::nullopt}},
        // A hostile placement is never widened past the text.
        {"  Hello", {"  Hello"}, {R{2, maxSize}}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const OrderedRunMappings result = orderedRunMappings(c.leaves, c.placed, c.text, true, c.trimLeading);
        if (c.mappings) {
            ASSERT_TRUE(std::holds_alternative<Mappings>(result)) << c.text.toStdString();
            EXPECT_EQ(std::get<Mappings>(result), *c.mappings) << c.text.toStdString();
        } else {
            EXPECT_TRUE(std::holds_alternative<RelocatedLeadingWhitespaceError>(result)) << c.text.toStdString();
        }
    }
}

TEST(GrammarPolishLeafMappingTest, ValueRangesMapOntoLeavesAndBack)
{
    struct Case
    {
        QString text;
        QStringList leaves;
        R valueRange;
        QList<LeafSelection> selections;
    };
    const Case cases[] = {
        {"ab cd", {"ab", "cd"}, {1, 3}, {{0, {1, 1}}, {1, {0, 1}}}},
        {"ab cd", {"ab", "cd"}, {1, 0}, {}},
        // The leaf's indent sits before the line break: local offsets count it.
        {"abc  \nHello", {"abc", "  Hello"}, {7, 2}, {{1, {3, 2}}}},
        // Trailing spaces of a leaf that the value does not show are trimmed away.
        {"ab cd", {"ab  ", "cd"}, {0, 5}, {{0, {0, 2}}, {1, {0, 2}}}},
        {"abcHello", {"  Hello"}, {3, 5}, {}},
        {"a a", {"a"}, {0, 3}, {}},
        {"ab cd", {"ab", "cd"}, {-1, 3}, {}},
        {"ab cd", {"ab", "cd"}, {4, maxSize}, {}},
        {"ab cd", {"ab", "cd"}, {maxSize, 1}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(leafSelections(c.text, c.leaves, c.valueRange, true, true), c.selections)
            << c.text.toStdString() << " " << c.valueRange.location;

    const QStringList leaves{"abc", "  Hello"};
    EXPECT_EQ(leafValueRange("abc  \nHello", leaves, 1, true, true), (R{6, 5}));
    EXPECT_EQ(leafValueRange("abc  Hello", leaves, 1, true, true), (R{3, 7}));
    EXPECT_EQ(leafValueRange("abcHello", leaves, 1, true, true), std::nullopt);
    EXPECT_EQ(leafValueRange("abc  \nHello", leaves, 2, true, true), std::nullopt);
    EXPECT_EQ(leafValueRange("abc  \nHello", leaves, -1, true, true), std::nullopt);
    EXPECT_EQ(leafValueRange("abc  \nHello", {"abc", ""}, 1, true, true), std::nullopt);
}

TEST(GrammarPolishLeafMappingTest, HorizontalWhitespaceIsSpacesAndTabsOnly)
{
    EXPECT_EQ(leadingIndentLength(u" \t\xC2\xA0x"), 2);
    EXPECT_EQ(leadingIndentLength(QString()), 0);
    EXPECT_EQ(trimmingTrailingHorizontalWhitespace("a b \t "), "a b");
    EXPECT_EQ(trimmingTrailingHorizontalWhitespace(" \t"), "");
    EXPECT_EQ(trimmingTrailingHorizontalWhitespace("a\n"), "a\n");
}

TEST(GrammarPolishLeafMappingTest, ListMarkersAreRecognisedInTheFirstEightUnits)
{
    struct Ordered
    {
        QString text;
        bool ordered;
    };
    const Ordered ordered[] = {
        {" 12. ", true}, {"3) ", true},  {u("\xD9\xA3."), true},  {u("1\xE3\x80\x80."), true},
        {"1", false},    {"1.2", false}, {"a.", false},           {"", false},
        {"1.)", false},  {".", false},   {u("\xC2\xB2."), false},
    };
    for (const Ordered& c : ordered)
        EXPECT_EQ(isOrderedListMarker(c.text), c.ordered) << c.text.toStdString();

    struct Prefix
    {
        QString text;
        std::optional<QString> marker;
    };
    const Prefix prefixes[] = {
        {u("\xE2\x80\xA2 Item"), u("\xE2\x80\xA2 ")},
        {u("\xE2\x80\xA2"), std::nullopt},
        {"1. Item", "1. "},
        {"- - x", "- - "},
        {u("\xEF\xBF\xBC Photo"), u("\xEF\xBF\xBC ")},
        {"123456789. Item", std::nullopt},
        {"12345678. Item", std::nullopt},
        // The marker's own space would be its ninth unit.
        {"1234567. Item", "1234567."},
        {"        - x", std::nullopt},
        {u("\xF0\x9F\x98\x80 x"), std::nullopt},
        {"Item", std::nullopt},
    };
    for (const Prefix& c : prefixes)
        EXPECT_EQ(listMarkerPrefix(c.text), c.marker) << c.text.toStdString();

    struct Omittable
    {
        QString text;
        bool omittable;
    };
    const Omittable omittable[] = {
        {"", true},         {"   ", false}, {"- ", true},      {"123456789.", false},     {"12345678.", false},
        {"1234567.", true}, {"12. ", true}, {"Note: ", false}, {u("\xE2\x80\x94"), true},
    };
    for (const Omittable& c : omittable)
        EXPECT_EQ(isOmittableMarkerPrefix(c.text), c.omittable) << c.text.toStdString();

    // A list item read with and without its marker is the same item.
    EXPECT_TRUE(equalButListMarker("1. Item", "Item"));
    EXPECT_TRUE(equalButListMarker("Item", u("\xE2\x80\xA2 Item")));
    EXPECT_TRUE(equalButListMarker("Item", "Item"));
    EXPECT_FALSE(equalButListMarker("Note: Item", "Item"));
    EXPECT_FALSE(equalButListMarker("1. Item", "1. Other"));
    EXPECT_FALSE(equalButListMarker("1. ", ""));

    EXPECT_EQ(splitListMarker("1. Item"), (std::pair<QString, QString>{"1. ", "Item"}));
    EXPECT_EQ(splitListMarker("-"), std::nullopt);
    EXPECT_EQ(splitListMarker("Item"), std::nullopt);

    EXPECT_EQ(omittedPrefixBeforeSuffix("1. Hello", "Hello"), "1. ");
    EXPECT_EQ(omittedPrefixBeforeSuffix("Hello", "Hello"), "");
    EXPECT_EQ(omittedPrefixBeforeSuffix("Note: Hello", "Hello"), std::nullopt);
    EXPECT_EQ(omittedPrefixBeforeSuffix("Hello", ""), std::nullopt);
    EXPECT_EQ(omittedPrefixBeforeSuffix("lo", "Hello"), std::nullopt);
}

TEST(GrammarPolishLeafMappingTest, OrderedMarkerSplitOverRuns)
{
    struct Case
    {
        QString text;
        QList<R> runs;
        std::optional<qsizetype> length;
    };
    const Case cases[] = {
        {"1. Item", {{0, 1}, {1, 1}, {3, 4}}, 3},
        {"12. Item", {{0, 2}, {2, 1}, {4, 4}}, 4},
        // One run before the body is no split.
        {"1. Item", {{0, 2}, {3, 4}}, std::nullopt},
        {"1. Item", {{0, 1}, {2, 1}, {3, 4}}, std::nullopt},
        {"1. Item", {{0, 1}, {1, 1}}, std::nullopt},
        {"1. Item", {{0, 1}, {1, 1}, {3, 0}}, std::nullopt},
        {"1. Item", {{0, 1}, {1, maxSize}, {3, 4}}, std::nullopt},
        {u("\xE2\x80\xA2 Item"), {{0, 1}, {1, 1}, {2, 4}}, std::nullopt},
        {"1. ", {{0, 1}, {1, 1}, {3, 0}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orderedMarkerLengthAcrossRuns(c.text, c.runs), c.length) << c.text.toStdString();
}

TEST(GrammarPolishLeafMappingTest, MarkerParagraphIsProvedOrNamesItsFirstFailure)
{
    struct Case
    {
        QString prefix;
        QString selection;
        QString marker;
        QString paragraph;
        QString editor;
        bool tolerance;
        std::optional<MarkerParagraphMapping> mapping;
        std::optional<F> failure;
    };
    const QString hw = "Hello world";
    const QString editor = "Intro\n1. Hello world\nOutro";
    const QString object = u("\xEF\xBF\xBC");
    const Case cases[] = {
        {"", hw, hw, "1. Hello world", editor, false, MarkerParagraphMapping{hw, {0, 11}, {3, 11}}, std::nullopt},
        {"", hw, hw, "Hello world", editor, false, MarkerParagraphMapping{hw, {0, 11}, {0, 11}}, std::nullopt},
        {"", hw, hw, "Note: Hello world", editor, false, std::nullopt, F::unsafeOmittedValuePrefix},
        {"", hw, hw, "Hello world again", editor, false, std::nullopt, F::markerIsNotExpectedParagraphSuffix},
        {"", hw, hw, "Goodbye", editor, false, std::nullopt, F::markerAbsentFromExpectedParagraph},
        {"", hw, "Hello", "Hello world", editor, false, std::nullopt, F::markerRangeOutOfBounds},
        {"ab", hw, "xbHello world", "Hello world", editor, false, std::nullopt, F::prefixMarkerMismatch},
        {"", hw, "Hello wordl", "Hello world", editor, false, std::nullopt, F::markerTextMismatch},
        {"", hw, hw, "Hello world", "unrelated", false, std::nullopt, F::fullEditorProjectionMismatch},
        {"", "", "", "anything", editor, false, std::nullopt, F::markerAbsentFromExpectedParagraph},
        // The proof is literal; naming its failure finds the canonically equal form.
        {"", u("caf\xC3\xA9"), u("caf\xC3\xA9"), u("cafe\xCC\x81"), u("caf\xC3\xA9"), false, std::nullopt,
         F::markerIsNotExpectedParagraphSuffix},
        // An invisible separator the paragraph keeps at its end is allowed for.
        {"", hw, hw, u("Hello world\xE2\x80\xA8"), editor, false, MarkerParagraphMapping{hw, {0, 11}, {0, 11}},
         std::nullopt},
        // Trailing spaces the editor shows only in the value need the tolerance flag.
        {"", hw, hw, "Hello world  ", editor, true, MarkerParagraphMapping{hw, {0, 11}, {0, 11}}, std::nullopt},
        {"", hw, hw, "Hello world  ", editor, false, std::nullopt, F::markerIsNotExpectedParagraphSuffix},
        // A tab the editor's leaves carry and its value lacks: tolerated in the projection only with
        // the tolerance flag.
        {"", hw, hw + "\t", "Hello world", editor, true, MarkerParagraphMapping{hw, {0, 11}, {0, 11}}, std::nullopt},
        {"", hw, hw + "\t", "Hello world", editor, false, std::nullopt, F::fullEditorProjectionMismatch},
        {"", hw, hw + "\tx", "Hello world", editor, true, std::nullopt, F::fullEditorProjectionMismatch},
        // Line breaks and objects are ignored by the projection; the prefix counts line breaks only.
        {"A" + object + "\n", "B", "A" + object + "\nB", "B", "AB", false, MarkerParagraphMapping{"B", {2, 1}, {0, 1}},
         std::nullopt},
        {"", u("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x91\x8D"),
         u("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x91\x8D"),
         u("- \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x91\x8D"),
         u("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x91\x8D"), false,
         MarkerParagraphMapping{u("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x91\x8D"), {0, 7}, {2, 7}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(markerParagraphMapping(c.prefix, c.selection, c.marker, c.paragraph, c.editor, c.tolerance),
                  c.mapping)
            << c.paragraph.toStdString();
        EXPECT_EQ(markerParagraphValidationFailure(c.prefix, c.selection, c.marker, c.paragraph, c.editor, c.tolerance),
                  c.failure)
            << c.paragraph.toStdString();
    }
}

TEST(GrammarPolishLeafMappingTest, ValidationFailuresRoundTripTheirRawValues)
{
    const std::pair<F, const char*> cases[] = {
        {F::markerRangeOutOfBounds, "marker_range_out_of_bounds"},
        {F::prefixMarkerMismatch, "prefix_marker_mismatch"},
        {F::markerTextMismatch, "marker_text_mismatch"},
        {F::markerAbsentFromExpectedParagraph, "marker_absent_from_expected_paragraph"},
        {F::markerIsNotExpectedParagraphSuffix, "marker_not_expected_paragraph_suffix"},
        {F::unsafeOmittedValuePrefix, "unsafe_omitted_value_prefix"},
        {F::fullEditorProjectionMismatch, "full_editor_projection_mismatch"},
    };
    for (const auto& [failure, raw] : cases) {
        EXPECT_EQ(rawValue(failure), raw);
        EXPECT_EQ(markerParagraphValidationFailureFromRawValue(raw), failure);
    }
    EXPECT_EQ(markerParagraphValidationFailureFromRawValue("marker_is_not_expected_paragraph_suffix"), std::nullopt);
    EXPECT_EQ(markerParagraphValidationFailureFromRawValue(""), std::nullopt);
}

TEST(GrammarPolishLeafMappingTest, TrailingSpacesTheParagraphDoesNotShow)
{
    struct Case
    {
        QString selection;
        QString host;
        R hostRange;
        std::optional<MarkerParagraphMapping> mapping;
    };
    const Case cases[] = {
        {"Hello ", "Hello  ", {0, 6}, MarkerParagraphMapping{"Hello", {0, 5}, {0, 5}}},
        {"Hello \t", "Hello \t\t ", {0, 7}, MarkerParagraphMapping{"Hello", {0, 5}, {0, 5}}},
        {"Hello", "Hello  ", {0, 5}, std::nullopt},
        {"Hello ", "Hello ", {0, 6}, std::nullopt},
        {"Hello ", "Hello  x", {0, 6}, std::nullopt},
        {"Hello ", "Hello \n", {0, 6}, std::nullopt},
        {"  ", "    ", {0, 2}, std::nullopt},
        {"Hello ", "Hello  ", {-1, 6}, std::nullopt},
        {"Hello ", "Hello  ", {1, maxSize}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trailingWhitespaceMarkerParagraphMapping("", c.selection, c.selection, "Hello", c.host, c.host,
                                                           c.hostRange),
                  c.mapping)
            << c.host.toStdString();
    // The value lacks what the editor's text keeps: its spaces and tabs are left out of the
    // projection, nothing else is.
    EXPECT_EQ(trailingWhitespaceMarkerParagraphMapping("", "Hello\t", "Hello\t", "Hello", "Hello", "Hello\t", {0, 5}),
              (MarkerParagraphMapping{"Hello", {0, 5}, {0, 5}}));
    EXPECT_EQ(
        trailingWhitespaceMarkerParagraphMapping("", "Hello\t", "Hello\tWorld", "Hello", "Hello", "Hello\t", {0, 5}),
        std::nullopt);
}

TEST(GrammarPolishLeafMappingTest, ReconciledValueRangeSearchesNearTheShiftedHint)
{
    struct Case
    {
        qsizetype a, b, c;
        std::optional<R> range;
    };
    const qsizetype minSize = std::numeric_limits<qsizetype>::min();
    const Case cases[] = {
        {0, 4, 8, R{4, 3}},
        {0, 4, 12, R{8, 3}},
        {0, 4, 1, R{4, 3}},
        {5, 4, 8, std::nullopt},
        {minSize, maxSize, 0, std::nullopt},
        {-1, maxSize, minSize, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reconciledValueRange("one two two", "two", c.a, c.b, c.c), c.range)
            << c.a << " " << c.b << " " << c.c;
}

} // namespace
