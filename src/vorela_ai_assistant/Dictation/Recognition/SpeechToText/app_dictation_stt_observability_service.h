#pragma once
// The speech-to-text telemetry sink of the application: each event goes to the application's
// telemetry as a cloud signal of feature area stt, privacy operational, cardinality medium, with
// the dictation's session id. Counts, names and outcomes only; never a transcript.

#include "Dictation/Recognition/SpeechToText/stt_session_service.h"
#include "Telemetry/Service/app_telemetry.h"

#include <memory>

namespace vorela {

// error.type, error.domain (left out when empty or naming only the type) and error.code (left
// out when 0).
TelemetryAttributes sttErrorAttributes(const STTError& error);

class AppDictationSTTObservabilityService : public DictationSTTObservability
{
public:
    explicit AppDictationSTTObservabilityService(std::shared_ptr<AppTelemetry> telemetry);

    void startSucceeded(QUuid sessionId, QString provider, QString mode, std::int64_t durationMs) override;
    void startFailed(QUuid sessionId, QString provider, QString mode, QString strategy, STTError error) override;
    void websocketConnectFailed(QUuid sessionId, QString provider, STTError error) override;
    void finishSucceeded(QUuid sessionId, QString provider, QString mode, std::int64_t durationMs,
                         bool finalTextEmpty) override;
    void finishFailed(QUuid sessionId, QString provider, QString mode, std::int64_t durationMs,
                      STTError error) override;
    void finishTimeout(QUuid sessionId, QString provider, QString mode, std::int64_t timeoutMs) override;
    void audioSummary(QUuid sessionId, QString provider, QString mode, bool backendVAD, std::int64_t audioDurationMs,
                      std::int64_t chunkCount, STTWebSocketStats stats) override;
    void fallbackAttempted(QUuid sessionId, STTFallbackTelemetry fallback) override;
    void fallbackSucceeded(QUuid sessionId, STTFallbackTelemetry fallback, std::int64_t durationMs,
                           bool textEmpty) override;
    void fallbackFailed(QUuid sessionId, STTFallbackTelemetry fallback, std::int64_t durationMs,
                        std::optional<STTError> error) override;
    void screenContextCaptured(QUuid sessionId, ScreenContextCaptureReport report) override;

private:
    void record(const char* name, TelemetrySeverity severity, QUuid sessionId, TelemetryAttributes attributes) const;

    std::shared_ptr<AppTelemetry> m_telemetry;
};

} // namespace vorela
