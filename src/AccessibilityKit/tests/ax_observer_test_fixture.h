// The fixture the observer tests share: an editor application on the fake bus, lanes on the fake
// clock, and a lane kept busy for as long as a test needs.
#pragma once

#include "AccessibilityKit/ax_lane_registry.h"

#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <gtest/gtest.h>

namespace AccessibilityKit::testing {

inline const QString editorBus = QStringLiteral(":1.20");
inline const qint32 editorPid = 200;
inline const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
inline const Platform::Accessibility::ElementHandle editorApp{editorBus, rootPath};

inline QCoro::Task<bool> hold(fdn::Duration duration, fdn::Clock& clock)
{
    co_await clock.sleep(duration);
    co_return true;
}

class ObserverTest : public fdn::testing::FakeClockTest
{
protected:
    ObserverTest() { bus.addApplication(editorPid, editorBus); }
    void TearDown() override
    {
        // Jams and slow calls end too.
        fdn::testing::runUntilIdle(clock);
        clock.advance(std::chrono::hours(3));
        fdn::testing::runUntilIdle(clock);
    }

    // Keeps `lane` busy for `duration` (or until `jam` is cancelled).
    void jamLane(fdn::Duration duration, AXCallTarget::Lane lane = AXCallTarget::Lane{editorBus})
    {
        AXLaneRegistry::Work<bool> work = [this, duration]() { return hold(duration, clock); };
        jam = fdn::spawn(fdn::mainExecutor(),
                         [this, lane, work]() { return lanes.run<bool>(lane, std::chrono::hours(2), work); });
        fdn::testing::runUntilIdle(clock);
    }

    Platform::Accessibility::FakeAccessibilityBus bus{fdn::mainExecutor(), clock};
    AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
    fdn::TaskHandle<std::optional<bool>> jam;
};

} // namespace AccessibilityKit::testing
