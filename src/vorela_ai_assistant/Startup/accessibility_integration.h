#pragma once

// Re-checks the process's accessibility trust once during start-up, so that the sign-in gate and
// the shortcuts plug-in read a fresh verdict, and starts what the desktop needs before text
// positions can be told (on GNOME, the shell's window places).

#include "Startup/app_integration.h"

#include <functional>
#include <memory>

namespace AccessibilityKit {
class AccessibilityTrust;
}

namespace vorela {

// Main thread.
class AccessibilityIntegration final : public AppIntegration
{
public:
    explicit AccessibilityIntegration(std::shared_ptr<AccessibilityKit::AccessibilityTrust> accessibilityMonitor,
                                      std::function<void()> desktopSetUp = {})
        : m_accessibilityMonitor(std::move(accessibilityMonitor))
        , m_desktopSetUp(std::move(desktopSetUp))
    {
    }

    AppIntegrationInitResult onInit() override;

private:
    std::shared_ptr<AccessibilityKit::AccessibilityTrust> m_accessibilityMonitor;
    std::function<void()> m_desktopSetUp;
};

} // namespace vorela
