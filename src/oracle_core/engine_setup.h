#pragma once

// Gives the engine its reads: after this, every successful arm starts its poll thread over
// `access`. Until then an arm that passes validation ends at once as never armed.

#include "oracle_core/element_access.h"

#include <memory>

namespace oracle_core {

void installCaptureEngine(std::shared_ptr<ElementAccess> access);

} // namespace oracle_core
