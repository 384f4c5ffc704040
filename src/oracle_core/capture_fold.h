#pragma once

// The fold of a session's event log into its outcome, and the text the session attributes to the
// user's edit. Pure: no clock, no accessibility, never fails.

#include "oracle_core/oracle.h"

#include <optional>
#include <string>
#include <vector>

namespace oracle_core {

// The reason of an armed session whose log has no terminal event.
inline constexpr std::string_view kMissingTerminalReason = "missing_terminal";

struct FoldedCapture
{
    CaptureOutcome outcome;
    // What an edit pair carries as the edited text; absent exactly when the session never armed.
    std::optional<std::string> effectiveFinalRegion;
};

FoldedCapture foldCapture(const std::vector<CaptureEvent>& events);

} // namespace oracle_core
