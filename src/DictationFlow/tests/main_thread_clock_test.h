#pragma once
// A fixture for main-thread objects with timers on a FakeClock: the executor runs before and
// after each move of the clock, and once more when the test ends.

#include "Foundation/testing/run.h"

#include <chrono>

namespace DictationFlow::testing {

class MainThreadClockTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override { fdn::testing::runUntilIdle(clock); }
    void advance(std::chrono::milliseconds d)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }
};

} // namespace DictationFlow::testing
