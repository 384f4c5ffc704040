#pragma once
// Rows and a silent observability sink for the capture-outbox benchmarks.
#include "EditCapture/Journal/capture_row_outbox.h"

#include <string>

namespace vorela::bench_support {

class NoObservability final : public CaptureOutboxObservability
{
public:
    void recordQueued(const QString&) override {}
    void recordDelivered(const QString&) override {}
    void recordFailedOrRetry(const QString&) override {}
    void recordDeferredUserMismatch(const QString&) override {}
    void recordTerminalFailure(const QString&, int) override {}
};

inline oracle_core::CaptureRow row(int n)
{
    oracle_core::CaptureRow r;
    r.header.captureId = "bench-" + std::to_string(n);
    r.header.clientSessionId = "8C2D1F3E-0000-4000-8000-000000000001";
    r.header.clientName = "vorela-linux";
    r.header.clientVersion = "1.0.0";
    r.header.captureVersion = "2";
    r.header.captureStartedAt = "2026-12-20T10:00:00.000Z";
    r.header.bundleId = "org.gnome.TextEditor";
    r.outcome.lifecycleState = oracle_core::LifecycleState::emitted;
    r.outcome.lifecycleReason = "idle_timeout";
    r.outcome.edited = true;
    r.outcome.afterLen = 120;
    r.outcome.changeCount = 4;
    return r;
}

} // namespace vorela::bench_support
