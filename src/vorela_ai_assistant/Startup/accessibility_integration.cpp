#include "Startup/accessibility_integration.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"

namespace vorela {

AppIntegrationInitResult AccessibilityIntegration::onInit()
{
    m_accessibilityMonitor->recheck();
    if (m_desktopSetUp)
        m_desktopSetUp();
    return AppIntegrationInitResult::proceed();
}

} // namespace vorela
