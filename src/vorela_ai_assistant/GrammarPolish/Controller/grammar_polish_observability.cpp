#include "GrammarPolish/Controller/grammar_polish_observability.h"

namespace vorela::grammarpolish {

void GrammarPolishObservability::targetUnresolved(const QString& reason, const QString& appFamily)
{
    record(QStringLiteral("polishing.target_unresolved"), TelemetrySeverity::warning,
           {{"reason", reason}, {"app_family", appFamily}}, activeSessionId());
}

void GrammarPolishObservability::disabled(const QString& kind, const QString& appFamily)
{
    record(QStringLiteral("polishing.disabled"), TelemetrySeverity::info, {{"kind", kind}, {"app_family", appFamily}},
           activeSessionId());
}

void GrammarPolishObservability::disableUndone(const QString& kind, const QString& appFamily)
{
    record(QStringLiteral("polishing.disable_undone"), TelemetrySeverity::info,
           {{"kind", kind}, {"app_family", appFamily}}, activeSessionId());
}

AppGrammarPolishObservabilityService::AppGrammarPolishObservabilityService(
    std::shared_ptr<AppObservability> observability)
    : m_observability(std::move(observability))
{
}

void AppGrammarPolishObservabilityService::record(const QString& name, TelemetrySeverity severity,
                                                  const TelemetryAttributes& attributes, std::optional<QUuid> sessionId)
{
    const ObservabilityScope scope = m_observability->makeScope(TelemetryFeatureArea::grammarPolishing, sessionId);
    scope.emit(ObservabilityEventSpec{TelemetryEventName(name), severity, TelemetryRoute::cloudSignal,
                                      TelemetryPrivacyClass::operational, TelemetryCardinality::low},
               attributes);
}

void AppGrammarPolishObservabilityService::log(const QString& message, TelemetrySeverity severity,
                                               const TelemetryAttributes& attributes, std::optional<QUuid> sessionId)
{
    m_observability->makeScope(TelemetryFeatureArea::grammarPolishing, sessionId).log(message, severity, attributes);
}

} // namespace vorela::grammarpolish
