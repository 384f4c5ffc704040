#include "VRLDesignKit/spring_easing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace VRLDesignKit {
namespace {

TEST(DampedSpring, CardSpringSettlesWithinItsDurationAndOvershootsByItsDamping)
{
    const double settle = cardSpring.settlingSeconds();
    EXPECT_NEAR(settle, 0.365, 0.001);
    EXPECT_EQ(cardSpringDurationMs(), 365);
    double peak = 0;
    for (int i = 0; i <= 1000; ++i)
        peak = std::max(peak, cardSpring.position(settle * i / 1000.0));
    // exp(-pi zeta / sqrt(1 - zeta^2)) for zeta 0.86.
    EXPECT_NEAR(peak - 1, 0.005, 0.001);
    for (double t = settle; t < 3 * settle; t += 0.01)
        EXPECT_NEAR(cardSpring.position(t), 1, 0.001) << t;
}

TEST(DampedSpring, EasedProgressStartsAtRestAndEndsOnTheTarget)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double progress;
        double expected;
        double tolerance;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{-1, 0, 0}, Case{nan, 0, 0}, Case{1, 1, 0}, Case{7, 1, 0},
                          Case{0.5, 0.985, 0.003}, Case{0.01, 0.002, 0.002}}) {
        EXPECT_NEAR(cardSpring.eased(c.progress), c.expected, c.tolerance) << c.progress;
    }
    const QEasingCurve curve = cardSpringEasing();
    for (double p : {0.0, 0.1, 0.3, 0.7, 1.0})
        EXPECT_DOUBLE_EQ(curve.valueForProgress(p), cardSpring.eased(p)) << p;
}

// The guide's springs: each curve is its spring over its own settling time, overshooting a little.
TEST(DampedSpring, TheGuidesSpringsEaseOverTheirOwnSettlingTime)
{
    const struct
    {
        QEasingCurve curve;
        const DampedSpring& spring;
        int durationMs;
    } cases[] = {{springEasing<guideSpring>(), guideSpring, 1413},
                 {springEasing<guideRevealSpring>(), guideRevealSpring, 848}};
    for (const auto& c : cases) {
        EXPECT_EQ(springDurationMs(c.spring), c.durationMs);
        double peak = 0;
        for (int i = 0; i <= 100; ++i) {
            const double p = i / 100.0;
            EXPECT_DOUBLE_EQ(c.curve.valueForProgress(p), c.spring.eased(p)) << p;
            peak = std::max(peak, c.curve.valueForProgress(p));
        }
        EXPECT_EQ(c.curve.valueForProgress(1), 1);
        EXPECT_GT(peak, 1.0);
        EXPECT_LT(peak, 1.02);
    }
}

TEST(DampedSpring, ParametersOutsideAnUnderDampedSpringAreClamped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const DampedSpring spring : {DampedSpring{nan, 0.86}, DampedSpring{-1, 0.86}, DampedSpring{0.26, nan}}) {
        EXPECT_DOUBLE_EQ(spring.settlingSeconds(), cardSpring.settlingSeconds());
        EXPECT_TRUE(std::isfinite(spring.eased(0.4)));
    }
    EXPECT_TRUE(std::isfinite(DampedSpring{0.26, 1.5}.eased(0.4)));
    EXPECT_TRUE(std::isfinite(DampedSpring{0.26, 0}.eased(0.4)));
}

} // namespace
} // namespace VRLDesignKit
