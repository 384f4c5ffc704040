#include "voice_catalog_observability.h"

#include "Telemetry/Service/observability.h"

namespace vorela::voices {

namespace {

void emitEvent(const AppObservability& observability, const char* name, TelemetrySeverity severity,
               TelemetryRoute route, const TelemetryAttributes& attributes)
{
    const ObservabilityScope scope = observability.makeScope(TelemetryFeatureArea::tts);
    scope.emit(ObservabilityEventSpec{TelemetryEventName(QString::fromLatin1(name)), severity, route,
                                      TelemetryPrivacyClass::operational, TelemetryCardinality::low},
               attributes);
}

TelemetryAttributeKey key(const char* name)
{
    return TelemetryAttributeKey(QString::fromLatin1(name));
}

} // namespace

void AppVoiceCatalogObservabilityService::recordRefreshRequested()
{
    emitEvent(*m_observability, "voice_catalog.refresh.requested", TelemetrySeverity::debug,
              TelemetryRoute::localDiagnostic, {});
}

void AppVoiceCatalogObservabilityService::recordRefreshSkipped(const QString& reason)
{
    emitEvent(*m_observability, "voice_catalog.refresh.skipped", TelemetrySeverity::debug,
              TelemetryRoute::localDiagnostic, {{key("voice_catalog.skip_reason"), TelemetryValue(reason)}});
}

void AppVoiceCatalogObservabilityService::recordRefreshSucceeded(bool changed, qint64 changedScopes,
                                                                 qint64 voiceCountDelta, qint64 durationMs)
{
    emitEvent(*m_observability, "voice_catalog.refresh.succeeded", TelemetrySeverity::info, TelemetryRoute::cloudSignal,
              {{key("voice_catalog.changed"), TelemetryValue(changed)},
               {key("voice_catalog.changed_scopes"), TelemetryValue(changedScopes)},
               {key("voice_catalog.voice_count_delta"), TelemetryValue(voiceCountDelta)},
               {key("duration_ms"), TelemetryValue(durationMs)}});
}

void AppVoiceCatalogObservabilityService::recordRefreshFailed(const QString& errorType, qint64 durationMs)
{
    emitEvent(*m_observability, "voice_catalog.refresh.failed", TelemetrySeverity::warning, TelemetryRoute::cloudSignal,
              {{key("error.type"), TelemetryValue(errorType)}, {key("duration_ms"), TelemetryValue(durationMs)}});
}

} // namespace vorela::voices
