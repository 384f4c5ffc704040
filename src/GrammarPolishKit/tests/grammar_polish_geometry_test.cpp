// Chevron, rail and card placement around a selection, and the selection anchor band.
#include "GrammarPolishKit/grammar_polish_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace GrammarPolishKit;
namespace Geometry = GrammarPolishGeometry;

std::string describe(const std::optional<QRectF>& r)
{
    if (!r)
        return "none";
    return std::to_string(r->x()) + "," + std::to_string(r->y()) + " " + std::to_string(r->width()) + "x"
        + std::to_string(r->height());
}

std::string describe(const QPointF& p)
{
    return std::to_string(p.x()) + "," + std::to_string(p.y());
}

const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(GrammarPolishGeometryTest, ChevronAndRailHeightsFollowTheSelection)
{
    struct Case
    {
        GrammarPolishAnchor anchor;
        double chevron;
        double rail;
    };
    const Case cases[] = {
        {GrammarPolishAnchor::field({0, 0, 300, 500}), 18, 18},
        {GrammarPolishAnchor::selection({0, 0, 50, 10.2}), 18, 18},
        {GrammarPolishAnchor::selection({0, 0, 50, 50.5}), 51, 51},
        {GrammarPolishAnchor::selection({0, 0, 50, 100}), 72, 100},
        {GrammarPolishAnchor::selection({0, 0, 50, 250}), 72, 200},
        {GrammarPolishAnchor::selection({0, 0, 50, nan}), 18, 18},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.anchor.chevronHeight(), c.chevron) << describe(c.anchor.rect());
        EXPECT_EQ(c.anchor.railHeight(), c.rail) << describe(c.anchor.rect());
    }
}

