// Telemetry for tests: keeps every tracked event and drops everything else; and the check of an
// application-wide cloud signal's fixed properties.
#pragma once

#include "Telemetry/Service/app_telemetry.h"

#include <gtest/gtest.h>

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

// An informational, low-cardinality application event for the cloud, free of private data and
// of any session.
inline void expectAppCloudSignal(const TelemetryEvent& event, const QString& name)
{
    EXPECT_EQ(event.name().rawValue, name);
    EXPECT_EQ(event.severity(), TelemetrySeverity::info);
    EXPECT_EQ(event.routeHint(), TelemetryRoute::cloudSignal);
    EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::none);
    EXPECT_EQ(event.cardinality(), TelemetryCardinality::low);
    EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::app);
    EXPECT_EQ(event.sessionId(), std::nullopt);
}

} // namespace vorela::testing
