#pragma once
// The outbox's events as operational, local-diagnostic telemetry of dictation. They carry the
// dictation's session id when it is a UUID, and nothing of the job.

#include "Dictation/Learning/EditOutbox/edit_analysis_outbox_observability.h"

#include <memory>

namespace vorela {

class AppObservability;

class AppEditAnalysisOutboxObservability final : public EditAnalysisOutboxObservability
{
public:
    explicit AppEditAnalysisOutboxObservability(std::shared_ptr<AppObservability> observability);

    void recordQueued(std::optional<QString> sessionId) override;
    void recordDelivered(std::optional<QString> sessionId) override;
    void recordRetryScheduled(std::optional<QString> sessionId) override;
    void recordTerminalFailure(std::optional<QString> sessionId) override;
    void recordPersistenceFailed(std::optional<QString> sessionId) override;
    void recordDiscardedOwnerMismatch(std::optional<QString> sessionId) override;

private:
    std::shared_ptr<AppObservability> m_observability;
};

} // namespace vorela
