#include "AppUI/Controls/wobbly_blob.h"

#include "Foundation/testing/run.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace AppUI;
using namespace std::chrono_literals;

namespace {

TEST(BlobPowerScaleTest, EasingsFromPowerAndRatio)
{
    for (PowerEasing easing :
         {PowerEasing::linear, PowerEasing::easeIn, PowerEasing::easeOut, PowerEasing::easeInOut}) {
        EXPECT_EQ(blobPowerScale(0, 0.25, easing), 1);
        EXPECT_EQ(blobPowerScale(1, 0, easing), 1);
        EXPECT_EQ(applyEasing(easing, 0), 0);
        EXPECT_EQ(applyEasing(easing, 1), 1);
    }
    EXPECT_DOUBLE_EQ(blobPowerScale(1, 0.25, PowerEasing::linear), 1.25);
    EXPECT_DOUBLE_EQ(blobPowerScale(1, 0.25, PowerEasing::easeIn), 1.0625);
    EXPECT_DOUBLE_EQ(blobPowerScale(1, 0.25, PowerEasing::easeOut), 1.4375);
    EXPECT_DOUBLE_EQ(blobPowerScale(1, 0.25, PowerEasing::easeInOut), 1.125);
    EXPECT_DOUBLE_EQ(applyEasing(PowerEasing::easeOut, 1.5), 0.75);
    EXPECT_DOUBLE_EQ(applyEasing(PowerEasing::easeInOut, 0.5), 0.5);
    // Levels that are not numbers leave the blob its size.
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (double power : {double(NAN), inf, -inf})
        EXPECT_EQ(blobPowerScale(power, 0.25, PowerEasing::easeInOut), 1) << power;
    EXPECT_EQ(blobPowerScale(1e200, 1e200, PowerEasing::easeIn), 1);
}

TEST(BlobPowerScaleTest, ReadsTheChosenPowerOfItsMeter)
{
    AudioMeter meter;
    meter.setAveragePower(0.8);
    meter.setPeakPower(0.2);
    BlobScale scale;
    QSignalSpy changed(&scale, &BlobScale::scaleChanged);
    scale.setMeter(&meter);
    scale.setRatio(1);
    scale.setPowerTypeName(QStringLiteral("peak"));
    EXPECT_DOUBLE_EQ(scale.scale(), 1.2);
    scale.setPowerTypeName(QStringLiteral("average"));
    EXPECT_DOUBLE_EQ(scale.scale(), 1.8);
    scale.setPowerEasingName(QStringLiteral("bounce")); // unknown: kept
    EXPECT_EQ(scale.powerEasingName(), QStringLiteral("linear"));
    const int before = changed.count();
    meter.setAveragePower(0.5);
    EXPECT_EQ(changed.count(), before + 1);
    EXPECT_DOUBLE_EQ(scale.scale(), 1.5);
}

TEST(WobblyPathTest, PlainCircleStartsBelowTheCentre)
{
    const WobblyPath path = wobblyPath(AnimatableVector(10), 100, 60);
    EXPECT_EQ(path.start, QPointF(50, 60));
    ASSERT_EQ(path.segments.size(), 10);
    EXPECT_TRUE(path.segments.back().end == path.start); // fuzzy
    for (const CubicSegment& segment : path.segments)
        EXPECT_NEAR(point::length(segment.end - QPointF(50, 30)), 30, 1e-9);
    // The handle is perpendicular to the radius, pointing towards increasing angle.
    const QPointF handle = path.segments[0].control1 - path.start;
    EXPECT_NEAR(point::dot(handle, path.start - QPointF(50, 30)), 0, 1e-9);
    EXPECT_NEAR(point::length(handle), 30 * wobblyTangentCoefficient(10), 1e-9);
    EXPECT_GT(handle.x(), 0);
    EXPECT_NEAR(wobblyTangentCoefficient(10), 0.2111793, 1e-7);
    EXPECT_TRUE(toSvgPath(path).startsWith(QStringLiteral("M 50.000 60.000 C ")));
    EXPECT_TRUE(toSvgPath(path).endsWith(QStringLiteral(" Z")));
    EXPECT_TRUE(toSvgPath(wobblyPath(AnimatableVector(), 10, 10)).isEmpty());
}

TEST(WobblyPathTest, OffsetMovesOnlyItsPointAlongTheRadius)
{
    AnimatableVector offsets(10);
    offsets[0] = 5;
    const WobblyPath path = wobblyPath(offsets, 100, 100);
    EXPECT_EQ(path.start, QPointF(50, 105));
    for (qsizetype i = 0; i + 1 < path.segments.size(); ++i)
        EXPECT_NEAR(point::length(path.segments[i].end - QPointF(50, 50)), 50, 1e-9) << i;
    EXPECT_NEAR(point::length(path.segments.back().end - QPointF(50, 50)), 55, 1e-9);
}

class WobblyCircleTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override { fdn::testing::runUntilIdle(clock); }
};

