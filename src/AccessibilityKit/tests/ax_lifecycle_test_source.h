// A lifecycle source the test drives: it counts starts and stops and hands the events a test
// sends to whoever started it.
#pragma once

#include "AccessibilityKit/ax_app_lifecycle_source.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AccessibilityKit::testing {

class FakeLifecycleSource final : public AXApplicationLifecycleSource
{
public:
    void start(Handler handler) override
    {
        ++starts;
        m_handler = std::move(handler);
    }
    void stop() override
    {
        ++stops;
        m_handler = nullptr;
    }
    bool isStarted() const { return static_cast<bool>(m_handler); }
    void send(AXApplicationLifecycleEvent event)
    {
        ASSERT_TRUE(m_handler);
        fdn::testing::runTask(m_handler(std::move(event)));
    }

    int starts = 0;
    int stops = 0;

private:
    Handler m_handler;
};

} // namespace AccessibilityKit::testing
