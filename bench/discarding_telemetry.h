#pragma once
// The program's telemetry service over sinks that drop every batch, so a benchmark measures the
// caller's side of recording an event and nothing behind it.
#include "Telemetry/Service/app_telemetry.h"

#include <memory>

namespace bench {

class DiscardingSink final : public vorela::TelemetrySink
{
public:
    explicit DiscardingSink(vorela::TelemetryRoute route) : m_route(route) {}
    vorela::TelemetryRoute route() const override { return m_route; }
    QCoro::Task<void> writeBatch(QList<vorela::TelemetryRecord>) override { co_return; }
    QCoro::Task<void> flush(vorela::TelemetryFlushReason) override { co_return; }

private:
    vorela::TelemetryRoute m_route;
};

// One service for every benchmark thread, as in the program. Deliberately never destroyed:
// stopping its thread from an exit handler would wait for an event loop that no longer runs.
inline const std::shared_ptr<vorela::DefaultAppTelemetry>& discardingTelemetry()
{
    using namespace vorela;
    static const auto* const telemetry = new std::shared_ptr<DefaultAppTelemetry>([] {
        AppEnvironmentContext environment{"1.0.0", "100", "12.0.0", "ThinkPad", "com.vorela.ai-assistant", "INSTALL"};
        return DefaultAppTelemetry::create(std::make_shared<DefaultTelemetryPolicyEngine>(), environment,
                                           {std::make_shared<DiscardingSink>(TelemetryRoute::cloudSignal),
                                            std::make_shared<DiscardingSink>(TelemetryRoute::localDiagnostic),
                                            std::make_shared<DiscardingSink>(TelemetryRoute::supportBundleOnly)},
                                           nullptr);
    }());
    return *telemetry;
}

} // namespace bench