TEST_F(WobblyCircleTest, NewOffsetsEveryFifthOfTheDurationWhileActiveAndShown)
{
    WobblyCircleModel model(clock);
    model.setSeed(42);
    model.setWobbleRange(13);
    QSignalSpy retargeted(&model, &WobblyCircleModel::retargeted);
    model.setActive(true);
    EXPECT_EQ(retargeted.count(), 0); // not shown yet
    model.setShown(true);
    fdn::testing::runUntilIdle(clock);
    // Stop resets to zeros, then the first offsets arrive at once.
    EXPECT_EQ(retargeted.count(), 2);
    EXPECT_EQ(model.moveDuration(), 1);
    const AnimatableVector first = model.target();
    EXPECT_EQ(first.size(), 10u);
    for (double value : first.values())
        EXPECT_LE(std::abs(value), 13);

    int nonZero = 0;
    for (int change = 0; change < 50; ++change) {
        clock.advance(199ms);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(retargeted.count(), 2 + change);
        clock.advance(1ms);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(retargeted.count(), 3 + change);
        for (double value : model.target().values())
            nonZero += value != 0;
    }
    EXPECT_NEAR(nonZero, 250, 50);

    // A retarget starts from what is drawn now.
    model.setProgress(0.5);
    const AnimatableVector halfway = model.current();
    clock.advance(200ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model.current(), halfway);
    EXPECT_EQ(model.progress(), 0);

    // Inactive: eases back to a plain circle over half a second, no timer.
    model.setActive(false);
    EXPECT_FALSE(model.isTimerRunning());
    EXPECT_EQ(model.target(), AnimatableVector(10));
    EXPECT_EQ(model.moveDuration(), 0.5);
    const int count = retargeted.count();
    clock.advance(5s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(retargeted.count(), count);
}

TEST_F(WobblyCircleTest, SameSeedSameWobbleAndHidingStops)
{
    auto run = [this](quint32 seed) {
        WobblyCircleModel model(clock);
        model.setSeed(seed);
        model.setWobbleRange(10);
        model.setActive(true);
        model.setShown(true);
        clock.advance(200ms);
        fdn::testing::runUntilIdle(clock);
        const AnimatableVector target = model.target();
        model.setShown(false);
        EXPECT_FALSE(model.isTimerRunning());
        EXPECT_EQ(model.target(), AnimatableVector(10));
        return target;
    };
    EXPECT_EQ(run(3), run(3));
    EXPECT_NE(run(3), run(4));
}

TEST_F(WobblyCircleTest, NegativeRangeStaysAPlainCircle)
{
    WobblyCircleModel model(clock);
    model.setWobbleRange(-4);
    EXPECT_EQ(model.wobbleRange(), 0);
    model.setWobbleRange(NAN);
    EXPECT_EQ(model.wobbleRange(), 0);
    model.setActive(true);
    model.setShown(true);
    clock.advance(1s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model.target().magnitudeSquared(), 0);
    EXPECT_TRUE(model.isTimerRunning());
}

} // namespace
