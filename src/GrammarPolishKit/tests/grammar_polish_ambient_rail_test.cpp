// Which paragraphs get the ambient rail, the paragraph around a position, the hover zone and its
// strength, and the narrowing of a hovered rich-text element to the leaf under the pointer.
#include "GrammarPolishKit/grammar_polish_ambient_rail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace GrammarPolishKit;
using namespace GrammarPolishKit::GrammarPolishAmbientRail;
using R = GrammarPolishUTF16Range;
using Frames = QList<std::optional<QRectF>>;

constexpr qsizetype huge = std::numeric_limits<qsizetype>::max();
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(GrammarPolishAmbientRailTest, ParagraphEligibility)
{
    struct Case
    {
        QString text;
        bool eligible;
    };
    const Case cases[] = {
        {"one two three", true},
        {"  one\ttwo\u00A0three  ", true},
        {"one two", false},
        {"supercalifragilistic expialidocious", false},
        {"", false},
        {" \n ", false},
        // Japanese, two words: 12 scalars qualify, 11 do not.
        {u("\xE3\x81\x93\xE3\x82\x8C\xE3\x81\xAF\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE3\x81\x99\x20\xE3"
           "\x81\xAD\xE3\x81\x88\xE3\x81\xAD\xE3\x81\x88"),
         true},
        {u("\xE3\x81\x93\xE3\x82\x8C\xE3\x81\xAF\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE3\x81\x99\x20\xE3"
           "\x81\xAD\xE3\x81\x88\xE3\x81\xAD"),
         false},
        // Thai without spaces, one word: the same bound.
        {u("\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5\xE0\xB8\x84\xE0\xB8\xA3\xE0\xB8"
           "\xB1\xE0\xB8\x9A\xE0\xB8\x97\xE0\xB8\xB8"),
         true},
        {u("\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5\xE0\xB8\x84\xE0\xB8\xA3\xE0\xB8"
           "\xB1\xE0\xB8\x9A\xE0\xB8\x97"),
         false},
        // Hangul is spaced: two long words never qualify.
        {u("\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94\xEC\x95\x88\xEB\x85\x95 "
           "\xEC\x84\xB8\xEC\x83\x81\xEC\x82\xAC\xEB\x9E\x8C\xEB\x93\xA4\xEC\x95\x84"),
         false},
        // A supplementary ideograph counts as one scalar, not two units: 11 scalars.
        {u("\xF0\xA0\x80\x80\xF0\xA0\x80\x81\xF0\xA0\x80\x82\xF0\xA0\x80\x83\xF0\xA0\x80\x84\xF0\xA0\x80\x85 "
           "\xF0\xA0\x80\x86\xF0\xA0\x80\x87\xF0\xA0\x80\x88\xF0\xA0\x80\x89\xF0\xA0\x80\x8A"),
         false},
        // Emoji families are one word each, and RTL marks are part of their word.
        {u("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"
           "\xE2\x80\x8F \xD7\x98\xD7\x95\xD7\x91"),
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isEligibleParagraph(c.text), c.eligible) << c.text.toStdString();
}

TEST(GrammarPolishAmbientRailTest, UnspacedScripts)
{
    struct Case
    {
        QString text;
        bool unspaced;
    };
    const Case cases[] = {
        {"plain latin", false},
        {u("\xE0\xB8\x81"), true}, // Thai
        {u("\xE1\x80\x80"), true}, // Myanmar
        {u("\xE1\x9E\x80"), true}, // Khmer
        {u("a\xE3\x80\x82"), true}, // ideographic full stop
        {u("\xEF\xBC\xA1"), true}, // fullwidth A
        {u("\xEF\xBD\xA1"), false}, // halfwidth full stop, just past the fullwidth range
        {u("\xEA\xB0\x80"), false}, // Hangul
        {u("\xF0\xA0\x80\x80"), true}, // supplementary ideograph
        {u("\xF0\xAF\xA8\x9F"), true}, // U+2FA1F, the last one
        {u("\xF0\xAF\xA8\xA0"), false}, // U+2FA20
        {QString(QChar(0xD840)) + "x", false}, // a lone high surrogate is no ideograph
    };
    for (const Case& c : cases)
        EXPECT_EQ(containsUnspacedScript(c.text), c.unspaced) << c.text.toStdString();
}

TEST(GrammarPolishAmbientRailTest, ParagraphAroundAPosition)
{
    struct Case
    {
        QString text;
        qsizetype position;
        std::optional<R> range;
    };
    const QString two = "first line\nsecond";
    const Case cases[] = {
        {two, 0, R{0, 10}},
        {two, 4, R{0, 10}},
        // On the break: the paragraph it ends; just after it: the next one.
        {two, 10, R{0, 10}},
        {two, 11, R{11, 6}},
        // At the text's length: its last unit.
        {two, 17, R{11, 6}},
        {two, 18, std::nullopt},
        {two, -1, std::nullopt},
        {two, huge, std::nullopt},
        {"", 0, std::nullopt},
        {"a\n   \nb", 3, std::nullopt},
        {"a\u2028b", 2, R{2, 1}},
        {"a\r\nb", 3, R{3, 1}},
        // Untrimmed.
        {"  padded  \nx", 3, R{0, 10}},
        // Emoji and RTL text count in UTF-16 units.
        {u("\xF0\x9F\x98\x80 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xE2\x80\x8F\nx"), 1, R{0, 8}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paragraphRange(c.text, c.position), c.range) << c.text.toStdString() << " @" << c.position;
}

TEST(GrammarPolishAmbientRailTest, EveryNonBlankParagraph)
{
    struct Case
    {
        QString text;
        QList<R> ranges;
    };
    const Case cases[] = {
        {"", {}},
        {"one", {R{0, 3}}},
        {"one\n\ntwo", {R{0, 3}, R{5, 3}}},
        {"one\r\ntwo\n", {R{0, 3}, R{5, 3}}},
        {" \n\t\nx\u2029 y ", {R{4, 1}, R{6, 3}}},
        {"\n\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paragraphRanges(c.text), c.ranges) << c.text.toStdString();
}

TEST(GrammarPolishAmbientRailTest, ProximityIsASmoothStepFrom96To24Points)
{
    struct Case
    {
        double distance;
        double strength;
    };
    const Case cases[] = {
        {0, 1}, {10, 1}, {24, 1}, {-24, 1}, {60, 0.5}, {-60, 0.5}, {96, 0}, {200, 0}, {inf, 0}, {-inf, 0}, {nan, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(proximity(c.distance), c.strength) << c.distance;
    EXPECT_GT(proximity(40), proximity(50));
}

TEST(GrammarPolishAmbientRailTest, HoverZoneCoversTheLineAcrossTheFieldAndTheRailStrip)
{
    const QRectF anchor(120, 200, 80, 20);
    const QRectF field(100, 150, 400, 300);
    EXPECT_EQ(hoverZone(anchor, field, leftReach, verticalSlop), QRectF(52, 192, 448, 36));
    // Negative reach and slop count as 0; a rectangle with negative size is read standardised.
    EXPECT_EQ(hoverZone(anchor, field, -5, -5), QRectF(100, 200, 400, 20));
    EXPECT_EQ(hoverZone(QRectF(200, 220, -80, -20), field, 0, 0), QRectF(100, 200, 400, 20));

    struct Case
    {
        QPointF point;
        bool inside;
    };
    const Case cases[] = {
        {{52, 192}, true},   {{499.9, 227.9}, true}, {{500, 210}, false}, {{51.9, 210}, false},
        {{300, 228}, false}, {{300, 191.9}, false},  {{nan, 210}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hoverZoneContains(c.point, anchor, field, leftReach, verticalSlop), c.inside)
            << c.point.x() << "," << c.point.y();
}

TEST(GrammarPolishAmbientRailTest, ExpandedRectAndClampedMaximum)
{
    const QRectF rect(10, 10, 10, 10);
    EXPECT_TRUE(expandedRectContains({5, 5}, rect, 5, 5));
    EXPECT_FALSE(expandedRectContains({4.9, 15}, rect, 5, 5));
    EXPECT_FALSE(expandedRectContains({15, 25}, rect, 5, 5));
    // Growth below zero shrinks, and past the middle leaves nothing.
    EXPECT_FALSE(expandedRectContains({11, 15}, rect, -2, 0));
    EXPECT_FALSE(expandedRectContains({15, 15}, rect, -6, 0));

    struct Case
    {
        qsizetype a;
        std::optional<qsizetype> b;
        qsizetype result;
    };
    const Case cases[] = {
        {-1, 5, 0}, {3, std::nullopt, 3}, {3, -7, 3}, {3, 9, 9}, {9, 3, 9}, {huge, 0, huge}, {0, huge, huge},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clampedMaximum(c.a, c.b), c.result) << c.a;
}

TEST(GrammarPolishAmbientRailTest, LeavesOnOneRow)
{
    const QString text = "Hello brave world";
    const QStringList leaves{"Hello ", "brave ", "world"};
    struct Case
    {
        const char* name;
        QString text;
        QStringList leaves;
        qsizetype hovered;
        Frames frames;
        std::optional<R> range;
    };
    const Frames row{QRectF(0, 0, 40, 16), QRectF(42, 1, 40, 16), QRectF(86, 0, 40, 18)};
    const Case cases[] = {
        {"one row", text, leaves, 1, row, R{0, 17}},
        {"overlapping neighbours", text, leaves, 0,
         Frames{QRectF(0, 0, 40, 16), QRectF(30, 0, 40, 16), QRectF(60, 0, 40, 16)}, R{0, 17}},
        {"different lines", text, leaves, 1,
         Frames{QRectF(0, 0, 40, 16), QRectF(0, 20, 40, 16), QRectF(42, 20, 40, 16)}, std::nullopt},
        {"later leaf left of an earlier one", text, leaves, 1,
         Frames{QRectF(50, 0, 40, 16), QRectF(0, 0, 40, 16), QRectF(92, 0, 40, 16)}, std::nullopt},
        // Smallest height 16: the tolerance is max(4, 4); 5 points apart is too far.
        {"gap over the tolerance", text, leaves, 1,
         Frames{QRectF(0, 0, 40, 16), QRectF(45, 0, 40, 16), QRectF(85, 0, 40, 16)}, std::nullopt},
        {"gap within a quarter of a tall height", text, leaves, 1,
         Frames{QRectF(0, 0, 40, 40), QRectF(49, 0, 40, 40), QRectF(98, 0, 40, 40)}, R{0, 17}},
        {"not growing to the right", text, leaves, 1,
         Frames{QRectF(0, 0, 40, 16), QRectF(10, 0, 30, 16), QRectF(42, 0, 40, 16)}, std::nullopt},
        {"missing frame", text, leaves, 1, Frames{QRectF(0, 0, 40, 16), std::nullopt, QRectF(86, 0, 40, 16)},
         std::nullopt},
        {"empty frame", text, leaves, 1, Frames{QRectF(0, 0, 40, 16), QRectF(42, 0, 0, 16), QRectF(86, 0, 40, 16)},
         std::nullopt},
        {"infinite frame", text, leaves, 1, Frames{QRectF(0, 0, 40, 16), QRectF(42, 0, inf, 16), QRectF(86, 0, 40, 16)},
         std::nullopt},
        {"frame count differs", text, leaves, 1, Frames{QRectF(0, 0, 40, 16), QRectF(42, 0, 40, 16)}, std::nullopt},
        {"hovered index outside", text, leaves, 3, row, std::nullopt},
        {"negative hovered index", text, leaves, -1, row, std::nullopt},
        {"leaves differ from the text", text, {"Hello ", "brave ", "word"}, 1, row, std::nullopt},
        {"one leaf", text, {text}, 0, Frames{QRectF(0, 0, 40, 16)}, std::nullopt},
        {"line break", "Hello\nbrave world", {"Hello\n", "brave ", "world"}, 1, row, std::nullopt},
        // Leaves joined compare by canonical equivalence.
        {"decomposed leaves", u("caf\xC3\xA9 au lait"), {u("cafe\xCC\x81 "), "au ", "lait"}, 1, row, R{0, 12}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(singleRowRange(c.text, c.leaves, c.hovered, c.frames), c.range) << c.name;
}

TEST(GrammarPolishAmbientRailTest, HoveredRangeNarrowsToTheLeafUnderThePointer)
{
    const QString text = "Intro text  Body text";
    const QStringList leaves{"Intro text  ", "Body text"};
    const R whole{0, text.size()};
    const Frames stacked{QRectF(0, 0, 80, 16), QRectF(0, 20, 70, 16)};
    struct Case
    {
        const char* name;
        R hovered;
        QString text;
        QStringList leaves;
        qsizetype index;
        bool refuses;
        std::optional<Frames> frames;
        bool trim;
        std::optional<R> range;
    };
    const Case cases[] = {
        {"line break keeps the hovered range", {0, 5}, "a\nb c", {"a\n", "b c"}, 1, true, std::nullopt, true, R{0, 5}},
        {"line break, several leaves", {0, 5}, "a\nb c", {"a\n", "b c"}, 0, false, std::nullopt, false, R{0, 5}},
        {"hovered range is not the whole text", {2, 4}, text, leaves, 1, false, stacked, true, R{2, 4}},
        {"one leaf", whole, text, {text}, 0, true, std::nullopt, true, whole},
        {"no leaves", whole, text, {}, 0, true, std::nullopt, true, whole},
        {"several leaves refused", whole, text, leaves, 1, true, stacked, true, std::nullopt},
        {"stacked leaves: second", whole, text, leaves, 1, false, stacked, true, R{12, 9}},
        {"stacked leaves: first, trailing spaces trimmed", whole, text, leaves, 0, false, stacked, true, R{0, 10}},
        {"stacked leaves: first, untrimmed", whole, text, leaves, 0, false, std::nullopt, false, R{0, 12}},
        {"leaves on one row", whole, text, leaves, 1, false, Frames{QRectF(0, 0, 80, 16), QRectF(82, 0, 70, 16)}, true,
         whole},
        {"index outside", whole, text, leaves, 2, false, std::nullopt, true, std::nullopt},
        {"leaf not in the text", whole, text, {"Intro text  ", "Other"}, 1, false, std::nullopt, true, std::nullopt},
        // Read from the left the leaf is the first a, from the right the second.
        {"ambiguous placement", {0, 3}, "a a", {"a", ""}, 0, false, std::nullopt, false, std::nullopt},
        // Surrogate pairs and RTL text map by their UTF-16 units.
        {"emoji and RTL leaves",
         {0, 11},
         u("\xF0\x9F\x98\x80 hi \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xE2\x80\x8F"),
         {u("\xF0\x9F\x98\x80 hi "), u("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xE2\x80\x8F")},
         1,
         false,
         std::nullopt,
         true,
         R{6, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ambientRange(c.hovered, c.text, c.leaves, c.index, c.refuses, c.frames, c.trim), c.range) << c.name;
}

} // namespace
