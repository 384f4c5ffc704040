#include "Dictation/Session/Orchestrator/dictation_event_tracker.h"

#include "Dictation/Contracts/Session/dictation_analytic_event.h"
#include "Dictation/Contracts/Session/dictation_stop_tracking.h"

#include <cmath>

namespace vorela {

void DictationEventTracker::trackPipelineError(const DictationPipelineErrorReport& report)
{
    std::map<QString, QString> properties{
        {QStringLiteral("stage"), report.stage},
        {QStringLiteral("error_code"), report.code},
        // Callers may have cut the text already; it is scrubbed here in any case.
        {QStringLiteral("error_message_truncated"), truncatedErrorMessage(report.message)},
        {QStringLiteral("dictation_session_id"), report.sessionIdText},
        {QStringLiteral("dictation_server_session_id"), report.serverSessionId.value_or(QStringLiteral("undefined"))},
        {QStringLiteral("capture_mode"), captureModeText(report.mode)}};
    if (report.durationSeconds)
        properties[QStringLiteral("error_duration")] = QString::asprintf("%.1f", *report.durationSeconds);
    if (report.engine)
        properties[QStringLiteral("engine")] = *report.engine;
    send(eventName(DictationAnalyticEvent::recording_error), properties, true);

    TelemetryAttributes attributes{{TelemetryAttributeKey("dictation.mode"), captureModeText(report.mode)},
                                   {TelemetryAttributeKey("error.code"), report.code},
                                   {TelemetryAttributeKey("dictation.error_stage"), report.stage}};
    if (report.durationSeconds)
        attributes[TelemetryAttributeKey("dictation.duration_ms")] = TelemetryValue(
            static_cast<qint64>(std::trunc(*report.durationSeconds * 1000.0)));
    log(QStringLiteral("Dictation pipeline error"), TelemetrySeverity::warning, report.scopeSessionId,
        withDeviceAttributes(std::move(attributes)));
}

} // namespace vorela
