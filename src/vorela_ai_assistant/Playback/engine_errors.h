// The engines' own errors as the playback service's fallback reads them: the cloud client's
// request, framing and decoding errors, the on-device engine's error and the system voice's.
// The composition root installs these as the service's error hooks.
#pragma once

#include "Playback/playback_types.h"

#include <exception>
#include <optional>

namespace vorela::playback {

// Nothing for an error none of the engines owns (the service's own rules then apply). An
// on-device error that wraps the voices framework's "language not supported", at any depth,
// is languageUnsupported; any other wrapped error is classified as if thrown alone.
std::optional<EngineFailureKind> classifySpeechEngineError(const std::exception_ptr& error);

// True for an on-device error that wraps a cancellation at any depth.
bool isSpeechEngineCancellation(const std::exception_ptr& error);

} // namespace vorela::playback
