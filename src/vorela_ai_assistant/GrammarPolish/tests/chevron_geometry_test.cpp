#include "GrammarPolish/grammar_polish_chevron_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorela::grammarpolish {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ChevronGeometry, TheMorphBetweenRailAndPill)
{
    struct Case
    {
        double progress;
        bool reduced;
        bool hovered;
        // rail opacity, width, offset, height; pill opacity, width, height; chevron opacity, scale;
        // glyph offset, scale.
        double expected[11];
    };
    const Case cases[] = {
        {0, false, false, {1, 4, 0, 40, 0, 4, 40, 0, 0.74, 5, 1}},
        {0.5, false, false, {0.5, 11, 0, 29, 0.395, 11, 29, 0, 0.74, 2.5, 1}},
        {0.76, false, false, {0.24, 14.64, 0, 23.28, 0.683392, 14.64, 23.28, 0.5, 0.87, 1.2, 1}},
        {1, false, false, {0, 18, 0, 18, 1, 18, 18, 1, 1, 0, 0.96}},
        {1, false, true, {0, 18, 0, 18, 1, 18, 18, 1, 1, 0, 1}},
        {1.4, false, false, {0, 18, 0, 18, 1, 18, 18, 1, 1, 0, 0.96}},
        {-3, false, false, {1, 4, 0, 40, 0, 4, 40, 0, 0.74, 5, 1}},
        {nan, false, false, {1, 4, 0, 40, 0, 4, 40, 0, 0.74, 5, 1}},
        {0, true, false, {1, 4, 5, 40, 0, 18, 18, 0, 1, 0, 1}},
        {0.5, true, false, {1, 4, 5, 40, 0, 18, 18, 0, 1, 0, 1}},
        {0.76, true, false, {0.5, 4, 5, 40, 0.5, 18, 18, 0.5, 1, 0, 1}},
        {1, true, false, {0, 4, 5, 40, 1, 18, 18, 1, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.progress << (c.reduced ? " reduced" : "")
                                        << (c.hovered ? " hovered" : ""));
        const ChevronGeometry g = chevronGeometry(18, 40, c.progress, c.hovered, c.reduced);
        const double actual[11] = {g.railOpacity,  g.railWidth,   g.railOffset, g.railHeight,
                                   g.pillOpacity,  g.pillWidth,   g.pillHeight, g.chevronOpacity,
                                   g.chevronScale, g.glyphOffset, g.glyphScale};
        for (int i = 0; i < 11; ++i)
            EXPECT_NEAR(actual[i], c.expected[i], 1e-9) << "value " << i;
        EXPECT_DOUBLE_EQ(g.pillOffset, 0);
        EXPECT_DOUBLE_EQ(g.frameHeight, 40);
    }
}

TEST(ChevronGeometry, HeightsPickTheChevronSizeAndBadHeightsCountAs18)
{
    EXPECT_EQ(chevronGeometry(18, 18, 1, false, false).chevronPixelSize, 8);
    EXPECT_EQ(chevronGeometry(18.5, 18, 1, false, false).chevronPixelSize, 9);
    for (const double bad : {nan, -4.0, 0.0, std::numeric_limits<double>::infinity()}) {
        const ChevronGeometry g = chevronGeometry(bad, bad, 0.5, false, false);
        EXPECT_DOUBLE_EQ(g.railHeight, 18) << bad;
        EXPECT_DOUBLE_EQ(g.frameHeight, 18) << bad;
    }
}

} // namespace
} // namespace vorela::grammarpolish
