#include "Startup/accessibility_integration.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"

namespace vorela {

AppIntegrationInitResult AccessibilityIntegration::onInit()
{
    m_accessibilityMonitor->recheck();
    return AppIntegrationInitResult::proceed();
}

} // namespace vorela
