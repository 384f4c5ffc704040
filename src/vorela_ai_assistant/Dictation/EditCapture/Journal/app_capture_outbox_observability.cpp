#include "Dictation/EditCapture/Journal/app_capture_outbox_observability.h"

#include <QUuid>

namespace vorela {

AppCaptureOutboxObservability::AppCaptureOutboxObservability(std::shared_ptr<AppObservability> observability)
    : m_observability(std::move(observability))
{
}

void AppCaptureOutboxObservability::track(const QString& clientSessionId, const char* name, TelemetrySeverity severity,
                                          const TelemetryAttributes& attributes)
{
    const QUuid session = QUuid::fromString(clientSessionId);
    const ObservabilityEventSpec spec{TelemetryEventName(QString::fromLatin1(name)), severity,
                                      TelemetryRoute::localDiagnostic, TelemetryPrivacyClass::operational,
                                      TelemetryCardinality::low};
    m_observability
        ->makeScope(TelemetryFeatureArea::dictation, session.isNull() ? std::nullopt : std::optional(session))
        .emit(spec, attributes);
}

void AppCaptureOutboxObservability::recordQueued(const QString& clientSessionId)
{
    track(clientSessionId, "dictation.capture_outbox.queued", TelemetrySeverity::info);
}

void AppCaptureOutboxObservability::recordDelivered(const QString& clientSessionId)
{
    track(clientSessionId, "dictation.capture_outbox.delivered", TelemetrySeverity::info);
}

void AppCaptureOutboxObservability::recordFailedOrRetry(const QString& clientSessionId)
{
    track(clientSessionId, "dictation.capture_outbox.failed_or_retry", TelemetrySeverity::warning);
}

void AppCaptureOutboxObservability::recordDeferredUserMismatch(const QString& clientSessionId)
{
    track(clientSessionId, "dictation.capture_outbox.deferred_user_mismatch", TelemetrySeverity::info);
}

void AppCaptureOutboxObservability::recordTerminalFailure(const QString& clientSessionId, int httpStatusCode)
{
    track(clientSessionId, "dictation.capture_outbox.terminal_failure", TelemetrySeverity::error,
          {{TelemetryAttributeKey("http.status_code"), TelemetryValue(httpStatusCode)}});
}

} // namespace vorela
