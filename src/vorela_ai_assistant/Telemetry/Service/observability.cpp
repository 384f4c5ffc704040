#include "Telemetry/Service/observability.h"
#include "Foundation/type_name.h"

#include <cstdlib>
#include <typeinfo>

namespace vorela {

QString errorTypeName(const std::exception& error)
{
    return fdn::typeName(typeid(error));
}

DefaultObservabilityScope::DefaultObservabilityScope(TelemetryFeatureArea featureArea, std::optional<QUuid> sessionId,
                                                     TelemetryAttributes baseAttributes,
                                                     std::shared_ptr<AppTelemetry> telemetry)
    : m_featureArea(featureArea)
    , m_sessionId(std::move(sessionId))
    , m_baseAttributes(std::move(baseAttributes))
    , m_telemetry(std::move(telemetry))
{
}

TelemetryAttributes DefaultObservabilityScope::mergedAttributes(const TelemetryAttributes& attributes) const
{
    TelemetryAttributes merged = m_baseAttributes;
    for (const auto& [key, value] : attributes)
        merged[key] = value;
    return merged;
}

void DefaultObservabilityScope::emit(const ObservabilityEventSpec& spec, const TelemetryAttributes& attributes) const
{
    m_telemetry->track(TelemetryEvent(spec.name, spec.severity, spec.routeHint, spec.privacyClass, spec.cardinality,
                                      m_featureArea, m_sessionId, mergedAttributes(attributes)));
}

std::shared_ptr<TelemetrySpanHandle> DefaultObservabilityScope::startSpan(const TelemetryEventName& name,
                                                                          TelemetryRoute routeHint,
                                                                          const TelemetryAttributes& attributes) const
{
    return m_telemetry->startSpan(TelemetrySpanStart{name, m_featureArea, routeHint, mergedAttributes(attributes)});
}

void DefaultObservabilityScope::log(const QString& message, TelemetrySeverity severity,
                                    const TelemetryAttributes& attributes) const
{
    TelemetryAttributes merged = mergedAttributes(attributes);
    merged[TelemetryAttributeKey("message")] = TelemetryValue(message);
    m_telemetry->track(TelemetryEvent(TelemetryEventName("observability.log"), severity,
                                      TelemetryRoute::localDiagnostic, TelemetryPrivacyClass::operational,
                                      TelemetryCardinality::high, m_featureArea, m_sessionId, std::move(merged)));
}

void DefaultObservabilityScope::logError(const QString& message, const std::exception* error,
                                         const TelemetryAttributes& attributes) const
{
    TelemetryAttributes merged = mergedAttributes(attributes);
    if (error) {
        merged[TelemetryAttributeKey("error.type")] = TelemetryValue(errorTypeName(*error));
        merged[TelemetryAttributeKey("error.description")] = TelemetryValue(QString::fromUtf8(error->what()));
    }
    log(message, TelemetrySeverity::error, merged);
}

DefaultAppObservability::DefaultAppObservability(std::shared_ptr<AppTelemetry> telemetry)
    : m_telemetry(std::move(telemetry))
{
}

ObservabilityScope DefaultAppObservability::makeScope(TelemetryFeatureArea featureArea, std::optional<QUuid> sessionId,
                                                      TelemetryAttributes baseAttributes) const
{
    return ObservabilityScope(featureArea, std::move(sessionId), std::move(baseAttributes), m_telemetry);
}

} // namespace vorela
