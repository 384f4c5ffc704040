#include "Dictation/Recognition/SpeechToText/app_dictation_stt_observability_service.h"

namespace vorela {

namespace {
// The type every speech-to-text operation fails with.
const QString sttErrorTypeName = QStringLiteral("STTError");

void addAll(TelemetryAttributes& into, const TelemetryAttributes& more)
{
    for (const auto& [key, value] : more)
        into[key] = value;
}

TelemetryAttributes fallbackAttributes(const char* outcome, const STTFallbackTelemetry& fallback)
{
    return {{"flow.outcome", outcome},
            {"fallback.from", fallback.from},
            {"fallback.to", fallback.to},
            {"fallback.reason", fallback.reason},
            {"chunks.available", fallback.chunksAvailable},
            {"audio.duration_ms", fallback.audioDurationMs}};
}
} // namespace

TelemetryAttributes sttErrorAttributes(const STTError& error)
{
    TelemetryAttributes attributes{{"error.type", sttErrorTypeName}};
    const QString domain = STTError::domain();
    if (!domain.isEmpty() && domain != sttErrorTypeName && !domain.endsWith(QLatin1Char('.') + sttErrorTypeName))
        attributes["error.domain"] = domain;
    if (error.code() != 0)
        attributes["error.code"] = error.code();
    return attributes;
}

AppDictationSTTObservabilityService::AppDictationSTTObservabilityService(std::shared_ptr<AppTelemetry> telemetry)
    : m_telemetry(std::move(telemetry))
{
}

void AppDictationSTTObservabilityService::record(const char* name, TelemetrySeverity severity, QUuid sessionId,
                                                 TelemetryAttributes attributes) const
{
    if (!m_telemetry)
        return;
    m_telemetry->track(TelemetryEvent(name, severity, TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
                                      TelemetryCardinality::medium, TelemetryFeatureArea::stt, sessionId,
                                      std::move(attributes)));
}

void AppDictationSTTObservabilityService::startSucceeded(QUuid sessionId, QString provider, QString mode,
                                                         std::int64_t durationMs)
{
    record("stt.start.succeeded", TelemetrySeverity::info, sessionId,
           {{"stt.provider", provider},
            {"stt.mode", mode},
            {"flow.stage", "start"},
            {"flow.outcome", "succeeded"},
            {"duration_ms", durationMs}});
}

void AppDictationSTTObservabilityService::startFailed(QUuid sessionId, QString provider, QString mode, QString strategy,
                                                      STTError error)
{
    TelemetryAttributes attributes{{"stt.provider", provider},
                                   {"stt.mode", mode},
                                   {"flow.stage", "start"},
                                   {"flow.outcome", "failed"},
                                   {"stt.strategy", strategy}};
    addAll(attributes, sttErrorAttributes(error));
    record("stt.start.failed", TelemetrySeverity::error, sessionId, std::move(attributes));
}

void AppDictationSTTObservabilityService::websocketConnectFailed(QUuid sessionId, QString provider, STTError error)
{
    TelemetryAttributes attributes{{"stt.provider", provider}, {"flow.stage", "connect"}, {"flow.outcome", "failed"}};
    addAll(attributes, sttErrorAttributes(error));
    record("stt.websocket.connect.failed", TelemetrySeverity::error, sessionId, std::move(attributes));
}

void AppDictationSTTObservabilityService::finishSucceeded(QUuid sessionId, QString provider, QString mode,
                                                          std::int64_t durationMs, bool finalTextEmpty)
{
    record("stt.finish.succeeded", TelemetrySeverity::info, sessionId,
           {{"stt.provider", provider},
            {"stt.mode", mode},
            {"flow.stage", "finish"},
            {"flow.outcome", "succeeded"},
            {"duration_ms", durationMs},
            {"final_text_empty", finalTextEmpty}});
}

void AppDictationSTTObservabilityService::finishFailed(QUuid sessionId, QString provider, QString mode,
                                                       std::int64_t durationMs, STTError error)
{
    TelemetryAttributes attributes{{"stt.provider", provider},
                                   {"stt.mode", mode},
                                   {"flow.stage", "finish"},
                                   {"flow.outcome", "failed"},
                                   {"duration_ms", durationMs}};
    addAll(attributes, sttErrorAttributes(error));
    record("stt.finish.failed", TelemetrySeverity::error, sessionId, std::move(attributes));
}

void AppDictationSTTObservabilityService::finishTimeout(QUuid sessionId, QString provider, QString mode,
                                                        std::int64_t timeoutMs)
{
    record("stt.finish.timeout", TelemetrySeverity::error, sessionId,
           {{"stt.provider", provider},
            {"stt.mode", mode},
            {"flow.stage", "finish"},
            {"flow.outcome", "timeout"},
            {"stt.timeout_ms", timeoutMs}});
}

void AppDictationSTTObservabilityService::audioSummary(QUuid sessionId, QString provider, QString mode, bool backendVAD,
                                                       std::int64_t audioDurationMs, std::int64_t chunkCount,
                                                       STTWebSocketStats stats)
{
    TelemetryAttributes attributes{{"stt.provider", provider},
                                   {"stt.mode", mode},
                                   {"audio.backend_vad", backendVAD},
                                   {"audio.duration_ms", audioDurationMs},
                                   {"chunks.saved", chunkCount},
                                   {"chunks.sent", stats.audioChunksSent},
                                   {"ws.send_failures", stats.sendFailures},
                                   {"ws.opus_fallbacks", stats.opusFallbacks},
                                   {"ws.bytes_sent", stats.totalBytesSent},
                                   {"ws.final_chunk_sent", stats.finalChunkSent}};
    if (stats.cloudSessionId && !stats.cloudSessionId->isEmpty())
        attributes["ws.cloud_session_id"] = *stats.cloudSessionId;
    record("stt.audio.summary", TelemetrySeverity::info, sessionId, std::move(attributes));
}

void AppDictationSTTObservabilityService::fallbackAttempted(QUuid sessionId, STTFallbackTelemetry fallback)
{
    record("stt.fallback.attempted", TelemetrySeverity::warning, sessionId, fallbackAttributes("attempted", fallback));
}

void AppDictationSTTObservabilityService::fallbackSucceeded(QUuid sessionId, STTFallbackTelemetry fallback,
                                                            std::int64_t durationMs, bool textEmpty)
{
    TelemetryAttributes attributes = fallbackAttributes("succeeded", fallback);
    attributes["fallback.duration_ms"] = durationMs;
    attributes["fallback.text_empty"] = textEmpty;
    record("stt.fallback.succeeded", TelemetrySeverity::warning, sessionId, std::move(attributes));
}

void AppDictationSTTObservabilityService::fallbackFailed(QUuid sessionId, STTFallbackTelemetry fallback,
                                                         std::int64_t durationMs, std::optional<STTError> error)
{
    TelemetryAttributes attributes = fallbackAttributes("failed", fallback);
    attributes["fallback.duration_ms"] = durationMs;
    if (error)
        addAll(attributes, sttErrorAttributes(*error));
    record("stt.fallback.failed", TelemetrySeverity::error, sessionId, std::move(attributes));
}

void AppDictationSTTObservabilityService::screenContextCaptured(QUuid sessionId, ScreenContextCaptureReport report)
{
    TelemetryAttributes attributes{{"flow.stage", "screen_context"},
                                   {"flow.outcome", fdn::rawValue(report.metrics.outcome)},
                                   {"duration_ms", report.metrics.durationMs},
                                   {"context.visible_elements", report.metrics.visibleElements},
                                   {"context.payload_bytes", report.payloadBytes},
                                   {"context.delivery", fdn::rawValue(report.delivery)},
                                   {"context.session_state_at_capture", fdn::rawValue(report.sessionStateAtCapture)}};
    if (report.metrics.appBundleId && !report.metrics.appBundleId->isEmpty())
        attributes["context.app_bundle_id"] = *report.metrics.appBundleId;
    record("stt.screen_context.captured", TelemetrySeverity::info, sessionId, std::move(attributes));
}

} // namespace vorela
