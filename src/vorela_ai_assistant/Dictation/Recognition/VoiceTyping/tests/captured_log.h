#pragma once
// Every log line of this test program, from its first use on.
#include "Foundation/testing/log_capture.h"

#include <memory>

namespace vorela::testing {

inline std::shared_ptr<fdn::testing::CapturedLogLines> capturedLog()
{
    static const auto captured = [] {
        auto lines = std::make_shared<fdn::testing::CapturedLogLines>();
        fdn::LoggingSystem::bootstrap(
            [lines](const QString&) { return std::make_unique<fdn::testing::CapturingLogHandler>(lines); });
        return lines;
    }();
    return captured;
}

} // namespace vorela::testing
