// The fresh trust verdict: a child of this program, started with "--ax-fresh-trust-probe",
// makes the capability check from a clean start and answers by its exit status alone. The
// probe mode itself runs here too, so that both sides are one implementation.
#pragma once

#include "AccessibilityKit/accessibility_trust.h"
#include "AccessibilityKit/accessibility_trust_log.h"

#include <QUrl>

#include <optional>

namespace Platform::Accessibility {
class ChildProcessLauncher;
}

namespace AccessibilityKit {

namespace AccessibilityFreshTrustCheck {

inline constexpr char probeArgument[] = "--ax-fresh-trust-probe";

// Exit statuses of the probe mode. No conclusion (the bus did not answer in time) gets a status
// of its own, which the asking side reads as no verdict.
inline constexpr int trustedStatus = 0;
inline constexpr int untrustedStatus = 1;
inline constexpr int undecidedStatus = 2;

// The process entry's first step: nothing when no argument equals the probe argument exactly;
// otherwise runs the check, writing nothing, and gives the status the process exits with.
std::optional<int> runProbeIfRequested(int argc, char** argv);

int exitStatus(AccessibilityCapabilityReading reading);

// Starts `executable` with the probe argument alone and gives its exit status; nothing when it
// could not be started, was ended by a signal, or did not end within `timeout` (then it is
// asked to terminate and left to end by itself).
QCoro::Task<std::optional<int>> terminationStatus(
    std::shared_ptr<Platform::Accessibility::ChildProcessLauncher> launcher, QString executable, fdn::Duration timeout,
    fdn::Clock& clock, TrustLog log);

// true trusted, false untrusted, nothing without a verdict.
QCoro::Task<std::optional<bool>> verdict(std::shared_ptr<Platform::Accessibility::ChildProcessLauncher> launcher,
                                         std::optional<QString> executable, fdn::Duration timeout, fdn::Clock& clock,
                                         TrustLog log);

} // namespace AccessibilityFreshTrustCheck

namespace AccessibilitySettingsURL {
// The desktop has no common settings page for this permission: an empty URL, which the trust
// monitor's standard settings opener does not open.
QUrl accessibilityPane();
} // namespace AccessibilitySettingsURL

} // namespace AccessibilityKit
