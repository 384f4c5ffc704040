#include "Dictation/EditCapture/Observability/dictation_edit_capture_observability.h"

namespace vorela {

AppDictationEditCaptureObservabilityService::AppDictationEditCaptureObservabilityService(
    std::shared_ptr<AppObservability> observability)
    : m_observability(std::move(observability))
{
}

QString dictationEditCaptureMessage(DictationEditCaptureEventKind kind)
{
    return QStringLiteral("dictation_edit_capture.") + fdn::rawValueLatin1(kind);
}

void AppDictationEditCaptureObservabilityService::record(DictationEditCaptureEventKind kind,
                                                         std::optional<QUuid> sessionId, TelemetryAttributes attributes)
{
    if (!m_observability)
        return;
    // The scope's log sets "message" last, over any caller attribute of that name.
    m_observability->makeScope(TelemetryFeatureArea::dictation, std::move(sessionId))
        .log(dictationEditCaptureMessage(kind), TelemetrySeverity::info, attributes);
}

} // namespace vorela