TEST(GrammarPolishGeometryTest, ChevronSitsLeftOfTheAnchorInsideTheScreen)
{
    const QRectF screen(0, 0, 1440, 900);
    struct Case
    {
        const char* name;
        GrammarPolishAnchor anchor;
        QRectF visible;
        QPointF expected;
    };
    const Case cases[] = {
        {"selection: centred", GrammarPolishAnchor::selection({200, 400, 100, 20}), screen, {168, 398}},
        {"field: top edges level", GrammarPolishAnchor::field({200, 400, 300, 100}), screen, {168, 476}},
        {"at the left edge: 8 points inside, over the anchor",
         GrammarPolishAnchor::selection({0, 400, 100, 20}),
         screen,
         {8, 398}},
        {"near the bottom", GrammarPolishAnchor::selection({200, 0, 100, 10}), screen, {168, 8}},
        {"near the top", GrammarPolishAnchor::field({200, 880, 100, 20}), screen, {168, 868}},
        {"screen too short: the top margin wins",
         GrammarPolishAnchor::field({200, 0, 100, 30}),
         QRectF(0, 0, 1440, 30),
         {168, -2}},
        {"visible frame not at the origin",
         GrammarPolishAnchor::selection({1500, 100, 50, 20}),
         QRectF(1440, 50, 1920, 1000),
         {1468, 98}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(c.anchor.chevronOrigin({24, 24}, c.visible)), describe(c.expected)) << c.name;
}

TEST(GrammarPolishGeometryTest, CardGoesAboveThenBelowThenClampsIntoTheScreen)
{
    const QRectF screen(0, 0, 1440, 900);
    struct Case
    {
        const char* name;
        QRectF anchor;
        QRectF visible;
        QPointF expected;
    };
    const Case cases[] = {
        {"above", {100, 300, 200, 20}, screen, {100, 328}},
        {"near the top: below", {100, 800, 200, 20}, screen, {100, 592}},
        {"neither fits: 8 points below the visible top", {100, 100, 200, 20}, QRectF(0, 0, 1440, 300), {100, 92}},
        {"right edge: the right margin wins", {1400, 300, 20, 20}, screen, {1132, 328}},
        {"left of the screen", {-50, 300, 20, 20}, screen, {8, 328}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(Geometry::popoverOrigin(c.anchor, {300, 200}, c.visible)), describe(c.expected)) << c.name;
}

TEST(GrammarPolishGeometryTest, FlippedSwapsTheVerticalOriginAndIsItsOwnInverse)
{
    const QRectF rect(10, 20, 30, 40);
    EXPECT_EQ(describe(Geometry::flipped(rect, 900)), describe(QRectF(10, 840, 30, 40)));
    EXPECT_EQ(describe(Geometry::flipped(Geometry::flipped(rect, 900), 900)), describe(rect));
}

TEST(GrammarPolishGeometryTest, SelectionAnchorBandRunsFromTheFieldEdgeAndStaysInTheField)
{
    const QRectF field(100, 100, 400, 200);
    struct Case
    {
        const char* name;
        std::optional<QRectF> bounds;
        bool lineBreak;
        qsizetype characters;
        QRectF field;
        std::optional<QRectF> expected;
    };
    const Case cases[] = {
        {"bounds are the field: one line at its top", QRectF(102, 101, 398, 199), false, 10, field,
         QRectF(100, 100, 400, 22)},
        {"multi-line keeps the bounds", QRectF(102, 101, 398, 199), true, 10, field, QRectF(100, 101, 400, 199)},
        {"field not wider than the text would be: bounds kept", QRectF(102, 101, 398, 199), false, 50, field,
         QRectF(100, 101, 400, 199)},
        {"ordinary selection", QRectF(150, 150, 50, 20), false, 5, field, QRectF(100, 150, 100, 20)},
        {"short selection raised to 18", QRectF(150, 150, 50, 10), false, 5, field, QRectF(100, 150, 100, 18)},
        {"at the field's bottom: moved up to fit 18", QRectF(150, 295, 50, 10), false, 5, field,
         QRectF(100, 282, 100, 18)},
        {"field shorter than 18", QRectF(150, 100, 50, 10), false, 5, QRectF(100, 100, 400, 10),
         QRectF(100, 100, 100, 10)},
        {"selection ending left of the field: 1 point wide", QRectF(50, 150, 20, 20), false, 2, field,
         QRectF(100, 150, 1, 20)},
        {"selection past the right edge: the field's width", QRectF(450, 150, 200, 20), false, 20, field,
         QRectF(100, 150, 400, 20)},
        {"no bounds", std::nullopt, false, 5, field, std::nullopt},
        {"zero width", QRectF(150, 150, 0, 20), false, 5, field, std::nullopt},
        {"zero-height field", QRectF(150, 150, 50, 20), false, 5, QRectF(100, 100, 400, 0), std::nullopt},
        {"NaN from the application", QRectF(150, nan, 50, 20), false, 5, field, std::nullopt},
        {"no vertical overlap", QRectF(150, 400, 50, 20), false, 5, field, std::nullopt},
        {"touching is no overlap", QRectF(150, 300, 50, 20), false, 5, field, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(Geometry::selectionAnchorRect(c.bounds, c.lineBreak, c.characters, c.field)),
                  describe(c.expected))
            << c.name;
    }
}

TEST(GrammarPolishGeometryTest, FieldFrameMatchAndCoverage)
{
    constexpr qsizetype huge = std::numeric_limits<qsizetype>::max();
    const QRectF field(100, 100, 400, 200);
    EXPECT_EQ(GrammarPolishAnchor::field(field).matchesFieldFrame(false, field), std::nullopt);
    EXPECT_EQ(GrammarPolishAnchor::selection({104, 106, 396, 194}).matchesFieldFrame(false, field), true);
    EXPECT_EQ(GrammarPolishAnchor::selection({104, 106, 396, 194}).matchesFieldFrame(true, field), false);
    EXPECT_EQ(GrammarPolishAnchor::selection({107, 100, 400, 200}).matchesFieldFrame(false, field), false);

    struct Coverage
    {
        qsizetype selected;
        qsizetype total;
        bool covers;
    };
    const Coverage coverage[] = {{9, 10, true}, {8, 10, false}, {0, 0, false},      {5, -1, false},
                                 {0, 1, true},  {9, 11, true},  {huge, huge, true}, {-1, 10, false}};
    for (const Coverage& c : coverage)
        EXPECT_EQ(Geometry::coversMostOfField(c.selected, c.total), c.covers) << c.selected << "/" << c.total;
}

TEST(GrammarPolishGeometryTest, RectangleComparisons)
{
    EXPECT_TRUE(Geometry::approximatelyEqual({0, 0, 10, 10}, {6, -6, 16, 4}, 6));
    EXPECT_FALSE(Geometry::approximatelyEqual({0, 0, 10, 10}, {6.5, 0, 10, 10}, 6));
    // Read standardised: a negative width counts from the other edge.
    EXPECT_TRUE(Geometry::approximatelyEqual({10, 0, -10, 10}, {0, 0, 10, 10}, 0));
    EXPECT_TRUE(Geometry::overlapsVertically({0, 0, 10, 10}, {50, 9, 10, 10}));
    EXPECT_FALSE(Geometry::overlapsVertically({0, 0, 10, 10}, {50, 10, 10, 10}));
    EXPECT_FALSE(Geometry::overlapsVertically({0, 0, 0, 10}, {0, 0, 10, 10}));
    EXPECT_TRUE(GrammarPolishAnchor::selection({1, 2, 3, 4}) == GrammarPolishAnchor::selection({1, 2, 3, 4}));
    EXPECT_FALSE(GrammarPolishAnchor::selection({1, 2, 3, 4}) == GrammarPolishAnchor::field({1, 2, 3, 4}));
    EXPECT_FALSE(GrammarPolishAnchor::selection({1, 2, 3, 4}) == GrammarPolishAnchor::selection({1, 2, 3, 4.0000001}));
}

} // namespace
