#pragma once
// Real capture targets for tests that only hand them on: fields of an application on a fake
// accessibility bus that answers nothing, read by an untrusted access (no read is made).

#include "AccessibilityKit/ax_capture_target.h"
#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/ax_immediate_element_access.h"
#include "AccessibilityKit/ax_lane_registry.h"
#include "Foundation/clock.h"
#include "Foundation/executor.h"
#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <QString>

#include <memory>

namespace vorela::stop_testing {

class CaptureTargets
{
public:
    // The lanes run on `clock`, which must outlive the targets.
    explicit CaptureTargets(fdn::FakeClock& clock) : m_clock(clock) {}
    // Lets whatever the creations posted run while the bus and lanes still exist.
    ~CaptureTargets() { fdn::testing::runUntilIdle(m_clock); }
    CaptureTargets(const CaptureTargets&) = delete;
    CaptureTargets& operator=(const CaptureTargets&) = delete;

    AccessibilityKit::AXCaptureTargetRef make(const QString& bundleId)
    {
        const AccessibilityKit::AXElementRef element{
            {QStringLiteral(":1.90"), QStringLiteral("/field/%1").arg(++m_count)}, 90, 1};
        return std::make_shared<const AccessibilityKit::AXCaptureTarget>(
            element, bundleId, std::chrono::milliseconds(1), std::nullopt, m_access);
    }

private:
    fdn::FakeClock& m_clock;
    Platform::Accessibility::FakeAccessibilityBus m_bus{fdn::mainExecutor()};
    AccessibilityKit::AXLaneRegistry m_lanes{fdn::mainExecutor(), fdn::mainExecutor(), m_clock};
    AccessibilityKit::AXElementCore m_core{m_bus, m_lanes, [] { return false; }};
    AccessibilityKit::AXImmediateElementAccess m_access{AccessibilityKit::AXCallSite{&m_bus}, m_core, m_lanes};
    int m_count = 0;
};

} // namespace vorela::stop_testing
