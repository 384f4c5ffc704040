#include "DictationFlow/wave_indicator_animation.h"

#include "DictationFlow/tests/main_thread_clock_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace DictationFlow {
namespace {

using namespace std::chrono_literals;
using Mode = WaveIndicatorMode;
constexpr QSizeF canvas{48, 20};
constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

class WaveAnimationTest : public testing::MainThreadClockTest
{
protected:
    std::unique_ptr<WaveAnimationState> make(Mode mode)
    {
        return std::make_unique<WaveAnimationState>(mode, clock, [this](bool paused) { pauses.push_back(paused); });
    }
    WaveAnimationState::Frame frames(WaveAnimationState& wave, int count)
    {
        WaveAnimationState::Frame last;
        for (int i = 0; i < count; ++i)
            last = wave.drawFrame(canvas, clock.continuousNow());
        return last;
    }
    std::vector<bool> pauses;
};

TEST(WaveIndicatorTarget, LevelsBecomeAShareOfTheScale)
{
    const std::pair<double, double> rows[] = {
        {-1, 0}, {0, 0}, {0.002, 0.05}, {0.02, 0.5}, {0.04, 1}, {0.5, 1}, {inf, 1}, {-inf, 0}, {nan, 0},
    };
    for (const auto& [level, share] : rows)
        EXPECT_DOUBLE_EQ(WaveAnimationState::target(level), share) << level;
}

TEST_F(WaveAnimationTest, OneFrameClosesFortyPercentOfTheDistance)
{
    auto wave = make(Mode::recording(0.04));
    wave->appear();
    // t = 0: bar i's wobble is 0.6 + 0.2 (sin(1.3 i) + 1).
    const auto frame = wave->drawFrame(canvas, clock.continuousNow());
    EXPECT_DOUBLE_EQ(wave->smoothedLevel(), 0.4);
    const double weights[] = {0.5, 0.7, 0.85, 1.0, 1.0, 1.0, 0.85, 0.7, 0.5};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const double goal = (0.6 + 0.2 * (std::sin(1.3 * i) + 1)) * weights[i] * 0.4 * 13.5 + 2.5;
        const double height = 2.5 + (goal - 2.5) * 0.4;
        EXPECT_NEAR(wave->barHeights()[i], height, 1e-12);
        EXPECT_NEAR(frame[i].rect.height(), height, 1e-12);
        EXPECT_DOUBLE_EQ(frame[i].rect.x(), 2.75 + 5 * i);
        EXPECT_DOUBLE_EQ(frame[i].rect.width(), 2.5);
        EXPECT_NEAR(frame[i].rect.center().y(), 10, 1e-12);
        EXPECT_TRUE(frame[i].bright);
    }
}

TEST_F(WaveAnimationTest, AFullLevelRaisesTheMiddleBarToSixteenAtTheWobblesPeak)
{
    auto wave = make(Mode::recording(0.5));
    wave->appear();
    // Bar 4 peaks where 5.2 + 4.7 t = 5 pi / 2.
    const double peak = (2.5 * std::numbers::pi - 5.2) / 4.7;
    clock.advance(std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double>(peak)));
    frames(*wave, 200);
    EXPECT_NEAR(wave->smoothedLevel(), 1, 1e-9);
    EXPECT_NEAR(wave->barHeights()[4], 16, 1e-6);
    const double outerWobble = 0.6 + 0.2 * (std::sin(1.5 * peak) + 1);
    EXPECT_NEAR(wave->barHeights()[0], 2.5 + outerWobble * 0.5 * 13.5, 1e-6);
    EXPECT_FALSE(wave->isPaused());
}

TEST_F(WaveAnimationTest, SmoothedLevelsUpToTheThresholdDrawDimFlatBars)
{
    // Level 0.0029 is 7.25 % of the scale: the first frame smooths to 0.029, the second to 0.0464.
    auto wave = make(Mode::recording(0.0029));
    wave->appear();
    auto frame = wave->drawFrame(canvas, clock.continuousNow());
    EXPECT_NEAR(wave->smoothedLevel(), 0.029, 1e-15);
    for (const auto& bar : frame) {
        EXPECT_FALSE(bar.bright);
        EXPECT_DOUBLE_EQ(bar.rect.height(), 2.5);
    }
    frame = wave->drawFrame(canvas, clock.continuousNow());
    EXPECT_TRUE(frame[4].bright);
    EXPECT_GT(frame[4].rect.height(), 2.5);
}

