// The process-wide switch that decides whether log text is scrubbed before it leaves the process.
#pragma once

namespace LoggingSupport::LoggingConfiguration {

// On unless someone turned it off. Callers read it right before they scrub.
bool isScrubbingEnabled();
void setScrubbingEnabled(bool enabled);

} // namespace LoggingSupport::LoggingConfiguration
