// Telemetry for tests: keeps every tracked event and drops everything else.
#pragma once

#include "Telemetry/Service/app_telemetry.h"

#include <vector>

namespace vorela::testing {

class RecordingTelemetry final : public AppTelemetry
{
public:
    void track(const TelemetryEvent& event) override { events.push_back(event); }
    void recordMetric(const TelemetryMetric&) override {}
    std::shared_ptr<TelemetrySpanHandle> startSpan(const TelemetrySpanStart&) override { return nullptr; }
    QCoro::Task<void> trackAsync(TelemetryEvent, TelemetryFlushReason) override { co_return; }
    QCoro::Task<void> flush(TelemetryFlushReason) override { co_return; }
    void startPeriodicFlush() override {}

    std::vector<TelemetryEvent> events;
};

} // namespace vorela::testing