TEST_F(WaveAnimationTest, SilencePausesAfterFourTenthsAndResetsTheBars)
{
    struct Row
    {
        double level;
        bool pauses;
    };
    const Row rows[] = {{0, true},  {0.001, true},   {0.002, true}, {nan, true},
                        {-3, true}, {0.0021, false}, {0.04, false}, {inf, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        pauses.clear();
        auto wave = make(Mode::recording(0.04));
        wave->appear();
        frames(*wave, 20);
        wave->setMode(Mode::recording(row.level));
        frames(*wave, 3);
        for (const double height : wave->barHeights())
            EXPECT_FALSE(std::isnan(height));
        advance(399ms);
        EXPECT_FALSE(wave->isPaused());
        advance(1ms);
        EXPECT_EQ(wave->isPaused(), row.pauses);
        if (row.pauses) {
            EXPECT_EQ(pauses, std::vector<bool>{true});
            EXPECT_EQ(wave->smoothedLevel(), 0);
            for (const double height : wave->barHeights())
                EXPECT_EQ(height, 2.5);
        }
    }
}

TEST_F(WaveAnimationTest, QuietLevelsDoNotRestartTheSpellAndALoudOneResumes)
{
    auto wave = make(Mode::recording(0));
    wave->appear();
    advance(300ms);
    wave->setMode(Mode::recording(0.001));
    advance(100ms);
    EXPECT_TRUE(wave->isPaused()) << "0.4 s after the first quiet level";
    wave->setMode(Mode::recording(0.0015));
    EXPECT_TRUE(wave->isPaused());
    wave->setMode(Mode::recording(0.01));
    EXPECT_FALSE(wave->isPaused());
    EXPECT_EQ(pauses, (std::vector<bool>{true, false}));

    // A loud level in between starts the spell anew.
    wave->setMode(Mode::recording(0));
    advance(300ms);
    wave->setMode(Mode::recording(0.2));
    wave->setMode(Mode::recording(0));
    advance(300ms);
    EXPECT_FALSE(wave->isPaused());
    advance(100ms);
    EXPECT_TRUE(wave->isPaused());
}

TEST_F(WaveAnimationTest, ConnectingScansADotBackAndForth)
{
    auto wave = make(Mode::recording(0.04));
    wave->appear();
    frames(*wave, 30);
    const double smoothed = wave->smoothedLevel();
    wave->setMode(Mode::connecting());
    auto frame = wave->drawFrame(canvas, clock.continuousNow());
    for (const auto& bar : frame) {
        EXPECT_FALSE(bar.bright);
        EXPECT_EQ(bar.rect.size(), QSizeF(2.5, 2.5));
        EXPECT_DOUBLE_EQ(bar.rect.y(), 8.75);
    }
    EXPECT_EQ(wave->highlightIndex(), -1);
    EXPECT_EQ(wave->smoothedLevel(), smoothed) << "dots neither read nor change the level";
    for (const double height : wave->barHeights())
        EXPECT_EQ(height, 2.5);

    advance(99ms);
    EXPECT_EQ(wave->highlightIndex(), -1);
    advance(1ms);
    EXPECT_EQ(wave->highlightIndex(), 0);
    std::vector<int> visited;
    for (int step = 0; step < 10; ++step) {
        advance(70ms);
        visited.push_back(wave->highlightIndex());
    }
    // Index 8 is reached 0.66 s after the switch.
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 7, 6}));
    frame = wave->drawFrame(canvas, clock.continuousNow());
    EXPECT_TRUE(frame[6].bright);
    EXPECT_FALSE(frame[7].bright);
    advance(6 * 70ms);
    EXPECT_EQ(wave->highlightIndex(), 0);
    advance(70ms);
    EXPECT_EQ(wave->highlightIndex(), 1);
    EXPECT_FALSE(wave->isPaused()) << "connecting never pauses";
}

TEST_F(WaveAnimationTest, RecordingStopsTheScannerAndTheBarsGrowFromTheFloor)
{
    auto wave = make(Mode::connecting());
    wave->appear();
    advance(100ms);
    advance(70ms);
    ASSERT_EQ(wave->highlightIndex(), 1);
    wave->setMode(Mode::recording(0.04));
    advance(1s);
    EXPECT_EQ(wave->highlightIndex(), 1);
    const auto frame = wave->drawFrame(canvas, clock.continuousNow());
    EXPECT_GT(frame[4].rect.height(), 2.5);
    EXPECT_LT(frame[4].rect.height(), 6);
}

TEST_F(WaveAnimationTest, DisappearingStopsEverythingAndNothingOutlivesTheState)
{
    auto wave = make(Mode::recording(0));
    wave->appear();
    wave->disappear();
    advance(1s);
    EXPECT_FALSE(wave->isPaused());
    wave->setMode(Mode::recording(0.0005));
    advance(1s);
    EXPECT_FALSE(wave->isPaused()) << "a hidden meter arms no pause";

    wave->setMode(Mode::connecting());
    wave->appear();
    wave->disappear();
    advance(1s);
    EXPECT_EQ(wave->highlightIndex(), -1);

    auto other = make(Mode::connecting());
    other->appear();
    other->setMode(Mode::recording(0));
    other.reset();
    wave.reset();
    advance(2s);
    EXPECT_TRUE(pauses.empty());
}

} // namespace
} // namespace DictationFlow
