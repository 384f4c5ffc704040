#pragma once
// The voice-typing session's read of the focused field through the edit-capture engine: the
// engine's context record and errors in this layer's own types.

#include "Dictation/Recognition/CaptureContext/capture_context.h"

#include "oracle_core/element_access.h"
#include "oracle_core/oracle.h"

#include <functional>
#include <memory>

namespace AccessibilityKit {
class AXProcessAccess;
}

namespace vorela::capture {

Context contextFromEngine(const oracle_core::Context& context);
ContextError errorFromEngine(const oracle_core::ContextError& error);

class EngineContextReader final : public ContextReading
{
public:
    using Read = std::function<oracle_core::Context()>;

    // `read` is the engine's getContext unless told.
    explicit EngineContextReader(Read read = &oracle_core::getContext);
    // Throws ContextError with the engine's case and message.
    Context getContext() override;

private:
    Read m_read;
};

// The reader of this process. Given the process's accessibility access (a running application,
// its accessibility composition made) the engine's, its reads installed over that access's
// elements on first use, with `frontmost` (called on the read's thread; none: the window stack's
// top) telling which application they read; without one, such as in tests that inject nothing,
// the one that always fails. Main thread.
std::shared_ptr<ContextReading> systemContextReader(AccessibilityKit::AXProcessAccess* access,
                                                    oracle_core::ElementAccess::Frontmost frontmost = {});

} // namespace vorela::capture
