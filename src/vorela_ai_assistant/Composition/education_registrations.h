#pragma once

// The guided first dictation over the application: the pill service, the orchestrator's state
// events, product analytics, the window system's active window, the hold-to-dictate key, the
// compositing manager and the Esc monitor. One per signed-in shell.

#include "Foundation/container.h"

#include <memory>

namespace vorela {

class EducationFlowIntegration;

std::shared_ptr<EducationFlowIntegration> makeEducationFlowIntegration(fdn::ServiceContainer& container);

} // namespace vorela
