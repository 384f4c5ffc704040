// Helpers of desktop tests: whether the X display they need is there, and waiting on the real
// clock for what another process does.
#pragma once

#include "Foundation/testing/run.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace fdn::testing {

// False without a DISPLAY, and then, inside scripts/headless-desktop (which always brings one),
// a failure as well: the caller skips the test.
inline bool hasXDisplay()
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return true;
    if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        ADD_FAILURE() << "no DISPLAY inside scripts/headless-desktop";
    return false;
}

// Whether `condition` holds within `limit`, running this thread's work (and the due sleepers of
// `clock`, when given) meanwhile.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(5), FakeClock* clock = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        runUntilIdle(clock);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace fdn::testing
