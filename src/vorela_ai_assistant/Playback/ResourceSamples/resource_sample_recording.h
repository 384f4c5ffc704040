// recordResourceSample(operation, phase, featureArea, attributes, observability, sessionId): one
// sample of this process's resources, recorded as "performance.resource.sampled" against the
// feature area whose stage took it.
#pragma once

#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/process_resource_sampling.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

// Started by the caller without waiting; runs off the main thread and never fails.
using ResourceSampleRecorder = std::function<void(
    QString operation, QString phase, TelemetryFeatureArea featureArea, TelemetryAttributes attributes,
    std::shared_ptr<AppObservability> observability, std::optional<QUuid> sessionId)>;

// Samples this process on a utility queue.
ResourceSampleRecorder defaultResourceSampleRecorder();
// The sample's event, synchronously (the queue's work, kept testable).
void recordResourceSampleNow(ProcessResourceSampling& sampler, const QString& operation, const QString& phase,
                             TelemetryFeatureArea featureArea, const TelemetryAttributes& attributes,
                             const AppObservability& observability, const std::optional<QUuid>& sessionId);

} // namespace vorela
