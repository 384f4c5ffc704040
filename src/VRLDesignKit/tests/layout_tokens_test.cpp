#include "VRLDesignKit/layout_tokens.h"
#include "VRLDesignKit/qml_tokens.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VRLDesignKit;
using namespace std::chrono_literals;

namespace {

TEST(LayoutTokens, GradientNames)
{
    struct Case
    {
        const char16_t* name;
        std::optional<GradientName> expected;
    };
    const Case cases[] = {
        {u"skeleton", GradientName::skeleton},
        {u"banner_pink", GradientName::bannerPink},
        {u"bannerPink", GradientName::bannerPink},
        {u"banner-pink", GradientName::bannerPink},
        {u"bannerpink", GradientName::bannerPink},
        {u"banner-cyan", GradientName::bannerCyan},
        {u"ai", GradientName::ai},
        {u"BannerPink", std::nullopt},
        {u"banner pink", std::nullopt},
        {u"", std::nullopt},
        {u"AI", std::nullopt},
        {u"bannerPink ", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gradientFromRawName(c.name), c.expected) << QString::fromUtf16(c.name).toStdString();
}

TEST(LayoutTokens, GradientValues)
{
    const LinearGradientValue skeletonLight = linearGradient(GradientName::skeleton, AppearanceName::light);
    EXPECT_EQ(skeletonLight.colors, (QList<QColor>{QColor(0xF5, 0xF5, 0xFA), QColor(0xE9, 0xEA, 0xF0)}));
    EXPECT_EQ(skeletonLight.start, UnitPoint::leading);
    const LinearGradientValue skeletonDark = linearGradient(GradientName::skeleton, AppearanceName::dark);
    EXPECT_EQ(skeletonDark.colors, (QList<QColor>{QColor(0x11, 0x11, 0x12), QColor(0x1E, 0x1E, 0x1F)}));
    const LinearGradientValue blue = linearGradient(GradientName::bannerBlue, AppearanceName::dark);
    EXPECT_NEAR(blue.colors[1].blueF(), 0.84, 1e-3);
    EXPECT_EQ(blue.end, UnitPoint::trailing);
    const LinearGradientValue ai = linearGradient(GradientName::ai, AppearanceName::light);
    EXPECT_EQ(ai.start, UnitPoint::bottomTrailing);
    EXPECT_EQ(ai.end, UnitPoint::topLeading);
    EXPECT_EQ(ai.colors, aiGradientColors());
}

TEST(LayoutTokens, AlignmentNames)
{
    EXPECT_EQ(alignmentFromRawName(u"topLeading"), UnitPoint::topLeading);
    EXPECT_EQ(alignmentFromRawName(u"bottomTrailing"), UnitPoint::bottomTrailing);
    EXPECT_EQ(alignmentFromRawName(u"topleading"), std::nullopt);
    EXPECT_EQ(alignmentFromRawName(u""), std::nullopt);
}

TEST(LayoutTokens, TurnedAxis)
{
    const QPointF unturned = turnedPoint(UnitPoint::leading, 0, 1);
    EXPECT_NEAR(unturned.x(), 0, 1e-12);
    EXPECT_NEAR(unturned.y(), 0.5, 1e-12);
    const QPointF quarter = turnedPoint(UnitPoint::leading, 90, 1);
    EXPECT_NEAR(quarter.x(), 0.5, 1e-12);
    EXPECT_NEAR(quarter.y(), 0, 1e-12);
    const QPointF wide = turnedPoint(UnitPoint::leading, 90, 2);
    EXPECT_NEAR(wide.y() - 0.5, 2 * (quarter.y() - 0.5), 1e-12);
    const QPointF wideX = turnedPoint(UnitPoint::top, 30, 2);
    EXPECT_NEAR(wideX.x(), turnedPoint(UnitPoint::top, 30, 1).x(), 1e-12);
}

TEST(LayoutTokens, RotationStepsByIeeeRemainder)
{
    double rotation = 0;
    std::vector<double> seen;
    for (int i = 0; i < 5; ++i) {
        rotation = nextRotation(rotation, 90);
        seen.push_back(rotation);
    }
    EXPECT_EQ(seen, (std::vector<double>{90, 180, -90, 0, 90}));
}

class SpinningGradientTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override { fdn::testing::runUntilIdle(); }
};

TEST_F(SpinningGradientTest, StepsAtOnceThenEveryQuarterOfTheDuration)
{
    auto model = std::make_unique<SpinningGradientModel>(clock);
    model->setShown(true);
    EXPECT_EQ(model->rotation(), 0);
    model->setSpinning(true);
    fdn::testing::runUntilIdle(); // the timer's sleep starts
    EXPECT_EQ(model->rotation(), 90);
    EXPECT_DOUBLE_EQ(model->stepDuration(), 1.0);
    clock.advance(999ms);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(model->rotation(), 90);
    clock.advance(1ms);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(model->rotation(), 180);
    clock.advance(1s);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(model->rotation(), -90);

    model->setSpinning(false); // stays where it was
    clock.advance(5s);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(model->rotation(), -90);
    EXPECT_FALSE(model->isTimerRunning());
    model->setSpinning(true); // continues from there
    EXPECT_EQ(model->rotation(), 0);

    model->setDuration(8); // restarts: a step at once, then every two seconds
    fdn::testing::runUntilIdle();
    EXPECT_EQ(model->rotation(), 90);
    clock.advance(1s);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(model->rotation(), 90);
    clock.advance(1s);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(model->rotation(), 180);

    model->setShown(false); // hidden: no timer
    EXPECT_FALSE(model->isTimerRunning());
    clock.advance(10s);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(model->rotation(), 180);
    model->setShown(true);
    EXPECT_EQ(model->rotation(), -90);
    model.reset(); // no callback after the view is gone
    clock.advance(10s);
    fdn::testing::runUntilIdle();
}

TEST_F(SpinningGradientTest, BrokenSizesAndDurationsAreIgnored)
{
    SpinningGradientModel model(clock);
    model.setAspectRatio(200.0 / 100.0);
    EXPECT_EQ(model.aspectRatio(), 2);
    model.setAspectRatio(100.0 / 0.0);
    model.setAspectRatio(std::nan(""));
    model.setAspectRatio(0);
    EXPECT_EQ(model.aspectRatio(), 2);
    model.setDuration(0);
    model.setDuration(-1);
    model.setDuration(std::numeric_limits<double>::infinity());
    EXPECT_EQ(model.duration(), 4);
    model.setShown(true);
    model.setSpinning(false);
    EXPECT_FALSE(model.isTimerRunning());
    EXPECT_EQ(model.rotation(), 0);
}

} // namespace
