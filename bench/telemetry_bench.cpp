// Telemetry: the cost of recording one event on the caller's thread (record, environment,
// routing policy, log mirror, pending queue).
#include "bench_support.h"

#include "discarding_telemetry.h"

namespace vorela {
namespace {

// Arg 0: a cloud-signal event (policy makes a reduced cloud copy and a local copy); arg 1: a
// local-diagnostic event (one pair).
void BM_TelemetryTrackOnCallerThread(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    const auto* const telemetry = &bench::discardingTelemetry();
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
