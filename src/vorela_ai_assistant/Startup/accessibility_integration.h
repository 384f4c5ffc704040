#pragma once

// Re-checks the process's accessibility trust once during start-up, so that the sign-in gate and
// the shortcuts plug-in read a fresh verdict.

#include "Startup/app_integration.h"

#include <memory>

namespace AccessibilityKit {
class AccessibilityTrust;
}

namespace vorela {

// Main thread.
class AccessibilityIntegration final : public AppIntegration
{
public:
    explicit AccessibilityIntegration(std::shared_ptr<AccessibilityKit::AccessibilityTrust> accessibilityMonitor)
        : m_accessibilityMonitor(std::move(accessibilityMonitor))
    {
    }

    AppIntegrationInitResult onInit() override;

private:
    std::shared_ptr<AccessibilityKit::AccessibilityTrust> m_accessibilityMonitor;
};

} // namespace vorela
