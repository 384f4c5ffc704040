#include "Playback/ResourceSamples/resource_sample_recording.h"

#include "Foundation/serial_queue.h"

#include <QDateTime>

namespace vorela {

void recordResourceSampleNow(ProcessResourceSampling& sampler, const QString& operation, const QString& phase,
                             TelemetryFeatureArea featureArea, const TelemetryAttributes& attributes,
                             const AppObservability& observability, const std::optional<QUuid>& sessionId)
{
    const auto sample = sampler.sample(QDateTime::currentDateTimeUtc());
    TelemetryAttributes merged = sample.telemetryAttributes();
    merged[TelemetryAttributeKey("performance.operation")] = operation;
    merged[TelemetryAttributeKey("performance.phase")] = phase;
    merged[TelemetryAttributeKey("performance.source_feature_area")] = fdn::rawValue(featureArea);
    for (const auto& [key, value] : attributes)
        merged[key] = value;
    const auto scope = observability.makeScope(TelemetryFeatureArea::performance, sessionId);
    scope.emit({TelemetryEventName("performance.resource.sampled"), TelemetrySeverity::info,
                TelemetryRoute::localDiagnostic, TelemetryPrivacyClass::operational, TelemetryCardinality::medium},
               merged);
}

ResourceSampleRecorder defaultResourceSampleRecorder()
{
    return [](QString operation, QString phase, TelemetryFeatureArea featureArea, TelemetryAttributes attributes,
              std::shared_ptr<AppObservability> observability, std::optional<QUuid> sessionId) {
        if (!observability)
            return;
        // Never destroyed, like every queue that may outlive the application object; its sampler
        // too, or the exit's destructors could free it under a sample still being taken.
        static auto* queue = new fdn::SerialQueue(QStringLiteral("com.vorela.ai-assistant.resource-samples"));
        queue->async([=] {
            static auto* sampler = new DefaultProcessResourceSampler;
            recordResourceSampleNow(*sampler, operation, phase, featureArea, attributes, *observability, sessionId);
        });
    };
}

} // namespace vorela
