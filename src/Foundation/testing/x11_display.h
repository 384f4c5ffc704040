// Whether a desktop test has the X display it needs.
#pragma once

#include <QtGlobal>
#include <gtest/gtest.h>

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

} // namespace fdn::testing
