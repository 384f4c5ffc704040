// The microphone meter's smoothing: how silence, odd levels and a full level light the bars frame
// by frame, where the bars stand, and when further frames would change nothing.
#include "OnboardingFlow/Screens/volume_meter.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using OnboardingFlow::VolumeMeterSmoothing;

std::vector<int> frames(VolumeMeterSmoothing& smoothing, double level, int count)
{
    std::vector<int> lit;
    for (int frame = 0; frame < count; ++frame)
        lit.push_back(smoothing.advance(level));
    return lit;
}

TEST(VolumeMeterSmoothing, SilenceAndOddLevelsAimAtNoBarAndFullLevelsAtAll)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double level;
        double target;
    };
    const Case cases[] = {{0, 0},   {0.02, 0},   {-0.5, 0}, {nan, 0}, {-inf, 0}, {inf, 1}, {0.02 + 1.0 / 18, 1},
                          {0.5, 1}, {0.03, 0.18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(VolumeMeterSmoothing::target(c.level), c.target, 1e-12);
    }
}

TEST(VolumeMeterSmoothing, BarsRiseAndFallByAThirdOfTheWayEachFrame)
{
    VolumeMeterSmoothing smoothing;
    // From empty at full level: 5, 9, 11, ... and all fifteen by the eighth frame.
    EXPECT_EQ(frames(smoothing, 1.0, 8), (std::vector<int>{5, 9, 11, 12, 13, 14, 14, 15}));
    EXPECT_TRUE(smoothing.isSettled(1.0));
    EXPECT_FALSE(smoothing.isSettled(0.0));

    // From (nearly) all lit to silence: one bar still in the seventh frame, none in the eighth.
    VolumeMeterSmoothing falling;
    while (falling.smoothedLevel() < 1 - 1e-9)
        falling.advance(1.0);
    const std::vector<int> down = frames(falling, std::numeric_limits<double>::quiet_NaN(), 8);
    EXPECT_EQ(down[6], 1);
    EXPECT_EQ(down[7], 0);
    EXPECT_TRUE(falling.isSettled(0.0));

    falling.reset();
    EXPECT_EQ(falling.smoothedLevel(), 0);
    EXPECT_TRUE(falling.isSettled(0.01));
}

TEST(VolumeMeterSmoothing, TheBlockIsCentredAndOverflowsEvenlyWhenSmall)
{
    struct Case
    {
        QSizeF size;
        QRectF first;
        QRectF last;
    };
    const Case cases[] = {
        {{472, 94}, {32, 24, 16, 46}, {32 + 28 * 14, 24, 16, 46}},
        {{308, 26}, {-50, -10, 16, 46}, {-50 + 28 * 14, -10, 16, 46}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VolumeMeterSmoothing::barRect(c.size, 0), c.first);
        EXPECT_EQ(VolumeMeterSmoothing::barRect(c.size, 14), c.last);
    }
}

} // namespace
