// How an engine's error reads without the service's hooks: a cancellation, a failure another
// engine may not share, and the short type name telemetry and logs carry.
#pragma once

#include "Playback/playback_types.h"

#include <QString>

#include <exception>

namespace vorela::playback {

// The runtime's and the voices framework's cancellations.
bool isBuiltInEngineCancellation(const std::exception_ptr& error);
EngineFailureKind builtInEngineFailure(const std::exception_ptr& error);
// The type's own name, without namespaces or enclosing types; "unknown" for none.
QString shortErrorTypeName(const std::exception_ptr& error);

} // namespace vorela::playback
