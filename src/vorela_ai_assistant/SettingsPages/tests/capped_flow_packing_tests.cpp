// Packing of the capped flow: line breaking, the cap with its pinned group and overflow
// indicator, alignment and the reported size.
#include "SettingsPages/capped_flow_layout.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vorela::settings_pages;
using namespace vorela::settings_pages::CappedFlowPacking;

namespace {

constexpr qreal infinity = std::numeric_limits<qreal>::infinity();

std::vector<QSizeF> equal(int count, qreal width = 40, qreal height = 24)
{
    return std::vector<QSizeF>(count, QSizeF(width, height));
}

std::vector<int> visibleIndices(const Result& result)
{
    std::vector<int> indices;
    for (const Placement& p : result.placements) {
        if (p.isVisible)
            indices.push_back(p.index);
    }
    return indices;
}

Parameters chips(int maxLines = 2)
{
    return {8, 8, Alignment::leadingWhenWrapped, maxLines, 2, true};
}

TEST(CappedFlowPackingTest, NoChildrenGiveNothing)
{
    const Result result = pack(chips(), {}, 300);
    EXPECT_TRUE(result.placements.empty());
    EXPECT_EQ(result.overflowCount, 0);
    EXPECT_EQ(result.size, QSizeF(0, 0));
}

TEST(CappedFlowPackingTest, LineBreakingKeepsExactFitsAndTheGroupTogether)
{
    struct Case
    {
        std::vector<QSizeF> sizes;
        int pinnedStart;
        qreal width;
        std::vector<Line> expected;
    };
    const Case cases[] = {
        // 40 + 8 + 40 = 88 fills exactly; a fraction more breaks.
        {equal(2), 2, 88, {{0, 2, 88, 24}}},
        {equal(2), 2, 87.9, {{0, 1, 40, 24}, {1, 2, 40, 24}}},
        // a child wider than the width gets a line of its own
        {{QSizeF(10, 24), QSizeF(200, 24), QSizeF(10, 24)}, 3, 100, {{0, 1, 10, 24}, {1, 2, 200, 24}, {2, 3, 10, 24}}},
        // the pinned group (2 × 40 + 8) fits the width but not the rest of the line: it moves as one
        {equal(4), 2, 140, {{0, 2, 88, 24}, {2, 4, 88, 24}}},
        // a group wider than the width breaks like regular children
        {equal(3), 1, 60, {{0, 1, 40, 24}, {1, 2, 40, 24}, {2, 3, 40, 24}}},
        {equal(5), 5, infinity, {{0, 5, 232, 24}}},
        // the tallest child sets the line's height
        {{QSizeF(10, 10), QSizeF(10, 30)}, 2, 100, {{0, 2, 28, 30}}},
    };
    for (const Case& c : cases) {
        std::vector<int> order(c.sizes.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int>(i);
        EXPECT_EQ(lines(order, c.sizes, c.pinnedStart, c.width, 8), c.expected) << c.width;
    }
    EXPECT_TRUE(lines({}, {}, 0, 100, 8).empty());
}

TEST(CappedFlowPackingTest, TwelveChipsOverTheCapLoseTheirLastOnesToTheIndicator)
{
    // 14 children of 40: 12 chips, the badge, the add button; 300 wide holds 6 per line.
    const Result result = pack(chips(), equal(14), 300);
    EXPECT_EQ(result.overflowCount, 2);
    EXPECT_EQ(visibleIndices(result), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13}));
    ASSERT_EQ(result.placements.size(), 14u);
    // wrapped, so left-aligned; the badge follows the last chip kept on the second line
    EXPECT_EQ(result.placements[0].origin, QPointF(0, 0));
    EXPECT_EQ(result.placements[10].index, 12);
    EXPECT_EQ(result.placements[10].origin, QPointF(4 * 48, 32));
    EXPECT_EQ(result.placements[12], (Placement{10, QPointF(0, 0), QSizeF(40, 24), false}));
    EXPECT_EQ(result.placements[13], (Placement{11, QPointF(0, 0), QSizeF(40, 24), false}));
    EXPECT_EQ(result.size, QSizeF(280, 56));
}

TEST(CappedFlowPackingTest, ChipsThatFitOnOneLineStandRightAligned)
{
    const Result result = pack(chips(), equal(4), 300);
    EXPECT_EQ(result.overflowCount, 0);
    EXPECT_EQ(visibleIndices(result), (std::vector<int>{0, 1, 3})); // the badge is left out
    EXPECT_EQ(result.placements[0].origin.x(), 300 - (3 * 40 + 2 * 8));
}

TEST(CappedFlowPackingTest, WithoutACapNothingIsHiddenAndTheIndicatorStaysOut)
{
    for (const int maxLines : {0, -3}) {
        const Result result = pack(chips(maxLines), equal(14), 300);
        EXPECT_EQ(result.overflowCount, 0);
        const auto shown = visibleIndices(result);
        EXPECT_EQ(shown.size(), 13u);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), 12), 0);
        EXPECT_FALSE(result.placements.back().isVisible);
        EXPECT_EQ(result.placements.back().index, 12);
        EXPECT_EQ(result.size.height(), 3 * 24 + 2 * 8);
    }
}

TEST(CappedFlowPackingTest, WhenEvenOneChipDoesNotFitOnlyThePinnedArePlaced)
{
    Parameters oneLine = chips(1);
    const std::vector<QSizeF> sizes{QSizeF(300, 24), QSizeF(300, 24), QSizeF(40, 24), QSizeF(40, 24)};
    const Result result = pack(oneLine, sizes, 200);
    EXPECT_EQ(result.overflowCount, 2);
    EXPECT_EQ(visibleIndices(result), (std::vector<int>{2, 3}));
}

TEST(CappedFlowPackingTest, AlignmentAndReportedSize)
{
    struct Case
    {
        Alignment alignment;
        qreal width;
        int children;
        qreal firstX;
    };
    const Case cases[] = {
        {Alignment::leadingWhenWrapped, 300, 3, 300 - 136}, // one line: right-aligned
        {Alignment::leadingWhenWrapped, 100, 3, 0}, // wrapped: left-aligned
        {Alignment::trailing, infinity, 3, 0}, // unspecified width: from 0
        {Alignment::trailing, 300, 3, 164},
        {Alignment::leading, 300, 3, 0},
    };
    for (const Case& c : cases) {
        const Result result = pack({8, 8, c.alignment, 0, 0, false}, equal(c.children), c.width);
        EXPECT_EQ(result.placements.front().origin.x(), c.firstX) << static_cast<int>(c.alignment) << " " << c.width;
    }
    // a child wider than the width: at 0 even trailing, and the width reported is the width given
    const Result wide = pack({8, 8, Alignment::trailing, 0, 0, false}, {QSizeF(500, 20)}, 300);
    EXPECT_EQ(wide.placements.front().origin, QPointF(0, 0));
    EXPECT_EQ(wide.size, QSizeF(300, 20));
}

TEST(CappedFlowPackingTest, TwoHundredChipsAndVeryLongNamesPackWithoutAHang)
{
    std::vector<QSizeF> sizes = equal(202, 60);
    sizes[3] = QSizeF(5000, 24);
    const Result result = pack(chips(), sizes, 400);
    EXPECT_GT(result.overflowCount, 190);
    EXPECT_EQ(result.placements.size(), 202u);
    const Result expanded = pack(chips(0), sizes, 400);
    EXPECT_EQ(expanded.overflowCount, 0);
}

} // namespace
