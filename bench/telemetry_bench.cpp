// Telemetry: the cost of recording one event on the caller's thread (record, environment,
// routing policy, log mirror, pending queue).
#include "bench_support.h"

#include "Telemetry/Service/app_telemetry.h"

namespace vorela {
namespace {

class DiscardingSink final : public TelemetrySink
{
public:
    explicit DiscardingSink(TelemetryRoute route) : m_route(route) {}
    TelemetryRoute route() const override { return m_route; }
    QCoro::Task<void> writeBatch(QList<TelemetryRecord>) override { co_return; }
    QCoro::Task<void> flush(TelemetryFlushReason) override { co_return; }

private:
    TelemetryRoute m_route;
};

// Arg 0: a cloud-signal event (policy makes a reduced cloud copy and a local copy); arg 1: a
// local-diagnostic event (one pair).
void BM_TelemetryTrackOnCallerThread(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    // One service for every benchmark thread, as in the program. Deliberately never destroyed:
    // stopping its thread from an exit handler would wait for an event loop that no longer runs.
    static const auto* const telemetry = new std::shared_ptr<DefaultAppTelemetry>([] {
        AppEnvironmentContext environment{"1.0.0", "100", "12.0.0", "ThinkPad", "com.vorela.ai-assistant", "INSTALL"};
        return DefaultAppTelemetry::create(std::make_shared<DefaultTelemetryPolicyEngine>(), environment,
                                           {std::make_shared<DiscardingSink>(TelemetryRoute::cloudSignal),
                                            std::make_shared<DiscardingSink>(TelemetryRoute::localDiagnostic),
                                            std::make_shared<DiscardingSink>(TelemetryRoute::supportBundleOnly)},
                                           nullptr);
    }());
    const TelemetryAttributes attributes{{TelemetryAttributeKey("dictation.mode"), TelemetryValue("hold")},
                                         {TelemetryAttributeKey("duration_ms"), TelemetryValue(412.5)},
                                         {TelemetryAttributeKey("stt.provider"), TelemetryValue("cloud")}};
    const TelemetryRoute route = state.range(0) == 0 ? TelemetryRoute::cloudSignal : TelemetryRoute::localDiagnostic;
    for (auto _ : state) {
        (*telemetry)
            ->track(TelemetryEvent(TelemetryEventName("dictation.insert.completed"), TelemetrySeverity::info, route,
                                   TelemetryPrivacyClass::operational, TelemetryCardinality::low,
                                   TelemetryFeatureArea::dictation, std::nullopt, attributes));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TelemetryTrackOnCallerThread)->Arg(0)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
} // namespace vorela
