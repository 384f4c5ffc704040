// The pill's position monitor on a fake clock: when it polls, when it sleeps until a notice,
// the dock's reveal, the pointer reaching another screen, and the two looks a new place needs.

#include "Dictation/Pill/pill_position_monitor.h"
#include "Dictation/Pill/testing/pill_service_doubles.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;

const PillScreen leftScreen{nullptr, {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, 11};
const PillScreen rightScreen{nullptr, {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}, 22};

class PillPositionMonitorTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<testing::FakePillDesktop> desktop = std::make_shared<testing::FakePillDesktop>();
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    bool fast = false;
    bool polling = false;
    int checks = 0;
    PillPositionMonitor monitor{
        desktop, clock, {[this] { return fast; }, [this] { ++checks; }, [this] { return polling; }}};

    void advance(fdn::Duration d)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }
    void TearDown() override
    {
        monitor.stop();
        fdn::testing::runUntilIdle(clock);
    }
};

TEST_F(PillPositionMonitorTest, WithNothingToPollOneCheckRunsThenItWaitsForANotice)
{
    monitor.start(owner);
    advance(1s);
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(monitor.isRunning());
    EXPECT_FALSE(clock.nextDeadline());
    monitor.nudge(owner);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(checks, 2);
}

TEST_F(PillPositionMonitorTest, AHidingDockChecksEveryTenthOfASecondWithTheRevealHeld)
{
    fast = true;
    monitor.start(owner);
    advance(0ms);
    advance(PillPositionMonitor::fastPeriod);
    advance(PillPositionMonitor::fastPeriod);
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(desktop->acquired, 1);
    fast = false;
    advance(PillPositionMonitor::fastPeriod);
    EXPECT_EQ(desktop->released, 1) << "the reveal goes with the fast checks";
    EXPECT_FALSE(clock.nextDeadline());
}

TEST_F(PillPositionMonitorTest, AWaitingPlaceIsLookedAtAgainAfterAQuarterSecond)
{
    polling = true;
    monitor.start(owner);
    advance(0ms);
    advance(PillPositionMonitor::period - 1ms);
    EXPECT_EQ(checks, 1);
    advance(1ms);
    EXPECT_EQ(checks, 2);
}

TEST_F(PillPositionMonitorTest, TheOwnerGoneEndsTheLoopAndAStoppedMonitorIgnoresNudges)
{
    polling = true;
    monitor.start(owner);
    advance(0ms);
    owner.reset();
    advance(1s);
    EXPECT_EQ(checks, 1);
    auto other = std::make_shared<int>(0);
    monitor.stop();
    monitor.nudge(other);
    advance(1s);
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(monitor.isRunning());
}

TEST_F(PillPositionMonitorTest, OnlyThePointerReachingAnotherScreenIsANotice)
{
    desktop->setScreens({leftScreen, rightScreen});
    monitor.start(owner);
    advance(0ms);
    desktop->pointer = {100, 100};
    monitor.notePointerMoved(owner, false);
    advance(0ms);
    EXPECT_EQ(checks, 2) << "the first screen seen";
    desktop->pointer = {900, 100};
    monitor.notePointerMoved(owner, false);
    advance(0ms);
    EXPECT_EQ(checks, 2) << "the same screen";
    desktop->pointer = {2500, 100};
    monitor.notePointerMoved(owner, true);
    advance(0ms);
    EXPECT_EQ(checks, 2) << "a place of the user's does not follow the pointer";
    monitor.notePointerMoved(owner, false);
    advance(0ms);
    EXPECT_EQ(checks, 3);
}

struct LookCase
{
    const char* name;
    std::optional<QPointF> placed;
    std::vector<std::pair<QPointF, bool>> looks; // target, same screen
    QPointF current;
    std::vector<bool> moves;
};

TEST(PillPositionMonitorLooks, ANewPlaceOnTheSameScreenMovesOnTheSecondLookAndAnotherScreenAtOnce)
{
    const QPointF here(100, 900);
    const std::vector<LookCase> cases = {
        {"in place", here, {{here, true}, {here, true}}, here, {false, false}},
        {"same screen: two looks", here, {{{100, 800}, true}, {{100, 800}, true}}, here, {false, true}},
        {"same screen, still moving down: waits",
         here,
         {{{100, 800}, true}, {{100, 700}, true}, {{100, 700}, true}},
         here,
         {false, false, true}},
        {"another x starts again",
         here,
         {{{100, 800}, true}, {{300, 800}, true}, {{300, 800}, true}},
         here,
         {false, false, true}},
        {"another screen: at once", here, {{{2500, 900}, false}}, here, {true}},
        {"not where it was placed", std::nullopt, {{here, true}, {here, true}}, here, {false, true}},
    };
    for (const auto& c : cases) {
        auto desktop = std::make_shared<testing::FakePillDesktop>();
        fdn::FakeClock clock;
        PillPositionMonitor monitor(desktop, clock, {});
        if (c.placed)
            monitor.notePlaced(*c.placed);
        std::vector<bool> moves;
        for (const auto& [target, sameScreen] : c.looks)
            moves.push_back(monitor.shouldMove(target, c.current, sameScreen));
        EXPECT_EQ(moves, c.moves) << c.name;
    }
}

} // namespace
} // namespace vorela
