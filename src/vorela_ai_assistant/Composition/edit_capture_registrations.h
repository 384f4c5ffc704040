#pragma once
// Edit capture's services in the container: the shared capture-row outbox and its telemetry.
#include "EditCapture/Journal/capture_row_outbox.h"
#include "Foundation/container.h"

#include <memory>

namespace vorela {

std::shared_ptr<CaptureOutboxObservability> makeCaptureOutboxObservability(fdn::ServiceContainer& container);
// Over "captureOutboxObservability" and "currentUserObserver"; the report base is
// "VORELA_CAPTURE_REPORT_BASE_URL" when set, else the voice-typing HTTP base. Its drains and
// deliveries are started on the main thread, where its HTTP client lives.
std::shared_ptr<CaptureRowOutbox> makeCaptureRowOutbox(fdn::ServiceContainer& container);

inline const fdn::Key<CaptureOutboxObservability> captureOutboxObservabilityKey{
    QStringLiteral("captureOutboxObservability"), fdn::Lifetime::shared, fdn::ThreadRule::any,
    makeCaptureOutboxObservability};
inline const fdn::Key<CaptureRowOutbox> captureRowOutboxKey{QStringLiteral("captureRowOutbox"), fdn::Lifetime::shared,
                                                            fdn::ThreadRule::main, makeCaptureRowOutbox};

} // namespace vorela
