#pragma once

// Gives the engine its reads: after this, every successful arm starts its poll thread over
// `access`. Until then an arm that passes validation ends at once as never armed.

#include "oracle_core/element_access.h"

#include <chrono>
#include <memory>

namespace oracle_core {

void installCaptureEngine(std::shared_ptr<ElementAccess> access);

// As the process ends: every poll thread leaves at its next turn without a row, and this waits up
// to `timeout` for them; false when one is still reading. Arms after it never watch.
bool stopCapturePollThreads(std::chrono::milliseconds timeout);

} // namespace oracle_core
