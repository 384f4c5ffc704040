#include "AppUI/pointer_hover.h"

#include <gtest/gtest.h>

#include <limits>

namespace AppUI {
namespace {

TEST(ScaledFontTest, RoundsHalvesAwayFromZero)
{
    struct Case
    {
        qreal size;
        qreal scale;
        int pixels;
    };
    constexpr qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    constexpr qreal inf = std::numeric_limits<qreal>::infinity();
    for (const Case& c : {Case{12, 1, 12}, Case{12, 0.5, 6}, Case{14, 1.25, 18}, Case{13, 1.15, 15}, Case{14, 1.0, 14},
                          Case{10, 1.05, 11}, // 10.5 rounds up
                          Case{14, nan, 14}, Case{14, inf, 14}, Case{14, -2, 14}, Case{14, 0, 14}, Case{nan, 2, 2},
                          Case{14, 1e300, 4096}}) {
        EXPECT_EQ(scaledFontPixelSize(c.size, c.scale), c.pixels) << c.size << " x " << c.scale;
    }
}

TEST(HoverTest, ADisabledControlShowsNoTint)
{
    EXPECT_EQ(HoverLift::tintOpacity(true, true), 0.05);
    EXPECT_EQ(HoverLift::tintOpacity(true, false), 0.0);
    EXPECT_EQ(HoverLift::tintOpacity(false, true), 0.0);
    EXPECT_EQ(PointerPlainButton::plateOpacity(true), 0.06);
}

TEST(FirstClickHostTest, FlagsKeepTheWindowFromTakingFocus)
{
    const Qt::WindowFlags flags = firstClickHostFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
}

} // namespace
} // namespace AppUI
