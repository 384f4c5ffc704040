#include "OnboardingFlow/Views/flow_layout.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace OnboardingFlow::FlowPacking;

constexpr qreal infinity = std::numeric_limits<qreal>::infinity();

std::vector<std::vector<int>> lines(const std::vector<Row>& rows)
{
    std::vector<std::vector<int>> result;
    for (const Row& row : rows)
        result.push_back(row.indices);
    return result;
}

TEST(FlowPacking, LinesBreakWhereTheNextChildDoesNotFit)
{
    struct Case
    {
        const char* name;
        std::vector<QSizeF> sizes;
        qreal maxWidth;
        std::vector<std::vector<int>> lines;
        std::vector<qreal> widths;
    };
    const std::vector<Case> cases = {
        {"no children", {}, 100, {}, {}},
        {"exact fit stays", {{100, 20}, {100, 20}}, 208, {{0, 1}}, {208}},
        {"one point short wraps", {{100, 20}, {100, 20}}, 207, {{0}, {1}}, {100, 100}},
        {"open width is one line", {{100, 20}, {300, 20}, {50, 20}}, infinity, {{0, 1, 2}}, {466}},
        {"zero width: one child a line", {{30, 20}, {40, 20}}, 0, {{0}, {1}}, {30, 40}},
        {"too wide child stands alone", {{20, 10}, {500, 10}, {20, 10}}, 100, {{0}, {1}, {2}}, {20, 500, 20}},
        {"first too wide child keeps its line", {{500, 10}, {20, 10}}, 100, {{0}, {1}}, {500, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Row> rows = computeRows(c.sizes, c.maxWidth, 8);
        EXPECT_EQ(lines(rows), c.lines);
        ASSERT_EQ(rows.size(), c.widths.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_DOUBLE_EQ(rows[i].width, c.widths[i]);
    }
}

TEST(FlowPacking, ALineIsAsHighAsItsTallestChild)
{
    const std::vector<Row> rows = computeRows({{40, 20}, {40, 32}}, 200, 8);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].height, 32);
    const std::vector<QPointF> origins = placeSubviews({{40, 20}, {40, 32}}, QRectF(0, 0, 200, 32), 8, 8);
    EXPECT_EQ(origins[0], QPointF(0, 0));
    EXPECT_EQ(origins[1], QPointF(48, 0));
}

TEST(FlowPacking, SizeClaimsTheProposedWidthAndStacksTheLines)
{
    struct Case
    {
        const char* name;
        std::vector<QSizeF> sizes;
        std::optional<qreal> proposal;
        QSizeF size;
    };
    const std::vector<Case> cases = {
        {"no children, open", {}, std::nullopt, {0, 0}},
        {"no children, proposed", {}, 300, {300, 0}},
        {"open: the one line's width", {{100, 32}, {100, 32}}, std::nullopt, {208, 32}},
        {"infinite proposal is open", {{100, 32}, {100, 32}}, infinity, {208, 32}},
        {"three lines of 32 with 8 between", {{100, 32}, {100, 32}, {100, 32}}, 150, {150, 112}},
        {"narrow lines still claim the width", {{10, 10}}, 400, {400, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sizeThatFits(c.sizes, c.proposal, 8, 8), c.size);
    }
}

TEST(FlowPacking, PlacementFollowsTheBoundsNotAnEarlierProposal)
{
    const std::vector<QSizeF> sizes = {{60, 20}, {60, 30}, {60, 20}};
    const std::vector<QPointF> wide = placeSubviews(sizes, QRectF(10, 5, 200, 100), 4, 6);
    EXPECT_EQ(wide, (std::vector<QPointF>{{10, 5}, {74, 5}, {138, 5}}));
    const std::vector<QPointF> narrow = placeSubviews(sizes, QRectF(10, 5, 130, 100), 4, 6);
    EXPECT_EQ(narrow, (std::vector<QPointF>{{10, 5}, {74, 5}, {10, 41}}));
}

} // namespace
