#pragma once
// Real capture targets for tests that only pass them on and compare them by identity: each is
// made over a fake accessibility bus that answers no read, so it holds nothing but its element
// and bundle identifier. The maker must outlive the targets it made. Main thread.

#include "AccessibilityKit/ax_capture_target.h"
#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/ax_immediate_element_access.h"
#include "AccessibilityKit/ax_lane_registry.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"

#include <QString>

#include <memory>

namespace vorela {

class TestCaptureTargets
{
public:
    TestCaptureTargets() { m_bus.addApplication(pid, busName); }

    // A fresh target, distinct from every other, of a field of `bundleId`.
    AccessibilityKit::AXCaptureTargetRef make(const QString& bundleId = QStringLiteral("org.gnome.gedit"))
    {
        const AccessibilityKit::AXElementRef element{{busName, QStringLiteral("/field/%1").arg(++m_made)}, pid, 1};
        return std::make_shared<const AccessibilityKit::AXCaptureTarget>(
            element, bundleId, AccessibilityKit::AXCaptureTarget::resolverBudget, std::nullopt, m_access);
    }

    static constexpr qint32 pid = 300;
    static inline const QString busName = QStringLiteral(":1.30");

private:
    fdn::EventLoopThread m_busThread{QStringLiteral("test-capture-targets")};
    Platform::Accessibility::FakeAccessibilityBus m_bus{m_busThread.executor()};
    AccessibilityKit::AXLaneRegistry m_lanes{m_busThread.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AccessibilityKit::AXElementCore m_core{m_bus, m_lanes, [] { return true; }};
    AccessibilityKit::AXImmediateElementAccess m_access{AccessibilityKit::AXCallSite{&m_bus, 0.25F}, m_core, m_lanes};
    int m_made = 0;
};

} // namespace vorela
