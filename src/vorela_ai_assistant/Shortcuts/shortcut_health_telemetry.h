#pragma once
// Health reports of global shortcut delivery as telemetry: at most one event per report, the
// repeated health states held back by the caller's gate.

#include "Shortcuts/shortcut_health_emission_gate.h"

#include "ShortcutsKit/tap_health_monitor.h"
#include "Telemetry/Service/observability.h"

#include <QDateTime>

namespace vorela {

// Main thread. The case's own attributes are laid over `extraAttributes`. `now` is the time the
// gate judges by.
void recordShortcutHealthEvent(const ShortcutsKit::ShortcutsHealthEvent& event, const AppObservability& observability,
                               ShortcutHealthEmissionGate& gate, const TelemetryAttributes& extraAttributes,
                               const QDateTime& now);
// As above, judged at the default clock's wall time.
void recordShortcutHealthEvent(const ShortcutsKit::ShortcutsHealthEvent& event, const AppObservability& observability,
                               ShortcutHealthEmissionGate& gate, const TelemetryAttributes& extraAttributes = {});

} // namespace vorela
