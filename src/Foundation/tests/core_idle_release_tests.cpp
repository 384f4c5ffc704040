#include "Foundation/executor.h"
#include "Foundation/fake_clock.h"
#include "Foundation/idle_release.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace fdn;
using namespace std::chrono_literals;
using fdn::testing::runUntilIdle;

using IdleReleaseTest = fdn::testing::FakeClockTest;

TEST_F(IdleReleaseTest, ReleasesOnceTheIdleTimeHasPassedSinceTheLastUse)
{
    int released = 0;
    IdleRelease idle({&clock, 30s}, [&released] { ++released; });
    idle.used(mainExecutor());
    runUntilIdle(clock);
    clock.advance(20s);
    idle.used(mainExecutor());
    clock.advance(20s);
    runUntilIdle(clock);
    EXPECT_EQ(released, 0);
    clock.advance(10s);
    runUntilIdle(clock);
    EXPECT_EQ(released, 1);
    // The next use waits again.
    idle.used(mainExecutor());
    clock.advance(30s);
    runUntilIdle(clock);
    EXPECT_EQ(released, 2);
}

TEST_F(IdleReleaseTest, NothingIsReleasedForAGoneOwnerOrAfterTheReleaseWent)
{
    int released = 0;
    {
        IdleRelease idle({&clock, 30s}, [&released] { ++released; });
        auto owner = std::make_shared<int>(0);
        idle.used(mainExecutor(), std::weak_ptr<void>(owner));
        owner.reset();
        clock.advance(30s);
        runUntilIdle(clock);
        EXPECT_EQ(released, 0);
    }
    {
        auto idle = std::make_unique<IdleRelease>(IdleReleaseTime{&clock, 30s}, [&released] { ++released; });
        idle->used(mainExecutor());
        runUntilIdle(clock);
        idle.reset();
        clock.advance(30s);
        runUntilIdle(clock);
    }
    EXPECT_EQ(released, 0);
}
