#include "Dictation/Learning/EditOutbox/app_edit_analysis_outbox_observability.h"

#include "Telemetry/Service/observability.h"

#include <QUuid>

namespace vorela {

namespace {

void send(const AppObservability& observability, const char* name, TelemetrySeverity severity,
          const std::optional<QString>& sessionId)
{
    std::optional<QUuid> session;
    if (sessionId) {
        const QUuid parsed = QUuid::fromString(*sessionId);
        if (!parsed.isNull())
            session = parsed;
    }
    observability.makeScope(TelemetryFeatureArea::dictation, session)
        .emit(ObservabilityEventSpec{TelemetryEventName(name), severity, TelemetryRoute::localDiagnostic,
                                     TelemetryPrivacyClass::operational, TelemetryCardinality::low});
}

} // namespace

AppEditAnalysisOutboxObservability::AppEditAnalysisOutboxObservability(std::shared_ptr<AppObservability> observability)
    : m_observability(std::move(observability))
{
}

void AppEditAnalysisOutboxObservability::recordQueued(std::optional<QString> sessionId)
{
    send(*m_observability, "dictation.edit_analysis_outbox.queued", TelemetrySeverity::info, sessionId);
}

void AppEditAnalysisOutboxObservability::recordDelivered(std::optional<QString> sessionId)
{
    send(*m_observability, "dictation.edit_analysis_outbox.delivered", TelemetrySeverity::info, sessionId);
}

void AppEditAnalysisOutboxObservability::recordRetryScheduled(std::optional<QString> sessionId)
{
    send(*m_observability, "dictation.edit_analysis_outbox.retry_scheduled", TelemetrySeverity::warning, sessionId);
}

void AppEditAnalysisOutboxObservability::recordTerminalFailure(std::optional<QString> sessionId)
{
    send(*m_observability, "dictation.edit_analysis_outbox.terminal_failure", TelemetrySeverity::error, sessionId);
}

void AppEditAnalysisOutboxObservability::recordPersistenceFailed(std::optional<QString> sessionId)
{
    send(*m_observability, "dictation.edit_analysis_outbox.persistence_failed", TelemetrySeverity::error, sessionId);
}

void AppEditAnalysisOutboxObservability::recordDiscardedOwnerMismatch(std::optional<QString> sessionId)
{
    send(*m_observability, "dictation.edit_analysis_outbox.discarded_owner_mismatch", TelemetrySeverity::warning,
         sessionId);
}

} // namespace vorela
