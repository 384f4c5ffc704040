#include "AppUI/Controls/audio_meter.h"

#include "Foundation/testing/run.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace AppUI;

namespace {

TEST(AudioMeterTest, StoresWhatIsWrittenAndStopsAverageFirst)
{
    AudioMeter meter;
    EXPECT_EQ(meter.averagePower(), 0);
    EXPECT_EQ(meter.peakPower(), 0);
    const QmlAudioMeters meters;
    ASSERT_NE(meters.shared(), nullptr);
    EXPECT_EQ(meters.shared()->averagePower(), 0);
    EXPECT_EQ(meters.shared()->peakPower(), 0);
    EXPECT_EQ(meters.shared(), meters.shared());

    QSignalSpy average(&meter, &AudioMeter::averagePowerChanged);
    QSignalSpy peak(&meter, &AudioMeter::peakPowerChanged);
    meter.setAveragePower(0.37);
    EXPECT_EQ(meter.averagePower(), 0.37);
    EXPECT_EQ(average.count(), 1);
    EXPECT_EQ(peak.count(), 0);
    meter.setPeakPower(1.5); // not clamped
    EXPECT_EQ(meter.peakPower(), 1.5);

    QList<int> order;
    QObject::connect(&meter, &AudioMeter::averagePowerChanged, [&] { order.append(0); });
    QObject::connect(&meter, &AudioMeter::peakPowerChanged, [&] { order.append(1); });
    meter.stop();
    EXPECT_EQ(order, (QList<int>{0, 1}));
    EXPECT_EQ(meter.averagePower(), 0);
    EXPECT_EQ(meter.peakPower(), 0);
}

TEST(AudioMeterTest, RequestStopRunsLaterAndNotAfterTheMeterIsGone)
{
    auto meter = std::make_unique<AudioMeter>();
    meter->setAveragePower(0.5);
    meter->requestStop();
    EXPECT_EQ(meter->averagePower(), 0.5);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(meter->averagePower(), 0);

    meter->setPeakPower(0.5);
    meter->requestStop();
    meter.reset();
    fdn::testing::runUntilIdle(); // nothing to stop, no crash
}

TEST(AnimatableVectorTest, ArithmeticWorksOverTheShorterLength)
{
    const AnimatableVector three(std::vector<double>{1, 2, 3});
    const AnimatableVector five(std::vector<double>{10, 20, 30, 40, 50});
    EXPECT_EQ((three + five).values(), (std::vector<double>{11, 22, 33}));
    EXPECT_EQ((five - three).values(), (std::vector<double>{9, 18, 27}));
    AnimatableVector left = three;
    left += five;
    EXPECT_EQ(left.values(), (std::vector<double>{11, 22, 33}));
    AnimatableVector longer = five;
    longer -= three;
    EXPECT_EQ(longer.values(), (std::vector<double>{9, 18, 27, 40, 50}));

    EXPECT_EQ(AnimatableVector::zero().size(), 500u);
    const AnimatableVector ten(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(AnimatableVector::zero() + ten, ten);
    EXPECT_EQ(AnimatableVector(std::vector<double>{3, 4}).magnitudeSquared(), 25);
    EXPECT_EQ(AnimatableVector().magnitudeSquared(), 0);
    AnimatableVector scaled(std::vector<double>{1, -1});
    scaled.scale(2);
    EXPECT_EQ(scaled.values(), (std::vector<double>{2, -2}));
    EXPECT_EQ((scaled * 0.5).values(), (std::vector<double>{1, -1}));
    EXPECT_NE(AnimatableVector(std::vector<double>{1, 2}), AnimatableVector(std::vector<double>{1, 2, 0}));
    EXPECT_EQ(AnimatableVector(0).size(), 0u);
}

TEST(AnimatableVectorTest, RandomDrawsHalfTheComponentsWithinRange)
{
    std::mt19937 engine(7);
    EXPECT_EQ(AnimatableVector::random(0, 0.5, engine).size(), 0u);
    EXPECT_EQ(AnimatableVector::random(10, 0, engine), AnimatableVector(10));
    const AnimatableVector all = AnimatableVector::random(10, 1, engine);
    for (double value : all.values()) {
        EXPECT_NE(value, 0);
        EXPECT_GE(value, -1);
        EXPECT_LE(value, 1);
    }
    int nonZero = 0;
    for (int round = 0; round < 100; ++round) {
        const AnimatableVector drawn = AnimatableVector::random(10, 0.5, engine);
        for (double value : drawn.values())
            nonZero += value != 0;
    }
    EXPECT_NEAR(nonZero, 500, 60);
    // Probabilities outside [0, 1] or not numbers never reach undefined behaviour.
    for (double probability : {-1.0, 7.0, double(NAN), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(AnimatableVector::random(4, probability, engine).size(), 4u);
    EXPECT_EQ(randomThreshold(NAN), 0);
    EXPECT_EQ(randomThreshold(0.559), 55);
    EXPECT_EQ(randomThreshold(1e300), 100);
}

TEST(PointArithmeticTest, LengthNormalAndDot)
{
    const QPointF p(3, 4);
    EXPECT_EQ(point::length(p), 5);
    EXPECT_EQ(point::unitNormal(p), QPointF(-0.8, 0.6));
    EXPECT_EQ(point::dot(p, p), 25);
    EXPECT_EQ(point::magnitudeSquared(p), 25);
}

} // namespace
