// The telemetry family label of an application, so reports say what kind of application the text
// came from without saying which one.
#pragma once

#include <QString>

#include <optional>

namespace vorela::voices {

// "unknown" without an identifier; otherwise the first matching family, "other" when none does.
// Pure; any thread.
QString sourceAppFamily(const std::optional<QString>& bundleIdentifier);

} // namespace vorela::voices
