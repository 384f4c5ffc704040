#pragma once
// A desktop test with its own connection to the real accessibility bus and the immediate access
// over it, as the writer's reads use them.

#include "AccessibilityKit/ax_immediate_element_access.h"
#include "AccessibilityKit/ax_lane_registry.h"
#include "Foundation/clock.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/text_target.h"

namespace vorela::testing {

class AccessibilityDesktopTest : public Platform::Accessibility::testing::DesktopTest
{
protected:
    Platform::Accessibility::AtspiAccessibilityBus bus;
    AccessibilityKit::AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AccessibilityKit::AXElementCore core{bus, lanes, [] { return true; }};
    AccessibilityKit::AXImmediateElementAccess access{
        AccessibilityKit::AXCallSite{&bus, AccessibilityKit::AXTimeouts::messaging}, core, lanes};
};

} // namespace vorela::testing
