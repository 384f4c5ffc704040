#pragma once
// The outbox's telemetry as events of the dictation area, against the row's client session when
// that is a UUID: local diagnostics only, operational, low cardinality.
#include "Dictation/EditCapture/Journal/capture_row_outbox.h"
#include "Telemetry/Service/observability.h"

#include <memory>

namespace vorela {

class AppCaptureOutboxObservability final : public CaptureOutboxObservability
{
public:
    explicit AppCaptureOutboxObservability(std::shared_ptr<AppObservability> observability);

    void recordQueued(const QString& clientSessionId) override;
    void recordDelivered(const QString& clientSessionId) override;
    void recordFailedOrRetry(const QString& clientSessionId) override;
    void recordDeferredUserMismatch(const QString& clientSessionId) override;
    void recordTerminalFailure(const QString& clientSessionId, int httpStatusCode) override;

private:
    void track(const QString& clientSessionId, const char* name, TelemetrySeverity severity,
               const TelemetryAttributes& attributes = {});

    std::shared_ptr<AppObservability> m_observability;
};

} // namespace vorela
