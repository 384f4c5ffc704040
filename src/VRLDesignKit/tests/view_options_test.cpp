#include "VRLDesignKit/view_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace VRLDesignKit;

namespace {

TEST(Shadows, TwoBlackLayersEach)
{
    EXPECT_EQ(shadowLayers(Shadow::shadow2)[0], (ShadowLayer{0.05, 8, 0, 2}));
    EXPECT_EQ(shadowLayers(Shadow::shadow2)[1], (ShadowLayer{0.09, 6, 0, 4}));
    EXPECT_EQ(shadowLayers(Shadow::shadow4)[0], (ShadowLayer{0.10, 20, 0, 20}));
    EXPECT_EQ(shadowLayers(Shadow::shadow4)[1], (ShadowLayer{0.09, 40, 0, 80}));
    EXPECT_EQ(shadowLayers(Shadow::shadow1)[1], (ShadowLayer{0.09, 3.5, 0, 5}));
}

TEST(Skeleton, StoredCountsAreAtLeastOne)
{
    EXPECT_EQ(SkeletonLayout(0, 2, 14, 6).lines(), 1);
    EXPECT_EQ(SkeletonLayout(-3, 2, 14, 6).lines(), 1);
    EXPECT_EQ(SkeletonLayout(std::nullopt, 0, 14, 6).fallbackLines(), 1);
    EXPECT_EQ(SkeletonLayout(std::nullopt, 2, 14, 6).lines(), std::nullopt);
}

TEST(Skeleton, BarCountFromTheOfferedHeight)
{
    const SkeletonLayout fitting(std::nullopt, 2, 14, 6);
    struct Case
    {
        double height;
        int bars;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {{34, 2}, {10, 1}, {0, 2}, {-5, 2}, {nan, 2}, {54, 3}, {53.9, 2}, {1e12, 10000}};
    for (const Case& c : cases)
        EXPECT_EQ(fitting.barCount(c.height), c.bars) << c.height;
    EXPECT_EQ(SkeletonLayout(3, 2, 14, 6).barCount(1000), 3);
    EXPECT_EQ(SkeletonLayout(std::nullopt, 4, 0, 0).barCount(100), 4); // no bar size: fallback
    EXPECT_DOUBLE_EQ(fitting.idealHeight(), 2 * 14 + 6);
    EXPECT_DOUBLE_EQ(SkeletonLayout(std::nullopt, 1, 14, 6).idealHeight(), 14);
    EXPECT_DOUBLE_EQ(SkeletonLayout(3, 1, 14, 6).idealHeight(), 3 * 14 + 2 * 6);
}

TEST(Skeleton, WidthsAndOpacity)
{
    EXPECT_EQ(SkeletonLayout::widthRatio(0, 1), 0.75);
    EXPECT_EQ(SkeletonLayout::widthRatio(0, 2), 1.0);
    EXPECT_EQ(SkeletonLayout::widthRatio(1, 2), 0.6);
    EXPECT_EQ(SkeletonLayout::widthRatio(1, 3), 1.0);
    EXPECT_EQ(SkeletonLayout::widthRatio(2, 3), 0.6);
    EXPECT_EQ(SkeletonLayout::opacity(true, true), 0.8);
    EXPECT_EQ(SkeletonLayout::opacity(true, false), 0.8);
    EXPECT_EQ(SkeletonLayout::opacity(false, false), 0.6);
    EXPECT_EQ(SkeletonLayout::opacity(false, true), 1.0);
}

TEST(SheetOptions, DetentEqualityAndRadii)
{
    EXPECT_EQ(SmartSheetDetent::height(300), SmartSheetDetent::height(300));
    EXPECT_NE(SmartSheetDetent::height(300), SmartSheetDetent::fraction(300));
    EXPECT_NE(SmartSheetDetent::height(300), SmartSheetDetent::height(301));
    EXPECT_EQ(SmartSheetDetent::medium(), SmartSheetDetent::medium());
    EXPECT_NE(SmartSheetDetent::medium(), SmartSheetDetent::large());
    EXPECT_NE(SmartSheetDetent::large(), SmartSheetDetent::fitContent());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(SmartSheetDetent::fraction(nan), SmartSheetDetent::fraction(nan));
    EXPECT_EQ(SmartSheetPreferredCornerRadius::defaultRadius().nonFullScreen, 24);
    EXPECT_EQ(SmartSheetPreferredCornerRadius::moderate().nonFullScreen, 16);
    EXPECT_EQ(SmartSheetPreferredCornerRadius::moderate().fullScreen, 10);
}

TEST(SizePreference, TheFirstSizeWins)
{
    SizePreference preference;
    EXPECT_EQ(preference.value(), QSizeF(0, 0));
    preference.reduce(QSizeF(10, 20));
    preference.reduce(QSizeF(30, 40));
    EXPECT_EQ(preference.value(), QSizeF(10, 20));
}

TEST(Popover, FixedOverIdealOverContent)
{
    const QSizeF content(100, 50);
    EXPECT_EQ(popoverContentSize(std::nullopt, std::nullopt, content), content);
    EXPECT_EQ(popoverContentSize(OptionalSize{std::nullopt, 80}, std::nullopt, content), QSizeF(100, 80));
    EXPECT_EQ(popoverContentSize(std::nullopt, OptionalSize{200, std::nullopt}, content), QSizeF(200, 50));
    EXPECT_EQ(popoverContentSize(OptionalSize{150, std::nullopt}, OptionalSize{200, 70}, content), QSizeF(150, 70));
}

} // namespace
